// Paragraphs rendered to rich text: the constructs' attributes and the payloads
// they leave in the render context.

#include "InlineRendering.h"
#include "kit/model/ZSSettings.h"
#include "kit/model/ZQAttributeNames.h"
#include "kit/model/ZQHighlighter.h"
#include "kit/model/ZQRenderUtil.h"
#include "kit/model/ZQStyles.h"
#include "platform/text/Color.h"
#include "platform/text/Font.h"

#include <gtest/gtest.h>

using namespace InlineRendering;

namespace {

const QString kLink = QStringLiteral("ZQFilterLink");
const QString kImage = QStringLiteral("ZQMacroImage");
const QString kFootnote = QStringLiteral("ZQMacroFootnote");

// The runs of one attribute, as (text, value) in text order; runs without it left out.
std::vector<std::pair<QString, plat::Value>> runsOf(const plat::AttributedString& text, const QString& name)
{
    std::vector<std::pair<QString, plat::Value>> runs;
    text.enumerateAttribute(name, plat::wholeRange(text.string()), 0, [&](const plat::Value& v, plat::Range r, bool*) {
        if (!v.isNull())
            runs.emplace_back(text.string().mid(r.location, r.length), v);
    });
    return runs;
}

plat::FontPtr fontAt(const plat::AttributedString& text, qsizetype index)
{
    return text.attributeAtIndex(plat::FontAttribute, index).toObject<plat::Font>();
}

qsizetype at(const plat::AttributedString& text, const char* what)
{
    return text.string().indexOf(QString::fromUtf8(what));
}

} // namespace

// After the long prefix the parser holds the rest of a paragraph aside and
// writes a link or footnote reference as its text comes back: both ways give
// the same rich text.
const QString kLongPrefix = QString(3000, QLatin1Char('z')) + QLatin1Char(' ');

TEST(ParagraphParserRich, EveryLinkGetsItsOwnPayloadWithExactlyTheLinkAttributes)
{
    for (const QString& prefix : {QString(), kLongPrefix}) {
        auto refs = std::make_shared<ZQLinkRefMap>();
        define(*refs, "r", "/ref", "Ref");
        auto ctx = context(ZQRenderContext::TargetRich, Markdown, refs);
        const auto text = rich(prefix + QStringLiteral("[*one*](/u \"T\") and [two][r] then [one](/u \"T\")"), *ctx);

        EXPECT_EQ(text.string(), prefix + QStringLiteral("one and two then one"));
        const auto runs = runsOf(text, kLink);
        ASSERT_EQ(runs.size(), 3u);
        EXPECT_EQ(ctx->attachedStorageCountFor(kLink), 3);
        const QStringList expected = {"one", "two", "one"};
        const qsizetype starts[] = {at(text, "one and"), at(text, "two"), at(text, "then one") + 5};
        for (size_t k = 0; k < runs.size(); ++k) {
            EXPECT_EQ(runs[k].first, expected[qsizetype(k)]);
            const QString uuid = runs[k].second.toObject<ZQLinkStyle>()->uuid();
            plat::Attributes link = ZQHighlighter::sharedHighlighter().linkRich(uuid);
            // The link text's own emphasis stays, under the link's marks.
            if (k == 0) {
                const plat::Attributes emphasis = ZQHighlighter::sharedHighlighter().baseRich(ZQHighlighter::Emphasis);
                link.set(plat::FontAttribute, emphasis.value(plat::FontAttribute));
                link.set(ZQAttr::FilterItalic, emphasis.value(ZQAttr::FilterItalic));
            }
            EXPECT_EQ(text.attributesAtIndex(starts[k]), link) << prefix.size() << " " << k;
            ASSERT_TRUE(ctx->getAttachedStorage(uuid, kLink));
        }
        const auto inlineLink =
            ctx->getAttachedStorage(runs[0].second.toObject<ZQLinkStyle>()->uuid(), kLink)->attachedLink();
        EXPECT_EQ(inlineLink->linkUrl(), "/u");
        EXPECT_EQ(inlineLink->linkTitle(), "T");
        EXPECT_EQ(inlineLink->linkType(), 1u);
        const auto reference =
            ctx->getAttachedStorage(runs[1].second.toObject<ZQLinkStyle>()->uuid(), kLink)->attachedLink();
        EXPECT_EQ(reference->linkUrl(), "/ref");
        EXPECT_EQ(reference->linkType(), 2u);
        EXPECT_EQ(reference->linkRefLabel(), "r");
        EXPECT_TRUE(refs->value("r")->isUsed());
    }
}

// Labels named again and again, in turn with others, one undefined and one
// differing only in case: each finds its own definition.
TEST(ParagraphParserRich, RepeatedLabelsEachFindTheirOwnDefinition)
{
    auto refs = std::make_shared<ZQLinkRefMap>();
    define(*refs, "a", "/a");
    define(*refs, "b", "/b");
    auto ctx = context(ZQRenderContext::TargetRich, Markdown, refs);
    const auto text = rich(QStringLiteral("[a], [b], [a], [a], [c], [B], [a]"), *ctx);
    EXPECT_EQ(text.string(), QStringLiteral("a, b, a, a, [c], B, a"));
    QStringList urls;
    for (const auto& run : runsOf(text, kLink))
        urls << ctx->getAttachedStorage(run.second.toObject<ZQLinkStyle>()->uuid(), kLink)->attachedLink()->linkUrl();
    EXPECT_EQ(urls, QStringList({"/a", "/b", "/a", "/a", "/b", "/a"}));
}

// A link with no text to show stays as written, styled like raw HTML, and
// one inside an image's alternative text stays in the image's label.
TEST(ParagraphParserRich, LinksWithoutTextOrInsideAnImageStayAsWritten)
{
    for (const QString& prefix : {QString(), kLongPrefix}) {
        auto ctx = context(ZQRenderContext::TargetRich, Markdown);
        const auto text = rich(prefix + QStringLiteral("a [ ](/u) b [c](/v) ![d [e](/w)](/i.png)"), *ctx);
        EXPECT_TRUE(text.string().startsWith(prefix + QStringLiteral("a [ ](/u) b c "))) << prefix.size();
        const auto runs = runsOf(text, kLink);
        ASSERT_EQ(runs.size(), 1u) << prefix.size();
        EXPECT_EQ(runs[0].first, QStringLiteral("c"));
        EXPECT_EQ(ctx->attachedStorageCountFor(kLink), 1);
        EXPECT_EQ(text.attributesAtIndex(at(text, "[ ](/u)")), ZQHighlighter::sharedHighlighter().htmlTagRich())
            << prefix.size();
    }
}

TEST(ParagraphParserRich, LinkBracketsFollowTheSetting)
{
    const auto settings = ZSSettings::sharedSettings();
    settings->setRenderLinkWithBracketInRich(true);
    auto ctx = context(ZQRenderContext::TargetRich, Markdown);
    const auto text = rich(QStringLiteral("x [a](u) y"), *ctx);
    settings->setRenderLinkWithBracketInRich(false);
    EXPECT_EQ(text.string(), QStringLiteral("x [a] y"));
    const auto runs = runsOf(text, kLink);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].first, QStringLiteral("[a]"));
}

TEST(ParagraphParserRich, EveryFootnoteReferenceGetsItsOwnPayload)
{
    for (const QString& prefix : {QString(), kLongPrefix}) {
        auto refs = std::make_shared<ZQLinkRefMap>();
        define(*refs, "^1", "note");
        auto body = std::make_shared<plat::MutableAttributedString>(QStringLiteral("the note"));
        refs->value("^1")->setRenderContent(body);
        auto ctx = context(ZQRenderContext::TargetRich, Markdown, refs);
        const auto text = rich(prefix + QStringLiteral("x[^1] y[^1]"), *ctx);

        // Numbered from 1 in text order, as the page shows them.
        EXPECT_EQ(text.string(), prefix + QStringLiteral("x[1] y[2]"));
        const auto runs = runsOf(text, kFootnote);
        ASSERT_EQ(runs.size(), 2u);
        EXPECT_EQ(ctx->attachedStorageCountFor(kFootnote), 2);
        QStringList uuids;
        for (const auto& run : runs) {
            const auto style = run.second.toObject<ZQFootnoteStyle>();
            uuids << style->uuid();
            const auto storage = ctx->getAttachedStorage(style->uuid(), kFootnote);
            ASSERT_TRUE(storage);
            EXPECT_EQ(storage->attachedText()->getAttributedString().string(), QStringLiteral("the note"));
            EXPECT_EQ(text.attributesAtIndex(text.string().indexOf(run.first)),
                      ZQHighlighter::sharedHighlighter().footnodeRich(style->uuid(), style->fnIndex()))
                << prefix.size();
        }
        EXPECT_NE(uuids[0], uuids[1]);
    }
}

TEST(ParagraphParserRich, EqualImagesShareOnePayload)
{
    auto ctx = context(ZQRenderContext::TargetRich, Markdown);
    const auto text = rich(QStringLiteral("![a](p.png) ![a](p.png) ![b](https://x.org/q.png)"), *ctx);

    // No image is loaded yet: placeholders, each tied to its payload.
    EXPECT_EQ(text.string(), QStringLiteral("{IMG} {IMG} {IMG}"));
    EXPECT_EQ(ctx->attachedStorageCountFor(kImage), 2);
    const auto runs = runsOf(text, kImage);
    ASSERT_EQ(runs.size(), 3u);
    const QString first = runs[0].second.toObject<ZQImageStyle>()->uuid();
    EXPECT_EQ(runs[1].second.toObject<ZQImageStyle>()->uuid(), first);
    const auto shared = ctx->getAttachedStorage(first, kImage)->attachedObject();
    EXPECT_EQ(shared->imageLabel(), "a");
    EXPECT_EQ(shared->imageFileName(), "p.png");
    const auto external = ctx->getAttachedStorage(runs[2].second.toObject<ZQImageStyle>()->uuid(), kImage);
    EXPECT_EQ(external->attachedObject()->url(), "https://x.org/q.png");
    EXPECT_TRUE(external->attachedObject()->imageFileName().isEmpty());
}

TEST(ParagraphParserRich, ImagePayloadsAreFoundAsTheyAreNow)
{
    auto ctx = context(ZQRenderContext::TargetRich, Markdown);
    // Asked for a third time the picture is remembered, which the edit below must not fool.
    rich(QStringLiteral("![a](p.png) [l](u) ![a](p.png) ![a](p.png)"), *ctx);
    EXPECT_EQ(ctx->attachedStorageCountFor(kImage), 1);

    // A payload edited since it was found is not taken for what it showed.
    ctx->getAttachedStorageByOwner(kImage).front()->attachedObject()->setImageLabel(QStringLiteral("edited"));
    rich(QStringLiteral("![a](p.png)"), *ctx);
    EXPECT_EQ(ctx->attachedStorageCountFor(kImage), 2);

    // One added from elsewhere is found.
    const auto outside = ctx->createAttachedStroage(kImage, QStringLiteral("outside"));
    outside->attachedObject()->setImageLabel(QStringLiteral("c"));
    ZQRenderUtil::loadImageMarkerLink(QStringLiteral("r.png"), *outside->attachedObject(), QString(), QString());
    const auto text = rich(QStringLiteral("![c](r.png) ![edited](p.png)"), *ctx);
    const auto runs = runsOf(text, kImage);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].second.toObject<ZQImageStyle>()->uuid(), QStringLiteral("outside"));
    EXPECT_EQ(ctx->attachedStorageCountFor(kImage), 3);
}

// Links, images, footnote references and code spans written as the held text comes
// back, between constructs written in the paragraph itself: after the long
// prefix each reads as it does alone.
TEST(ParagraphParserRich, ConstructsWrittenAsTextComesBackKeepTheirPlaces)
{
    const QString cases[] = {
        QStringLiteral("[a](u) &amp; [b](v) *c* [^1] `d` e"),
        QStringLiteral("`a` [^1]`b`[c](u)&lt;*d [e](v)* `f`"),
        QStringLiteral("[ ](u) [a](u) <b>x</b> ![i](p.png) `c` [^1]"),
        QStringLiteral("[![a](b)](c) ![]() ![*x* `y`](p.png \"t\") [^1]![i](q) *[![j](r)](s)*"),
        QStringLiteral("![a ![b](c)](d) [x ![y](z) w][^1] ![[k](l)](m)"),
        // Links whose text was written before them: blank, code, an image, a reference.
        QStringLiteral("[` `](u) [` ` ![i](p.png)](v) [`a` ![b](c) *d*](e \"t\") [![f](g) h][r] [*![k](l)*](m)"),
        // Tags written as their chips, in links' text and beside them.
        QStringLiteral("[+a,b+](u) +c\\,d+ ~~[+e~~f+](v) x~~ [x +g+ y](w) [+h+][r] +i+"),
    };
    const auto names = [](const plat::AttributedString& text, qsizetype from) {
        std::vector<std::pair<qsizetype, QStringList>> runs;
        text.enumerateAttributes(plat::Range(from, text.length() - from), 0,
                                 [&](const plat::Attributes& attributes, plat::Range run, bool*) {
                                     QStringList list;
                                     for (const auto& entry : attributes)
                                         list << entry.first;
                                     runs.emplace_back(run.length, list);
                                 });
        return runs;
    };
    const auto render = [&](const QString& text) {
        auto refs = std::make_shared<ZQLinkRefMap>();
        define(*refs, "^1", "note");
        define(*refs, "r", "/ref");
        auto ctx = context(ZQRenderContext::TargetRich, Markdown, refs);
        return rich(text, *ctx);
    };
    for (const QString& text : cases) {
        const auto alone = render(text);
        const auto held = render(kLongPrefix + text);
        EXPECT_EQ(held.string(), kLongPrefix + alone.string()) << text.toStdString();
        EXPECT_EQ(names(held, kLongPrefix.size()), names(alone, 0)) << text.toStdString();
    }
    // A tag's chips show its names as written, one chip per name.
    EXPECT_EQ(render(cases[std::size(cases) - 1]).string(), QStringLiteral("<a><b> <c\\,d> <e~~f> x x <g> y <h> <i>"));
}

TEST(ParagraphParserRich, CodeSpansAreCodeWhetherHeldAsideOrNot)
{
    const plat::Attributes code = ZQHighlighter::sharedHighlighter().baseRich(ZQHighlighter::CodeSpan);
    for (const QString& prefix : {QString(), kLongPrefix}) {
        auto ctx = context(ZQRenderContext::TargetRich, Markdown);
        // The escape inside code stays as written; the one outside goes.
        const auto text = rich(prefix + QStringLiteral("*a `b\\*` c* \\* ``d ` e``."), *ctx);
        EXPECT_EQ(text.string(), prefix + QStringLiteral("a b\\* c * d ` e."));
        EXPECT_EQ(text.attributesAtIndex(at(text, "d ` e")), code) << prefix.size();
        plat::Range codeRun;
        text.attributesAtIndex(at(text, "d ` e"), &codeRun);
        EXPECT_EQ(codeRun, plat::Range(at(text, "d ` e"), 5)) << prefix.size();
        // Emphasis around code keeps the code's marks.
        const qsizetype b = at(text, "b\\*");
        EXPECT_TRUE(fontAt(text, b)->isItalic());
        EXPECT_EQ(text.attributeAtIndex(ZQAttr::FilterCode, b + 2).toString(), "Code");
    }
}

// Code keeps its escapes as written wherever it stands, and a link's text
// shows its brackets only where they read as brackets once escapes are read.
TEST(ParagraphParserRich, CodeKeepsItsEscapesInLinksAndHeadings)
{
    struct CodeCase {
        const char* markup;
        const char* text;
    };
    const CodeCase cases[] = {
        {"[`a\\*b`](u)", "a\\*b"},          // code over the whole text is plain link text
        {"[x `\\*` y](u)", "x \\* y"},      // code over part of it stays code
        {"[*`\\*`*](u)", "\\*"},            // emphasised code
        {"[`\\[x]`](u)", "\\[x]"},          // an escaped bracket in code is no bracket
        {"[\\[x\\]](u)", "[[x]]"},          // outside code it is
    };
    for (const CodeCase& c : cases) {
        auto ctx = context(ZQRenderContext::TargetRich, Markdown);
        EXPECT_EQ(rich(QString::fromUtf8(c.markup), *ctx).string(), QString::fromUtf8(c.text)) << c.markup;
    }

    plat::Attributes heading = ZSSettings::sharedSettings()->defaultTypingAttribute(ZQEditorType::Rich);
    heading.set(ZQAttr::FilterHeading, QStringLiteral("H"));
    plat::MutableAttributedString headingText(QStringLiteral("`a\\*` *`\\_`* \\*"), heading);
    auto ctx = context(ZQRenderContext::TargetRich, Markdown);
    ZQParagraphParser().parseParagraph(headingText, nullptr, 12, *ctx);
    EXPECT_EQ(headingText.string(), QStringLiteral("a\\* \\_ *"));
}

TEST(ParagraphParserRich, EmphasisFamilyInBothDialects)
{
    auto markdown = context(ZQRenderContext::TargetRich, Markdown);
    const auto text = rich(QStringLiteral("***a*** _b_ `c` ~~d~~ +t,u+ &amp; *e*"), *markdown);
    EXPECT_EQ(text.string(), QStringLiteral("a b c d <t><u> & e"));
    EXPECT_TRUE(fontAt(text, 0)->isBold());
    EXPECT_TRUE(fontAt(text, 0)->isItalic());
    EXPECT_FALSE(fontAt(text, at(text, "b"))->isBold());
    EXPECT_TRUE(fontAt(text, at(text, "b"))->isItalic());
    EXPECT_EQ(text.attributeAtIndex(ZQAttr::FilterCode, at(text, "c")).toString(), "Code");
    EXPECT_TRUE(text.attributeAtIndex(plat::StrikethroughAttribute, at(text, "d")).toInteger());
    const auto tags = runsOf(text, ZQAttr::MacroTag);
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(tags[0].first, "<t>");
    EXPECT_EQ(tags[1].first, "<u>");
    EXPECT_NE(tags[0].second, tags[1].second);
    EXPECT_TRUE(fontAt(text, at(text, "e"))->isItalic()); // placed right after a decoded entity

    auto quorvel = context(ZQRenderContext::TargetRich, QuorvelMarkup);
    const auto own = rich(QStringLiteral("*s* ~e~ -d- _u_"), *quorvel);
    EXPECT_EQ(own.string(), QStringLiteral("s e d u"));
    EXPECT_TRUE(fontAt(own, 0)->isBold());
    EXPECT_TRUE(fontAt(own, 2)->isItalic());
    EXPECT_TRUE(own.attributeAtIndex(plat::StrikethroughAttribute, 4).toInteger());
    EXPECT_TRUE(own.attributeAtIndex(plat::UnderlineAttribute, 6).toInteger());
}

TEST(ParagraphParserRich, EscapesEntitiesAndRawText)
{
    struct EscapeCase {
        const char* markup;
        const char* text;
        std::vector<bool> escaped; // per character of the text
    };
    const std::vector<EscapeCase> cases = {
        {"a\\*b", "a*b", {false, true, false}},
        {"a\\\\*b", "a\\*b", {false, true, false, false}},
        {"a\\\\\\*b", "a\\*b", {false, true, true, false}},
        {"\\a`\\*`", "\\a\\*", {false, false, false, false}},
    };
    for (const EscapeCase& c : cases) {
        auto ctx = context(ZQRenderContext::TargetRich, Markdown);
        const auto text = rich(QString::fromUtf8(c.markup), *ctx);
        ASSERT_EQ(text.string(), QString::fromUtf8(c.text)) << c.markup;
        for (qsizetype k = 0; k < text.length(); ++k)
            EXPECT_EQ(!text.attributeAtIndex(ZQAttr::Escaped, k).isNull(), c.escaped[size_t(k)]) << c.markup << " " << k;
    }

    auto ctx = context(ZQRenderContext::TargetRich, Markdown);
    const auto text = rich(QStringLiteral("&auml; <b>\\*</b> <http://x.org/\\_>"), *ctx);
    EXPECT_EQ(text.string(), QStringLiteral("ä <b>*</b> <http://x.org/\\_>"));
    EXPECT_EQ(text.attributeAtIndex(ZQAttr::Entity, 0).toString(), "&auml;");
    EXPECT_EQ(text.attributeAtIndex(ZQAttr::HtmlTag, at(text, "<b>")).toString(), "HTMLTag");
    EXPECT_EQ(text.attributeAtIndex(ZQAttr::Autolink, at(text, "<http")).toString(), "Autolink");

    // In a heading an escape keeps the heading's colour.
    plat::Attributes heading = ZSSettings::sharedSettings()->defaultTypingAttribute(ZQEditorType::Rich);
    const plat::Value red(plat::Color::rgba(1, 0, 0));
    heading.set(ZQAttr::FilterHeading, QStringLiteral("H"));
    heading.set(plat::ForegroundColorAttribute, red);
    plat::MutableAttributedString headingText(QStringLiteral("a\\*b\\\\c"), heading);
    ZQParagraphParser().parseParagraph(headingText, nullptr, 12, *ctx);
    ASSERT_EQ(headingText.string(), QStringLiteral("a*b\\c"));
    for (const qsizetype k : {1, 3}) {
        EXPECT_EQ(headingText.attributeAtIndex(ZQAttr::Escaped, k).toString(), "ESC") << k;
        EXPECT_EQ(headingText.attributeAtIndex(plat::ForegroundColorAttribute, k), red) << k;
    }
}
