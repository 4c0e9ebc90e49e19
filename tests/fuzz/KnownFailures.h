#pragma once
// Seeds on which a fuzz target's property fails today, each with the fault;
// the replay driver skips them (and says when one passes again, so that it
// leaves this list) and scripts/fuzz leaves them out of the corpus. Remove an
// entry with the fix that makes it pass.

#include <QString>
#include <cstring>
#include <vector>

namespace FuzzSupport {

struct KnownFailure {
    const char* target;
    const char* seed;
    const char* fault;
};

inline const std::vector<KnownFailure>& knownFailures()
{
    static const std::vector<KnownFailure> list = {};
    return list;
}

// Targets whose property holds on every seed but mutations still break, each
// with the faults they find: their mutation findings are printed and do not
// fail the replay (a seed's finding does). Leaves this list with the last fix.
struct OpenTarget {
    const char* target;
    const char* faults;
};

inline const std::vector<OpenTarget>& openTargets()
{
    static const std::vector<OpenTarget> list = {
        {"markup_roundtrip",
         "text after an empty nested item whose marker is written "
         "narrower than read joins that item (\"-\\t-\\n    <!---->\\na\", \"-  -\\n    <td>\\na\"); a "
         "divider with a form feed or vertical tab among its marks is written as text (\"***\\f*\"), after "
         "an item as the item's (\"-\\fa\\n---\\f-\"), and indented code below it joins that text on the "
         "second pass (\"-\\v--\\n\\ta\"); runs of \"*\" alone in alternating strong and emphasis "
         "lose their styles and settle only on the second pass (\" ___*_____*_____*__*___*______*___*___*___*"
         "___*___*_\"); code spans of a line break alone that nested emphasis of one kind parts are one span "
         "in rich text and export one blank (\"*x *`\\n`*`\\n`*\"); raw HTML indented into an item exports "
         "after the list, and a \"3)\" list after it becomes \"3.\" (\"1.  a\\n\\n    <div>\\n3)\"); "
         "emphasis inside emphasis merged into one span "
         "leaves text brackets that read as a link once written: as a reference to a label defined on the "
         "page (\"[BaR]:a\\n*[*bar*](*\"), or as an inline link where another \"[\" is open before them "
         "(\"[x *[*a](* b)*\")"},
        {"markup_roundtrip",
         "a line of a vertical tab in code fenced in an item (\"1. ```\\n   foo\\n   \\n   \\n  \\v\\n   \\n  "
         "\\x1c\\n   \\n   ```\\n\\n   bar\") is kept by the first pass and dropped by the second; "
         "raw HTML heading an item's paragraph after a blank line (\" * <tr>\\n\\n    <td>\\n      -\") is "
         "written where it opens an HTML block of the page's, and the underline becomes its text; "
         "a text's \"](\" before lines of \")\" takes the \"<\" written before a destination that runs "
         "over a line end (a mutation of \"![foo ![bar](/url)](/url2)\": "
         "\"!\\\\[foo !?q=\\\\*\\\\*>\\n[bar](](/url)](/url2)\\n)\\n)\"); a link of empty text "
         "before a label (\"[][ref]\"), which rich text cannot hold, is written as text and the label as a "
         "link of its own, and a definition read out of a paragraph above it parts from the one below "
         "on the second pass (\"[a]:a\\n]\\n[][ref]\\n\\n[ref]:a\")"},
    };
    return list;
}

inline const OpenTarget* openTarget(const char* target)
{
    for (const OpenTarget& open : openTargets()) {
        if (std::strcmp(open.target, target) == 0)
            return &open;
    }
    return nullptr;
}

inline const KnownFailure* knownFailure(const char* target, const QString& seed)
{
    for (const KnownFailure& failure : knownFailures()) {
        if (std::strcmp(failure.target, target) == 0 && seed == QLatin1String(failure.seed))
            return &failure;
    }
    return nullptr;
}

} // namespace FuzzSupport
