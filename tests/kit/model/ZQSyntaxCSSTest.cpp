/*
 * Tests the reading of highlight.js style sheets into chains of class names with a font colour,
 * and the lookup of a colour for a stack of classes. Small sheets written in the tests fix which
 * selectors, colours and comments are accepted and where reading stops; the sheets of the npm
 * package then show that real input works. The last test goes one step further and lets
 * ZQSyntaxHighlighter load several files, put them in order and copy a sheet's colour into a text
 * theme.
 */
#include "kit/model/ZQSyntaxCSS.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// Channels are given as 0 to 255, as in a hex colour, and scaled to 0 to 1; alpha is already in
// that range.
plat::ColorPtr rgb(int r, int g, int b, double a = 1.0)
{
    return plat::Color::rgba(r / 255.0, g / 255.0, b / 255.0, a);
}

// False if either colour is null, so a missing colour fails a check instead of being dereferenced.
// A check that two colours differ therefore has to test for null first.
bool same(const plat::ColorPtr& a, const plat::ColorPtr& b)
{
    return a && b && a->isEqual(*b);
}

QStringList names(const ZSSyntaxCSSChainPtr& chain)
{
    return chain->names();
}

TEST(ZQSyntaxCSS, ReadsSelectorsColoursAndTheSheetName)
{
    ZQSyntaxCSS css;
    // Nine rules give six chains. The first has no colour, the one on code.hljs-keyword is skipped
    // despite its hex colour, and the named colour red is not read, while the rule with two
    // selectors gives two chains.
    css.loadCSSContent(QStringLiteral(
        "/* cssname : My Sheet */\n"
        "pre code.hljs { display: block; }\n"
        ".hljs { color: #abcdef; background: #000 }\n"
        ".hljs-string, .hljs-title { color: #a1b; }\n"
        ".hljs-class .hljs-title.class_ { background-color: #fff; color: #102030 }\n"
        "code.hljs-keyword { color: #111111 }\n"
        ".hljs-link { color: red }\n"
        ".hljs-meta { color: #11223380 }\n"
        ".hljs-tag { color: #1238 }\n"));
    EXPECT_TRUE(css.isValid());
    // The spaces around the colon and the name are not part of the name.
    EXPECT_EQ(css.name(), QStringLiteral("My Sheet"));
    EXPECT_TRUE(same(css.bodyColor(), rgb(0xAB, 0xCD, 0xEF)));

    const auto& chains = css.chains();
    ASSERT_EQ(chains.size(), 6u);
    EXPECT_EQ(names(chains[1]), QStringList{"hljs-string"});
    EXPECT_EQ(names(chains[2]), QStringList{"hljs-title"});
    // Three digits are doubled one by one: a1b becomes AA, 11, BB.
    EXPECT_TRUE(same(chains[1]->fontColor(), rgb(0xAA, 0x11, 0xBB)));
    // A compound class such as hljs-title.class_ stays one name, while a space between classes
    // starts the next name of the chain.
    EXPECT_EQ(names(chains[3]), (QStringList{"hljs-class", "hljs-title.class_"}));
    // The background colour comes first in this rule and must not be taken for the font colour.
    EXPECT_TRUE(same(chains[3]->fontColor(), rgb(0x10, 0x20, 0x30)));
    // Colours with alpha are read as CSS means them: the last digits are alpha over 255.
    EXPECT_TRUE(same(chains[4]->fontColor(), rgb(0x11, 0x22, 0x33, 0x80 / 255.0)));
    // The four-digit form doubles its digits too, so 1238 reads as 11, 22, 33 with an alpha of 88.
    EXPECT_TRUE(same(chains[5]->fontColor(), rgb(0x11, 0x22, 0x33, 0x88 / 255.0)));
}

// The themes' own sheets (github and github-dark) note each rule's purpose
// in a comment inside it: those rules must still give their colour.
TEST(ZQSyntaxCSS, CommentsInsideARuleLeaveItsColour)
{
    ZQSyntaxCSS css;
    css.loadCSSContent(QStringLiteral(".hljs { color: #24292e }\n"
                                      ".hljs-keyword,\n.hljs-type {\n  /* keyword */\n  color: #d73a49\n}\n"
                                      ".hljs-string { color: /* string */ #032f62; /* after */ }\n"
                                      ".hljs-comment { /* unclosed"));
    // The comment left open at the end spoils just its own rule; the rules before it stay usable.
    ASSERT_TRUE(css.isValid());
    EXPECT_TRUE(same(css.findColorForCssChain({"hljs-keyword"}), rgb(0xD7, 0x3A, 0x49)));
    EXPECT_TRUE(same(css.findColorForCssChain({"hljs-type"}), rgb(0xD7, 0x3A, 0x49)));
    EXPECT_TRUE(same(css.findColorForCssChain({"hljs-string"}), rgb(0x03, 0x2F, 0x62)));

    // The environment variable must point to the folder with the npm packages; if it is unset, the
    // sheets are not found and opening them fails the test.
    const QString root = qEnvironmentVariable("QUORVEL_NODE_MODULES") + QStringLiteral("/highlight.js/styles/");
    for (const char* sheet : {"github.css", "github-dark.css"}) {
        SCOPED_TRACE(sheet);
        QFile file(root + QLatin1String(sheet));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        ZQSyntaxCSS shipped;
        shipped.loadCSSContent(QString::fromUtf8(file.readAll()));
        // The outer class names the language and has no rule of its own, which must not keep the
        // inner class from matching.
        const plat::ColorPtr keyword = shipped.findColorForCssChain({"cpp", "hljs-keyword"});
        ASSERT_TRUE(keyword);
        // A colour equal to the body's could mean that the rule was lost and a default used
        // instead.
        EXPECT_FALSE(same(keyword, shipped.bodyColor()));
    }
}

TEST(ZQSyntaxCSS, SheetWithoutBodyColourIsInvalid)
{
    ZQSyntaxCSS css;
    css.loadCSSContent(QStringLiteral(".hljs { background: #fff }\n.hljs-string { color: #00f }"));
    EXPECT_FALSE(css.isValid());
    // The chain for strings is kept although the sheet is invalid, so callers must ask isValid()
    // and not just look for chains.
    EXPECT_EQ(css.chains().size(), 1u);
}

TEST(ZQSyntaxCSS, EmptyCommentOrRuleStopsReading)
{
    ZQSyntaxCSS emptyRule;
    // The rule for .b is well formed, but reading ends at the empty rule before it, so one chain
    // is left.
    emptyRule.loadCSSContent(QStringLiteral(".hljs { color: #fff }\n.a {}\n.b { color: #000 }"));
    EXPECT_EQ(emptyRule.chains().size(), 1u);

    ZQSyntaxCSS emptyComment;
    emptyComment.loadCSSContent(QStringLiteral(".hljs { color: #fff }/**/.b { color: #000 }"));
    EXPECT_EQ(emptyComment.chains().size(), 1u);

    ZQSyntaxCSS openEnd;
    openEnd.loadCSSContent(QStringLiteral(".hljs { color: #fff } .b {"));
    EXPECT_EQ(openEnd.chains().size(), 1u);
}

TEST(ZQSyntaxCSS, LookupPicksTheChainTheInnermostClassDecides)
{
    ZQSyntaxCSS css;
    css.loadCSSContent(QStringLiteral(
        ".hljs { color: #000 }\n"
        ".hljs-string { color: #010101 }\n"
        ".hljs-title { color: #020202 }\n"
        ".hljs-class .hljs-title { color: #030303 }\n"));
    EXPECT_TRUE(same(css.findColorForCssChain({"python", "hljs-string"}), rgb(1, 1, 1)));
    // Two chains end in hljs-title here; the one that also matches the outer class wins over the
    // plain one.
    EXPECT_TRUE(same(css.findColorForCssChain({"hljs-class", "hljs-title"}), rgb(3, 3, 3)));
    // Without the outer class the longer chain does not apply, and the plain rule gives its
    // colour.
    EXPECT_TRUE(same(css.findColorForCssChain({"hljs-title"}), rgb(2, 2, 2)));
    // An unknown class gives null, not the body colour, so the fallback is up to the caller.
    EXPECT_FALSE(css.findColorForCssChain({"hljs-number"}));
    // Both "hljs" chains match a stack with "hljs" twice removed; nothing decides.
    ZQSyntaxCSS twice;
    // With two colours for the same class, the lookup gives none rather than choosing the first or
    // the last.
    twice.loadCSSContent(QStringLiteral(".hljs { color: #000; color: #111 }"));
    EXPECT_FALSE(twice.findColorForCssChain({"hljs"}));
}

// Every sheet the npm package ships is read without a crash, and each is
// either valid or rejected for having no colour for "hljs" or no chains.
TEST(ZQSyntaxCSS, EveryShippedSheetIsReadOrRejected)
{
    const QString root = qEnvironmentVariable("QUORVEL_NODE_MODULES") + QStringLiteral("/highlight.js/styles");
    ASSERT_TRUE(QDir(root).exists()) << root.toStdString();
    int valid = 0;
    int total = 0;
    QDirIterator it(root, {QStringLiteral("*.css")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        ZQSyntaxCSS css;
        css.loadCSSContent(QString::fromUtf8(file.readAll()));
        ++total;
        // A rejected sheet is fine as long as one of the two known reasons holds; any other
        // rejection names the file in the failure.
        if (css.isValid())
            ++valid;
        else
            EXPECT_TRUE(css.chains().empty() || !css.bodyColor()) << it.filePath().toStdString();
    }
    // These totals keep the test from passing on an empty folder or with a reader that rejects
    // nearly all sheets.
    EXPECT_GT(total, 400);
    EXPECT_GT(valid, total / 2);
}

} // namespace

#include "kit/model/ZSTextTheme.h"
#include "kit/model/ZQSyntaxHighlighter.h"

#include <QTemporaryDir>

namespace {

TEST(ZQSyntaxHighlighterSheets, IndexesFollowNamesAndSheetsAreFoundByFileName)
{
    QTemporaryDir dir;
    // The file object closes when the lambda returns, so the contents are on disk before the path
    // is used.
    auto write = [&](const char* file, const char* css) {
        QFile f(dir.filePath(file));
        f.open(QIODevice::WriteOnly);
        f.write(css);
        return dir.filePath(file);
    };
    // The files are deliberately not in the order of their names, and c.css has no name comment,
    // so its file name has to stand in.
    const QStringList paths = {
        write("a.css", "/* cssname: Zeta */ .hljs { color: #010101 }"),
        write("b.css", "/* cssname: Alpha */ .hljs { color: #020202 }"),
        write("c.css", ".hljs { color: #030303 }"),
        write("d.css", ".hljs { background: #fff }"), // no body colour: left out
    };
    const ZQSyntaxHighlighter sheets(paths);
    const auto list = sheets.availableCSSList();
    ASSERT_EQ(list.size(), 3u);
    // The list is sorted by name with capitals before small letters: Alpha, Zeta, c. File b
    // therefore comes first and file a gets index 1.
    EXPECT_EQ(list[0]->filename(), QStringLiteral("b"));
    EXPECT_EQ(list[1]->name(), QStringLiteral("Zeta"));
    EXPECT_EQ(list[2]->name(), QStringLiteral("c"));
    for (std::size_t i = 0; i < list.size(); ++i)
        EXPECT_EQ(list[i]->index(), qint64(i));

    const auto theme = ZSTextTheme::create();
    // The editor type selects the fields to fill: Markup sets the Md colour and index and leaves
    // the Editor ones untouched.
    sheets.fillInThemeCodeBlockColor(*theme, QStringLiteral("a"), ZQEditorType::Markup);
    EXPECT_TRUE(theme->codeBlockMdForeColor()->isEqual(*plat::Color::rgba(1 / 255.0, 1 / 255.0, 1 / 255.0)));
    EXPECT_EQ(theme->codeBlockMdIndex(), 1);
    EXPECT_FALSE(theme->codeBlockEditorForeColor());
    sheets.fillInThemeCodeBlockColor(*theme, QStringLiteral("Zeta"), ZQEditorType::Rich); // names do not find sheets
    EXPECT_FALSE(theme->codeBlockEditorForeColor());

    // A number selects the sheet by its place in the sorted list, so 2 is c.
    const ZSCSSItem item = sheets.fillInThemeCodeBlockColor(*theme, qint64(2), ZQEditorType::Rich);
    EXPECT_EQ(item.filename, QStringLiteral("c"));
    EXPECT_EQ(theme->codeBlockEditorIndex(), 2);
    // The list ends at index 2, so 9 finds no sheet and the returned item has an empty file name.
    EXPECT_TRUE(sheets.fillInThemeCodeBlockColor(*theme, qint64(9), ZQEditorType::Rich).filename.isEmpty());
}

} // namespace
