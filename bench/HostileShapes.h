#pragma once
// Hostile pages: shapes that drive a markup engine into its worst paths
// (deep nesting, runs of openers without closers, long runs of one character,
// constructs left unclosed), each generated at any size. The pathological
// benchmark times them; the hang check runs them at 1 MB. Both run the same
// four conversions through these helpers.

#include "kit/model/ZQRenderContext.h"
#include "kit/render/ZQRender.h"
#include "platform/text/AttributedString.h"

#include <QString>
#include <functional>
#include <vector>

namespace HostileShapes {

enum Conversion : unsigned {
    ToHTML = 1,       // renderMarkupToHTML
    ToRich = 2,       // renderMarkupToRich
    RichToMarkup = 4, // renderRichToMarkdown of the rich result
    Styling = 8,      // highlightMarkdown in place
    AllConversions = ToHTML | ToRich | RichToMarkup | Styling,
};

inline const char* conversionName(Conversion conversion)
{
    switch (conversion) {
    case ToHTML:
        return "html";
    case ToRich:
        return "rich";
    case RichToMarkup:
        return "markup";
    case Styling:
        return "styling";
    default:
        return "?";
    }
}

inline const std::vector<Conversion>& conversions()
{
    static const std::vector<Conversion> all = {ToHTML, ToRich, RichToMarkup, Styling};
    return all;
}

struct Shape {
    const char* name;
    // A page of about size characters.
    std::function<QString(qsizetype size)> page;
};

// unit repeated to about size characters.
inline QString repeated(const QString& unit, qsizetype size)
{
    QString page;
    page.reserve(size + unit.size());
    while (page.size() < size)
        page += unit;
    return page;
}

// prefix-unit repeated over half the size, then the suffix unit over the rest.
inline QString halves(const QString& first, const QString& second, qsizetype size, const QString& end = QString())
{
    return repeated(first, size / 2) + repeated(second, size / 2) + end;
}

// Runs of the unit of growing length (1, 2, 3, ... times), each followed by
// the separator, starting over once a run reaches maxRun.
inline QString growingRuns(const QString& unit, const QString& separator, qsizetype size, int maxRun)
{
    QString page;
    page.reserve(size + maxRun * unit.size() + separator.size());
    for (int run = 1; page.size() < size; run = run % maxRun + 1) {
        for (int i = 0; i < run; ++i)
            page += unit;
        page += separator;
    }
    return page;
}

// A staircase: line i indented i times by the step (up to maxDepth, then
// over again), each line holding the text.
inline QString staircase(const QString& step, const QString& text, qsizetype size, int maxDepth)
{
    QString page;
    page.reserve(size + maxDepth * step.size() + text.size());
    for (int depth = 0; page.size() < size; depth = (depth + 1) % maxDepth) {
        for (int i = 0; i < depth; ++i)
            page += step;
        page += text;
    }
    return page;
}

// The same unit with a counter in it, so that labels and footnotes differ.
inline QString numbered(const std::function<QString(int)>& unit, qsizetype size)
{
    QString page;
    for (int i = 0; page.size() < size; ++i)
        page += unit(i);
    return page;
}

inline QString str(const char* text)
{
    return QString::fromUtf8(text);
}

inline const std::vector<Shape>& shapes()
{
    static const std::vector<Shape> all = {
        // --- Containers nested or repeated without end ---
        {"nested-quotes", [](qsizetype n) { return repeated(str("> "), n) + str("a\n"); }},
        {"quote-markers-then-emphasis", [](qsizetype n) { return halves(str(">"), str("a*"), n, str("\n")); }},
        {"list-markers-before-word", [](qsizetype n) { return repeated(str("* "), n) + str("a\n"); }},
        {"ordered-markers-before-word", [](qsizetype n) { return repeated(str("1. "), n) + str("a\n"); }},
        {"quote-list-alternating", [](qsizetype n) { return repeated(str("> - "), n) + str("a\n"); }},
        {"empty-items-then-blanks", [](qsizetype n) { return halves(str("-\n"), str("\n"), n, str("a\n")); }},
        {"empty-items-then-blanks-in-quote", [](qsizetype n) { return halves(str("> -\n"), str(">\n"), n, str("> a\n")); }},
        {"list-staircase", [](qsizetype n) { return staircase(str("  "), str("- a\n"), n, 400); }},
        {"quote-staircase", [](qsizetype n) { return staircase(str(">"), str(" a\n"), n, 400); }},
        {"tab-nested-items", [](qsizetype n) { return repeated(str("-\t"), n) + str("a\n"); }},
        {"lazy-continuations", [](qsizetype n) { return repeated(str("> a\nb\n"), n); }},
        {"items-with-indented-code", [](qsizetype n) { return repeated(str("- a\n\n      code\n"), n); }},
        {"many-list-items", [](qsizetype n) { return repeated(str("- item\n"), n); }},
        {"many-tasks", [](qsizetype n) { return repeated(str("- [ ] task\n"), n); }},
        {"task-item-staircase", [](qsizetype n) {
             // Tasks and list items nested in turn, each inside the one above.
             QString page;
             page.reserve(n + 1024);
             for (int depth = 0; page.size() < n; depth = (depth + 1) % 400) {
                 page += QString(2 * depth, u' ');
                 page += depth % 2 ? str("- i\n") : str("- [ ] t\n");
             }
             return page;
         }},

        // --- Inline openers without closers, closers without openers ---
        {"link-openers-emphasis-closers", [](qsizetype n) { return repeated(str("[ a_"), n); }},
        {"unclosed-images-with-emphasis-and-code", [](qsizetype n) { return repeated(str("![*a* `b` "), n); }},
        // Nested brackets in the text of an image left open, before a link of
        // no text, on a page that uses a definition: writing it back asks of
        // each pair whether its text is a defined label.
        {"nested-brackets-in-an-open-image",
         [](qsizetype n) {
             return str("[a]\n\n![x ") + repeated(QString(64, QLatin1Char('[')) + str("b") + QString(64, QLatin1Char(']')) + str(" "), n)
                 + str("[](z)\n\n[a]: /u\n");
         }},
        {"star-underscore", [](qsizetype n) { return repeated(str("*_"), n); }},
        {"emphasis-openers", [](qsizetype n) { return repeated(str("*a "), n); }},
        {"emphasis-closers", [](qsizetype n) { return repeated(str("a* "), n); }},
        {"strong-openers-then-closers", [](qsizetype n) { return halves(str("**a "), str("a** "), n); }},
        {"nested-emphasis", [](qsizetype n) { return halves(str("*"), str("a*"), n); }},
        {"triple-delimiters", [](qsizetype n) { return repeated(str("***a_"), n); }},
        {"star-runs-between-letters",
         [](qsizetype n) {
             return repeated(str("*x**********j*******(*I***x**K** *x**********j*******(*I***x*x***K*\n\n"), n);
         }},
        // Spans that cross in rich text: each is cut where the other ends,
        // and its pieces go in among the paragraph's markers.
        {"crossing-star-spans", [](qsizetype n) { return repeated(str("*r****x* "), n); }},
        {"strike-openers", [](qsizetype n) { return repeated(str("~~a "), n); }},
        {"open-brackets", [](qsizetype n) { return repeated(str("["), n) + str("a\n"); }},
        {"close-brackets", [](qsizetype n) { return repeated(str("a]"), n); }},
        {"nested-brackets", [](qsizetype n) { return halves(str("["), str("]"), n, str("(u)\n")); }},
        {"unclosed-inline-links", [](qsizetype n) { return repeated(str("[a](b "), n); }},
        {"unclosed-link-destinations", [](qsizetype n) { return repeated(str("[a](<b"), n); }},
        {"unclosed-link-titles", [](qsizetype n) { return repeated(str("[a](b \"t "), n); }},
        {"bracket-paren-runs", [](qsizetype n) { return repeated(str("]("), n); }},
        {"images-in-links", [](qsizetype n) { return repeated(str("[![a](b)](c) "), n); }},
        // Every image names another file: each is a storage of its own.
        {"many-distinct-images", [](qsizetype n) { return numbered([](int i) { return str("![a](i%1.png) ").arg(i); }, n); }},
        {"emphasis-around-links", [](qsizetype n) { return repeated(str("*[a](b)"), n); }},

        // --- Code spans, raw HTML, entities, escapes ---
        {"backtick-runs-every-length", [](qsizetype n) { return growingRuns(str("`"), str("a"), n, 1000); }},
        {"unclosed-code-spans", [](qsizetype n) { return repeated(str("`a "), n); }},
        // One tag of backtick runs, each behind an escaped backtick that leaves
        // it a run of two among runs of three, a backtick after the tag: writing
        // the names back looks for a run to pair every run with.
        {"tag-of-escaped-backtick-runs",
         [](qsizetype n) { return str("+") + repeated(str("a\\```"), n) + str("a+`\n"); }},
        // One paragraph of tags, a list of two among them: each becomes chips
        // of another length than its text.
        {"tags-in-one-paragraph", [](qsizetype n) { return repeated(str("+a+ +b, c+ x "), n); }},
        // A strong span, or a strike-through, over a paragraph of tags whose
        // names hold its character: writing it back asks of every name's run
        // whether it is escaped.
        {"tags-in-strong-names-with-stars",
         [](qsizetype n) { return str("**x ") + repeated(str("+a*b+ "), n) + str("y**\n"); }},
        {"tags-in-strike-names-with-tildes",
         [](qsizetype n) { return str("~~x ") + repeated(str("+a~~b+ "), n) + str("y~~\n"); }},
        // Links in a strike-through, each one's text a tag named with "~~":
        // each link's text pairs its runs apart.
        {"links-of-tags-in-strike",
         [](qsizetype n) { return str("~~x ") + repeated(str("[+a~~b+](u) "), n) + str("y~~\n"); }},
        // Brackets in a link's text beside tags: each is asked whether a
        // tag's names hold it.
        {"brackets-beside-tags-in-a-link",
         [](qsizetype n) { return str("[") + repeated(str("+a+ [b] "), n) + str("](u)\n"); }},
        {"angle-runs", [](qsizetype n) { return repeated(str("<"), n) + str("a\n"); }},
        {"unclosed-tags", [](qsizetype n) { return repeated(str("<a href='x "), n); }},
        {"unclosed-comments", [](qsizetype n) { return repeated(str("a <!-- "), n); }},
        {"unclosed-processing", [](qsizetype n) { return repeated(str("<? a <![CDATA[ "), n); }},
        {"unclosed-autolinks", [](qsizetype n) { return repeated(str("<http://a "), n); }},
        {"entity-runs", [](qsizetype n) { return repeated(str("&amp;&#123;&#x1F600;&copy"), n); }},
        {"unfinished-entities", [](qsizetype n) { return repeated(str("&#12345678&"), n); }},
        {"backslash-runs", [](qsizetype n) { return repeated(str("\\*\\"), n); }},
        {"html-blocks", [](qsizetype n) { return repeated(str("<div>\na\n\n"), n); }},
        {"html-block-never-closed", [](qsizetype n) { return str("<!--\n") + repeated(str("a -- b\n"), n); }},
        {"unclosed-comment-then-indented-closers",
         [](qsizetype n) { return str("<!--\n") + repeated(str("    a>\n"), n); }},
        {"html-block-then-indented-closers",
         [](qsizetype n) { return str("<!a>\nb>\n") + repeated(str("    c>\n"), n); }},
        {"nul-characters", [](qsizetype n) { return repeated(QString(QChar(0)) + str("a*"), n); }},

        // --- Lines and blocks ---
        {"table-of-pipes", [](qsizetype n) { return repeated(str("|a|b|\n|-|-|\n"), n); }},
        {"pipe-runs", [](qsizetype n) { return repeated(str("|"), n) + str("\n"); }},
        {"tab-runs", [](qsizetype n) { return repeated(str("\t"), n) + str("a\n"); }},
        {"one-long-line", [](qsizetype n) { return repeated(str("word "), n) + str("\n"); }},
        {"hard-breaks", [](qsizetype n) { return repeated(str("a  \n"), n); }},
        {"many-headings", [](qsizetype n) { return repeated(str("# heading\n"), n); }},
        {"setext-underlines", [](qsizetype n) { return repeated(str("a\n=\n"), n); }},
        {"long-setext-paragraph", [](qsizetype n) { return repeated(str("a\n"), n) + str("---\n"); }},
        {"fence-never-closed", [](qsizetype n) { return str("```\n") + repeated(str("code\n"), n); }},
        {"tilde-fences-with-backticks", [](qsizetype n) { return repeated(str("~~~ a`b\nc\n"), n); }},
        {"indented-code", [](qsizetype n) { return repeated(str("    code\n"), n); }},
        {"blank-lines", [](qsizetype n) { return str("a\n") + repeated(str("\n"), n) + str("b\n"); }},
        {"crlf-lines", [](qsizetype n) { return repeated(str("a *b*\r\n"), n); }},

        // --- References and footnotes ---
        // A 128-character target in every use: 32 times the input as output.
        {"long-reference-used-everywhere",
         [](qsizetype n) { return str("[a]: /") + QString(128, QLatin1Char('u')) + str("\n\n") + repeated(str("[a] "), n); }},
        {"many-reference-definitions",
         [](qsizetype n) { return numbered([](int i) { return QStringLiteral("[r%1] [r%1]: /u%1\n\n").arg(i); }, n); }},
        {"unused-reference-definitions",
         [](qsizetype n) { return numbered([](int i) { return QStringLiteral("[r%1]: /u\n").arg(i); }, n); }},
        {"long-labels", [](qsizetype n) { return repeated(str("[") + QString(990, QLatin1Char('a')) + str("] "), n); }},
        {"many-footnotes",
         [](qsizetype n) { return numbered([](int i) { return QStringLiteral("a[^f%1]\n\n[^f%1]: b\n\n").arg(i); }, n); }},
        {"one-footnote-used-everywhere", [](qsizetype n) { return str("[^a]: note\n\n") + repeated(str("x[^a] "), n); }},
        // One paragraph of definitions whose bodies hold lists and quotes on
        // lines indented into it.
        {"footnote-bodies-of-blocks",
         [](qsizetype n) {
             return numbered([](int i) { return QStringLiteral("x[^f%1] ").arg(i); }, n / 4) + str("\n\n")
                 + numbered([](int i) { return QStringLiteral("[^f%1]: a\n    - b\n      > c\n").arg(i); }, n - n / 4);
         }},
    };
    return all;
}

// Runs one conversion of the page. rich is the result of ToRich and the input
// of RichToMarkup (which consumes it).
inline qsizetype runConversion(ZQRender& render, Conversion conversion, const QString& page,
                               plat::MutableAttributedString& rich)
{
    const plat::AttributedString markup(page);
    // Each page starts from an empty context, as the program's page renders
    // do; writing rich text back needs the footnote storages its conversion left.
    // The images go too: a page's context keeps them from one conversion to
    // the next, and held over from the other pages and sizes they made the
    // image lookups of a small page walk those of every larger one.
    if (conversion != RichToMarkup)
        render.renderContext()->forceRemoveAllAttachedStorage();
    switch (conversion) {
    case ToHTML:
        return render.renderMarkupToHTML(markup, QString(), nullptr).size();
    case ToRich:
        // The last run's rich text goes first, as a warm run's freed memory
        // should: held while this one ran, it kept all of its memory from
        // reuse, and a long page's one timed run paid for fresh pages.
        rich = plat::MutableAttributedString();
        rich = render.renderMarkupToRich(markup);
        return rich.length();
    case RichToMarkup:
        return render.renderRichToMarkdown(&rich).length();
    case Styling: {
        plat::MutableAttributedString styled(markup);
        render.highlightMarkdown(styled);
        return styled.length();
    }
    default:
        return 0;
    }
}

} // namespace HostileShapes
