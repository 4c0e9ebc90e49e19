// Rich text written back as markup: the borders of inline spans, the link
// reference definitions at the end of the page, and the image files of an export.

#include "InlineRendering.h"
#include "kit/filters/ZQBaseFilter.h"
#include "kit/model/ZQEditorTypes.h"
#include "kit/filters/ZQEscapeFilter.h"
#include "kit/filters/ZQImageFilter.h"
#include "kit/filters/ZQLinkFilter.h"
#include "kit/filters/ZQTagEntityFilter.h"
#include "kit/model/ZQAttachedObjects.h"
#include "kit/model/ZQTextNode.h"
#include "kit/model/ZQAttachmentFile.h"
#include "kit/model/ZQAttachedStorage.h"
#include "platform/graphics/Image.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace InlineRendering;

namespace {

// Calls the writers directly on a plain string with a hand-made border and compares the markup
// that comes out. markerOf builds a marker, initBorderWithMarker turns it into an opening or
// closing border at a position, and renderRichToMarkdown changes the string in place. Links and
// images keep their data in the rendering context under a uuid, so that data must be attached
// before a border naming the uuid is written. The export tests then call exportEnding, which adds
// link definitions to the page or saves image files.
std::shared_ptr<ZQInlineMarker> markerOf(quint64 nodeType, plat::Range body = {}, const QString& uuid = QString())
{
    auto marker = std::make_shared<ZQInlineMarker>();
    marker->setNodeType(nodeType);
    marker->setBodyRange(body);
    marker->setAttachedUuid(uuid);
    return marker;
}

// Writes the link's text between its two borders, as the rich-text parser does.
QString writeLink(ZQLinkFilter& filter, ZQRenderContext& context, const QString& uuid, const QString& text)
{
    const auto marker = markerOf(ZQNodeType::Link, plat::Range(0, text.size()), uuid);
    QString markup = text;
    // The closing border goes first: it writes at the end of the text, so position 0 stays valid
    // for the opening border. The other way round, the opening bracket would shift the end by one.
    EXPECT_TRUE(filter.renderRichToMarkdown(markup, *ZQInlineMarkerBorder::initBorderWithMarker(
                                                        marker, text.size(), 0, false, 1),
                                            context));
    EXPECT_TRUE(filter.renderRichToMarkdown(
        markup, *ZQInlineMarkerBorder::initBorderWithMarker(marker, 0, text.size(), true, 1), context));
    return markup;
}

QString addLink(ZQRenderContext& context, quint64 type, const QString& url, const QString& title,
                const QString& refLabel, const QString& label)
{
    // The counter lives as long as the program, so every link gets its own uuid, also across tests
    // and contexts.
    static int counter = 0;
    const QString uuid = QStringLiteral("LINK-%1").arg(++counter);
    // The storage is registered in the context under the filter's name and this uuid, which is how
    // the filter finds the link again when it writes a border.
    const auto link = context.createAttachedStroage(QStringLiteral("ZQFilterLink"), uuid)->attachedLink();
    link->setLinkType(type);
    link->setLinkUrl(url);
    link->setLinkTitle(title);
    link->setLinkRefLabel(refLabel);
    link->setLinkLabel(label);
    return uuid;
}

} // namespace

TEST(InlineMarkupWriting, EmphasisEscapesAndEntitiesWriteTheirMarkers)
{
    ZQBaseFilter emphasis;
    struct Case {
        quint64 nodeType;
        ZQMarkupType markupType;
        const char* written; // null: nothing written
    };
    // The same node type has a different marker in each markup type. Type 26 has none in Markdown:
    // the writer then reports false and must leave the string as it was. Only the opening border
    // is written, so the marker appears in front of the x.
    for (const Case& c : std::vector<Case>{{22, Markdown, "**x"}, {23, Markdown, "*x"}, {24, Markdown, "~~x"},
                                           {25, Markdown, "`x"}, {26, Markdown, nullptr}, {27, Markdown, "+x"},
                                           {22, QuorvelMarkup, "*x"}, {23, QuorvelMarkup, "~x"},
                                           {24, QuorvelMarkup, "-x"}, {26, QuorvelMarkup, "_x"}}) {
        auto ctx = context(ZQRenderContext::TargetMarkup, c.markupType);
        QString markup = QStringLiteral("x");
        const bool wrote = emphasis.renderRichToMarkdown(
            markup, *ZQInlineMarkerBorder::initBorderWithMarker(markerOf(c.nodeType), 0, 1, true, 1), *ctx);
        EXPECT_EQ(wrote, c.written != nullptr) << c.nodeType;
        EXPECT_EQ(markup, QString::fromUtf8(c.written ? c.written : "x")) << c.nodeType;
    }

    auto ctx = context(ZQRenderContext::TargetMarkup, Markdown);
    ZQEscapeFilter escapes;
    QString markup = QStringLiteral("a*_b");
    // The body {1, 2} is "*_", and each of its characters gets its own backslash, not just the
    // first.
    EXPECT_TRUE(escapes.renderRichToMarkdown(
        markup,
        *ZQInlineMarkerBorder::initBorderWithMarker(markerOf(ZQNodeType::BackslashEscape, {1, 2}), 1, 3, true, 1),
        *ctx));
    EXPECT_EQ(markup, QStringLiteral("a\\*\\_b"));
    // The body is now the letter "a", which needs no backslash, so nothing is written.
    EXPECT_FALSE(escapes.renderRichToMarkdown(
        markup, *ZQInlineMarkerBorder::initBorderWithMarker(markerOf(ZQNodeType::BackslashEscape, {0, 1}), 0, 1, true, 1),
        *ctx));

    ZQTagEntityFilter entities;
    // An entity replaces its body instead of adding something around it: the one character at 2
    // gives way to the entity string kept in the marker, so the reader's spelling survives.
    auto entity = markerOf(ZQNodeType::Entity, {2, 1});
    entity->setEntityString(QStringLiteral("&auml;"));
    markup = QStringLiteral("a ä b");
    EXPECT_TRUE(entities.renderRichToMarkdown(markup, *ZQInlineMarkerBorder::initBorderWithMarker(entity, 2, 3, true, 1),
                                              *ctx));
    EXPECT_EQ(markup, QStringLiteral("a &auml; b"));
}

// A paragraph shows each border only to the writers whose writesNodeType names
// its marker's type: a writer that wrote a border of a type it does not name
// would be passed over in a page's writing.
TEST(InlineMarkupWriting, WritersWriteOnlyTheBorderTypesTheyName)
{
    auto ctx = context(ZQRenderContext::TargetMarkup, Markdown);
    ZQEscapeFilter escapes;
    ZQLinkFilter links;
    ZQTagEntityFilter entities;
    ZQImageFilter images;
    const std::vector<std::pair<const char*, ZQRichToMarkdownWriter*>> writers{
        {"escape", &escapes}, {"link", &links}, {"entity", &entities}, {"image", &images}};
    for (const auto& [name, writer] : writers) {
        // Walks the node types by number from Link to BackslashEscape, both included, and tries
        // each writer on those it does not name.
        for (quint64 type = ZQNodeType::Link; type <= ZQNodeType::BackslashEscape; ++type) {
            if (writer->writesNodeType(type))
                continue;
            for (const bool opens : {true, false}) {
                // A body of punctuation and an entity string: all a writer of
                // the type would need to write something.
                auto marker = markerOf(type, {1, 2});
                marker->setEntityString(QStringLiteral("&amp;"));
                QString markup = QStringLiteral("a*_b");
                // Both kinds of border are tried, the opening one at 1 and the closing one at 3.
                // The writer has to answer false and also leave the string alone, since a change
                // reported as false would go unnoticed.
                EXPECT_FALSE(writer->renderRichToMarkdown(
                    markup, *ZQInlineMarkerBorder::initBorderWithMarker(marker, opens ? 1 : 3, opens ? 3 : 1, opens, 1),
                    *ctx))
                    << name << " type " << type;
                EXPECT_EQ(markup, QStringLiteral("a*_b")) << name << " type " << type;
            }
        }
    }
}

TEST(InlineMarkupWriting, LinksAreWrittenSoThatTheyReadBackAlike)
{
    ZQLinkFilter filter;
    auto ctx = context(ZQRenderContext::TargetMarkup, Markdown);
    struct Case {
        quint64 type;
        const char* url;
        const char* title;
        const char* refLabel;
        const char* label;
        const char* written;
    };
    // Type 1 writes the destination inline, type 2 refers to refLabel and type 4 to the label.
    // Spaces around an address are cut off, and one with spaces inside goes between angle
    // brackets. A title takes the first delimiters it does not contain itself: double quotes, then
    // single quotes, then parentheses. "dup" and "Dup" count as the same label, and as their
    // destinations differ, both links are written inline.
    const std::vector<Case> cases = {
        {1, " /plain ", "", "", "", "[t](/plain)"},
        {1, "a b(c)", "T", "", "", "[t](<a b(c)> \"T\")"},
        {1, "/u", "say \"hi\"", "", "", "[t](/u 'say \"hi\"')"},
        {1, "/u", "it's \"so\"", "", "", "[t](/u (it's \"so\"))"},
        {2, "/r", "", "ref", "", "[t][ref]"},
        {4, "/s", "", "", "t", "[t]"},
        // No label, or a label another destination uses: inline, never a shared definition.
        {4, "/blank", "", "", " ", "[t](/blank)"},
        {2, "/one", "", "dup", "", "[t](/one)"},
        {2, "/two", "", "Dup", "", "[t](/two)"},
    };
    QStringList uuids;
    // Every link is added before the first is written. Whether a label is shared with another
    // destination can only be told when the context knows them all.
    for (const Case& c : cases)
        uuids << addLink(*ctx, c.type, c.url, c.title, c.refLabel, c.label);
    for (size_t k = 0; k < cases.size(); ++k)
        EXPECT_EQ(writeLink(filter, *ctx, uuids[qsizetype(k)], QStringLiteral("t")), QString::fromUtf8(cases[k].written));
    // A uuid without attached data still gives a pair of brackets, so the text is kept.
    EXPECT_EQ(writeLink(filter, *ctx, QStringLiteral("missing"), QStringLiteral("t")), QStringLiteral("[t]"));

    // The titles come back as written.
    for (const QString& title : {QStringLiteral("say \"hi\""), QStringLiteral("it's \"so\""), QStringLiteral("a (b)")}) {
        // The written title goes through the paragraph parser, which shows that the chosen
        // delimiters read back to the same title.
        const auto ref = ZQParagraphParser::parseLinkAndTitle(QStringLiteral("/u") + ZQLinkFilter::markupTitle(title),
                                                              nullptr, true, 0);
        ASSERT_TRUE(ref) << title.toStdString();
        EXPECT_EQ(ref->title(), title);
    }

    QString page = QStringLiteral("text");
    // Only the labels used as references get a definition. The blank label and the clashing "dup"
    // are left out, as their links already carry the address. No files are produced, so the
    // returned list is empty.
    EXPECT_TRUE(filter.exportEnding(ZQRenderContext::TargetMarkup, page, {}, QString(), ctx.get()).empty());
    EXPECT_EQ(page, QStringLiteral("text\n\n[ref]:/r\n[t]:/s"));

    QString html = QStringLiteral("text");
    // Definitions belong to markup only; an HTML page is left unchanged.
    filter.exportEnding(ZQRenderContext::TargetHTML, html, {}, QString(), ctx.get());
    EXPECT_EQ(html, QStringLiteral("text"));
}

TEST(InlineMarkupWriting, ReferenceDefinitionsAreWrittenOncePerLabelAndDestination)
{
    ZQLinkFilter filter;
    auto ctx = context(ZQRenderContext::TargetMarkup, Markdown);
    // Beta is added first but written second, as the definitions are ordered by label. The two
    // equal alpha links share one definition. The inline link is also labelled alpha but neither
    // gets a definition nor counts as a clash.
    addLink(*ctx, 3, "/b", "B \"q\"", "", "beta");
    addLink(*ctx, 4, "/a", "", "", "alpha");
    addLink(*ctx, 4, "/a", "", "", "alpha");
    addLink(*ctx, 1, "/inline", "", "", "alpha");
    // The page already ends in a newline, so one more makes the blank line before the definitions;
    // a page without one gets two.
    QString page = QStringLiteral("text\n");
    filter.exportEnding(ZQRenderContext::TargetMarkup, page, {}, QString(), ctx.get());
    EXPECT_EQ(page, QStringLiteral("text\n\n[alpha]:/a\n[beta]:/b 'B \"q\"'"));
}

TEST(InlineMarkupWriting, ImagesWriteTheirMarkupFromThePayload)
{
    ZQImageFilter filter;
    auto ctx = context(ZQRenderContext::TargetMarkup, Markdown);
    const auto image = ctx->createAttachedStroage(QStringLiteral("ZQMacroImage"), QStringLiteral("IMG-1"))->attachedObject();
    // The url serves as the folder and is joined with the file name to "img/a b.png". The space
    // calls for angle brackets, and the double quotes in the title for single ones around it.
    image->setUrl(QStringLiteral("img"));
    image->setImageFileName(QStringLiteral("a b.png"));
    image->setImageLabel(QStringLiteral("alt"));
    image->setImageTitle(QStringLiteral("say \"x\""));
    EXPECT_EQ(ZQImageFilter::getMarker(*image), QStringLiteral("![alt](<img/a b.png> 'say \"x\"')"));

    QString markup = QStringLiteral("x {IMG} y");
    // The placeholder starts at 2 and is 5 long, so the border runs from 2 to 7 and the whole of
    // "{IMG}" is replaced.
    const auto marker = markerOf(ZQNodeType::Image, {2, 5}, QStringLiteral("IMG-1"));
    EXPECT_TRUE(filter.renderRichToMarkdown(markup, *ZQInlineMarkerBorder::initBorderWithMarker(marker, 2, 7, true, 1), *ctx));
    EXPECT_EQ(markup, QStringLiteral("x ![alt](<img/a b.png> 'say \"x\"') y"));

    // An image without a path writes nothing at all.
    ctx->createAttachedStroage(QStringLiteral("ZQMacroImage"), QStringLiteral("IMG-2"));
    // The placeholder must go even when there is nothing to put in its place, otherwise "{IMG}"
    // would end up in the page. What remains is the two spaces around it.
    markup = QStringLiteral("x {IMG} y");
    filter.renderRichToMarkdown(markup,
                                *ZQInlineMarkerBorder::initBorderWithMarker(
                                    markerOf(ZQNodeType::Image, {2, 5}, QStringLiteral("IMG-2")), 2, 7, true, 1),
                                *ctx);
    EXPECT_EQ(markup, QStringLiteral("x  y"));
}

TEST(InlineMarkupWriting, ExportWritesImagesOnlyInsideTheExportFolder)
{
    QTemporaryDir root;
    // The export folder lies one level below the temporary root, so a file written one level too
    // high lands in the root, where the last check looks.
    const QString folder = root.filePath(QStringLiteral("export"));
    QDir().mkpath(folder);
    QImage pixels(2, 2, QImage::Format_ARGB32);
    pixels.fill(Qt::red);

    auto ctx = context(ZQRenderContext::TargetMarkup, Markdown);
    std::vector<std::shared_ptr<ZQAttachedStorage>> storages;
    const auto add = [&](const QString& uuid, const QString& path, bool withImage) {
        auto storage = ctx->createAttachedStroage(QStringLiteral("ZQMacroImage"), uuid);
        const auto image = storage->attachedObject();
        image->setImageFileName(path);
        image->setOriginalFileName(QFileInfo(path).fileName());
        image->setImageLabel(QStringLiteral("label ") + uuid);
        if (withImage)
            image->setOriginalImage(plat::Image::fromQImage(pixels));
        storages.push_back(storage);
    };
    add(QStringLiteral("inside"), QStringLiteral("img/a.png"), true);
    add(QStringLiteral("up"), QStringLiteral("../escaped.png"), true);
    // This path starts inside the folder and leaves it only once resolved: "img" and the first
    // ".." cancel out, and the second ".." leads to the root. Looking at the start of the path
    // would not be enough.
    add(QStringLiteral("hidden-up"), QStringLiteral("img/../../escaped2.png"), true);
    add(QStringLiteral("absolute"), root.filePath(QStringLiteral("absolute.png")), true);
    add(QStringLiteral("web"), QString(), false);
    // The web image was added last, so it is the back of the list. It has an address but no
    // pixels, and so nothing to save.
    storages.back()->attachedObject()->setUrl(QStringLiteral("https://x.org/w.png"));

    ZQImageHandler handler;
    // The names checked before an export follow the same rule as the export itself: only the one
    // path inside the folder is listed.
    EXPECT_EQ(handler.checkExportFileNames(storages, folder), QStringList{folder + QStringLiteral("/img/a.png")});

    QString text;
    const auto written = handler.exportEnding(ZQRenderContext::TargetMarkup, text, storages, folder, ctx.get());
    ASSERT_EQ(written.size(), 1u);
    const auto file = std::dynamic_pointer_cast<ZQAttachmentFile>(written[0]);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->uuid(), "inside");
    EXPECT_EQ(file->fileUrl(), folder + QStringLiteral("/img/a.png"));
    EXPECT_EQ(file->fileName(), "a.png");
    EXPECT_EQ(file->label(), "label inside");
    // The test made only the export folder, so the "img" folder below it was created by the
    // export.
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/img/a.png")));
    // Only files are listed, so the export folder itself does not count. Any of the three outside
    // paths would show up here by name.
    EXPECT_EQ(QDir(root.path()).entryList(QDir::Files), QStringList());
}
