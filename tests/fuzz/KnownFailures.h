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
         "emphasis around raw HTML or an autolink that spans its end (\"**<a*\\na=\\\"a*\\\">\", "
         "\"**<http*:a*>\") loses a span and is escaped on the next pass; a code span's backticks beside "
         "emphasis across lines (\"*``\\n*`\\n`*`\\n`*\"); an item's lazy line after an indented "
         "comment (\"-  a\\n    <!---->\\na\\na\") leaves the item on the second pass; an empty item "
         "before a footnote definition (\"- a\\n  - [^]:\") becomes a divider; \"[foo][]\\n[foo]\" "
         "joins its lines on the second pass; a definition's title line before \"=\" (\"[foo]:a\\n\\n"
         "[foo]:a \\\"\\n=\") and a lone \"*\" before \"-\" (\" *\\n-\") change on the second pass"},
        {"markup_roundtrip",
         "a paragraph that begins like a definition and whose next line holds a link and more text "
         "(\"[b]: /c\\n\\n[3b]:\\n[b]: /url\") is written among the definitions and its text goes; a "
         "line of a vertical tab in code fenced in an item (\"1. ```\\n   foo\\n   \\n   \\n  \\v\\n   \\n  "
         "\\x1c\\n   \\n   ```\\n\\n   bar\") is kept by the first pass and dropped by the second; "
         "raw HTML heading an item's paragraph after a blank line (\" * <tr>\\n\\n    <td>\\n      -\") is "
         "written where it opens an HTML block of the page's, and the underline becomes its text"},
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
