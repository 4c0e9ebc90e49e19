// Copy and paste of the editors: the own archive types with their storages,
// conversion between the rich and the markup editor, HTML and pictures from
// other programs, copy as HTML, and data under our types that is not ours.

#include "EditorFixtures.h"

#include "app/editor/ZQEditor.h"
#include "app/editor/ZQMDEditor.h"
#include "app/editor/ZQPasteboardArchive.h"
#include "app/editor/ZQPastedImages.h"
#include "kit/foundation/Exs.h"
#include "kit/model/ZQAttributeNames.h"
#include "kit/model/ZQRenderContext.h"
#include "kit/model/ZQStyles.h"
#include "kit/parsers/ZQHTMLMarkdownReader.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/Image.h"
#include "platform/text/Font.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include <random>

namespace pastetest {

using plat::Range;

// An editor of a window: the page's engine (its context holds the page's
// storages) and undo manager.
template <class Editor>
struct Page {
    // Members are initialised in this order, so the settings are installed before the engine is
    // made. Destruction runs backwards and lets the editor go before the page gives up its engine.
    std::shared_ptr<ZSSettings> settings = installedSettings();
    std::shared_ptr<ZQRender> render = std::make_shared<ZQRender>();
    std::unique_ptr<Editor> editor;

    // The arguments follow the null first argument of the editor's constructor: the rich editor
    // gets its type this way, the markup editor gets nothing more.
    template <class... Args>
    explicit Page(Args&&... args)
    {
        // Scale and markup type are fixed before the editor exists, so the pages do not depend on
        // what the settings held before.
        settings->setScaleFactor(1.0);
        settings->setMarkupType(ZQMarkupType::Markdown);
        editor = std::make_unique<Editor>(nullptr, std::forward<Args>(args)...);
        editor->setMarkupRender(render);
        editor->setUndoManager(std::make_shared<plat::UndoManager>());
        editor->resize(600, 400);
        // Decided at compile time, so the call is compiled for the markup editor alone.
        if constexpr (std::is_same_v<Editor, ZQMDEditor>)
            editor->setIsMarkdownEditorVisible(true);
    }

    // Replaces the whole text. The markup editor gets the source itself with highlighting, the
    // rich editor gets the rendered result. Rendering goes through the page's own engine, so the
    // storages it makes are found in context(). The caret ends at 0, so a test that pastes
    // elsewhere must move it afterwards.
    void show(const QString& markup)
    {
        if constexpr (std::is_same_v<Editor, ZQMDEditor>) {
            plat::MutableAttributedString styled{plat::AttributedString(markup)};
            render->highlightMarkdown(styled);
            editor->textStorage()->setAttributedString(styled);
        } else {
            editor->textStorage()->setAttributedString(render->renderMarkupToRich(plat::AttributedString(markup)));
        }
        editor->setSelectedRange(Range(0, 0));
    }
    const QString& text() const { return editor->textStorage()->string(); }
    ZQRenderContext& context() const { return *render->renderContext(); }
    void selectAll() { editor->setSelectedRange(Range(0, text().size())); }
    void caretAtEnd() { editor->setSelectedRange(Range(text().size(), 0)); }

    // Copies the current selection, which the test must set first. The mode is set on each call
    // because a test may have left another one. The result is checked with EXPECT since ASSERT
    // cannot be used in a function that returns a value.
    std::unique_ptr<QMimeData> copied()
    {
        auto data = std::make_unique<QMimeData>();
        editor->copyPasteMode = ZQAbstractEditor::CopyNormal;
        EXPECT_TRUE(editor->writeSelectionToMimeData(*data));
        return data;
    }
    // Hands back the editor's own answer, where false means that nothing was taken, so each test
    // decides whether a refusal is right. It forces the normal mode, so tests of other modes call
    // the editor directly.
    bool paste(const QMimeData& data)
    {
        editor->copyPasteMode = ZQAbstractEditor::PasteNormal;
        return editor->readSelectionFromMimeData(data);
    }
    // The page as markup, whichever editor shows it.
    QString markup() const
    {
        if constexpr (std::is_same_v<Editor, ZQMDEditor>) {
            return text();
        } else {
            // The converter takes a mutable string by pointer, so it works on a copy and the
            // page's text stays as it was.
            plat::MutableAttributedString rich(*editor->textStorage());
            return render->renderRichToMarkdown(&rich).string();
        }
    }
    // The UUIDs the text's style objects of owner carry, in text order.
    QStringList uuidsOf(const QString& owner) const
    {
        // Repeated UUIDs are kept, which lets a test compare the list's size with that of a set to
        // find shared ones. Values that are not UUID styles are skipped.
        QStringList uuids;
        const auto& storage = *editor->textStorage();
        storage.enumerateAttribute(owner, Range(0, storage.length()), 0, [&](const plat::Value& value, Range, bool*) {
            if (const auto style = value.toObject<ZQUuidStyle>())
                uuids << style->uuid();
        });
        return uuids;
    }
};

// Fixes the type to rich, so tests can declare a page without arguments. The block editor's test
// uses the template directly.
struct RichPage : Page<ZQEditor> {
    RichPage() : Page<ZQEditor>(ZQEditorType::Rich) {}
};
using MarkupPage = Page<ZQMDEditor>;

// Holds exactly one footnote and one link, so the UUID counts start at one for each owner.
const QString NotePage = QStringLiteral("A note[^1] and a [link](http://example.test/a) here.\n\n[^1]: the body\n");

// Returns the encoded file rather than the image, because the tests compare the stored source byte
// for byte. The size can be changed to make a second picture with different bytes.
QByteArray pngBytes(QSize size = QSize(3, 2))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// JPEG loses detail, so decoding and encoding again is not expected to give these bytes. Equal
// bytes therefore show that the source was kept.
QByteArray jpegBytes()
{
    QImage image(QSize(4, 4), QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

// The markup editor's text is plain source without style objects to collect UUIDs from, so its
// pictures are looked up in the context by owner.
std::vector<ZQAttachedStoragePtr> imageStorages(const ZQRenderContext& context)
{
    return context.getAttachedStorageByOwner(ZQAttr::MacroImage);
}


TEST(Pasteboard, CopyInTheRichEditorPastedTwiceGivesEachPasteItsOwnStorages)
{
    RichPage page;
    page.show(NotePage);
    ASSERT_EQ(page.uuidsOf(ZQAttr::MacroFootnote).size(), 1);
    ASSERT_EQ(page.uuidsOf(ZQAttr::FilterLink).size(), 1);
    page.selectAll();
    const auto data = page.copied();
    EXPECT_TRUE(data->hasFormat(ZQPasteboardArchive::richType()));
    // The rich editor leaves the markup type without data; other programs get text, HTML and RTF.
    EXPECT_FALSE(data->hasFormat(ZQPasteboardArchive::markupType()));
    EXPECT_TRUE(data->hasText());
    EXPECT_TRUE(data->html().contains("href=\"http://example.test/a\""));
    EXPECT_TRUE(data->data("text/rtf").startsWith("{\\rtf1"));

    // The whole page is still selected from the copy, and pasting now would replace it instead of
    // adding to it.
    page.caretAtEnd();
    ASSERT_TRUE(page.paste(*data));
    page.caretAtEnd();
    // The same data goes in a second time, so new UUIDs have to be made for each paste and not
    // once when copying.
    ASSERT_TRUE(page.paste(*data));

    for (const QString& owner : {ZQAttr::MacroFootnote, ZQAttr::FilterLink}) {
        const QStringList uuids = page.uuidsOf(owner);
        // One from the page and one from each of the two pastes make 3. The set below must also
        // hold 3, or two places would share a storage.
        ASSERT_EQ(uuids.size(), 3) << owner.toStdString();
        EXPECT_EQ(QSet<QString>(uuids.begin(), uuids.end()).size(), 3) << owner.toStdString();
        // A UUID in the text is useful only if the context has a storage for it under the same
        // owner.
        for (const QString& uuid : uuids)
            EXPECT_TRUE(page.context().getAttachedStorage(uuid, owner)) << owner.toStdString();
    }
    // Editing the second copy's footnote body leaves the first copy's alone.
    const QStringList notes = page.uuidsOf(ZQAttr::MacroFootnote);
    // The UUIDs come in text order and both pastes went to the end: index 0 is the page's own
    // note, 1 the first paste, 2 the second.
    const auto second = page.context().getAttachedStorage(notes[2], ZQAttr::MacroFootnote)->attachedText();
    const auto first = page.context().getAttachedStorage(notes[1], ZQAttr::MacroFootnote)->attachedText();
    ASSERT_NE(second, first);
    const QString before = first->getAttributedString().string();
    second->textStorage()->replaceCharacters(Range(0, 0), QStringLiteral("changed "));
    EXPECT_EQ(first->getAttributedString().string(), before);
    EXPECT_TRUE(second->getAttributedString().string().startsWith("changed "));
    // The link copies keep their address.
    const auto link = page.context().getAttachedStorage(page.uuidsOf(ZQAttr::FilterLink)[2], ZQAttr::FilterLink);
    EXPECT_EQ(link->attachedLink()->linkUrl(), "http://example.test/a");
}

TEST(Pasteboard, PasteIsOneUndoStepAndTheCaretFollowsThePastedText)
{
    RichPage page;
    page.show(QStringLiteral("one **two** three\n"));
    page.editor->setSelectedRange(Range(0, 3));
    const auto data = page.copied();
    const QString before = page.text();
    page.caretAtEnd();
    ASSERT_TRUE(page.paste(*data));
    // Without this check a paste that did nothing would pass the undo check below.
    EXPECT_NE(page.text(), before);
    EXPECT_EQ(page.editor->selectedRange(), Range(page.text().size(), 0));
    // One undo must bring back the whole earlier text, so the paste may not be recorded as several
    // steps.
    page.editor->undoManager()->undo();
    EXPECT_EQ(page.text(), before);
}

TEST(Pasteboard, RichAndMarkupEditorsConvertEachOthersCopies)
{
    // Rich to markup: only the rich type has data, so the markup editor converts it.
    RichPage rich;
    rich.show(NotePage);
    rich.selectAll();
    const auto fromRich = rich.copied();
    MarkupPage markup;
    markup.show(QString());
    ASSERT_TRUE(markup.paste(*fromRich));
    EXPECT_TRUE(markup.text().contains("[link](http://example.test/a)")) << markup.text().toStdString();
    // The rich page keeps the note's body in a storage, so converting has to write out both the
    // reference and the body as text.
    EXPECT_TRUE(markup.text().contains("[^1]")) << markup.text().toStdString();
    EXPECT_TRUE(markup.text().contains("the body")) << markup.text().toStdString();

    // Markup to rich: rendered into the page's own styles.
    MarkupPage source;
    source.show(QStringLiteral("Some **strong** words and [a site](http://example.test/b).\n"));
    source.selectAll();
    const auto fromMarkup = source.copied();
    EXPECT_TRUE(fromMarkup->hasFormat(ZQPasteboardArchive::markupType()));
    // With no rich data on offer, the rich editor can get the bold font and the link only by
    // converting the markup.
    EXPECT_FALSE(fromMarkup->hasFormat(ZQPasteboardArchive::richType()));
    RichPage target;
    target.show(QString());
    ASSERT_TRUE(target.paste(*fromMarkup));
    EXPECT_FALSE(target.text().contains("**"));
    // The position is looked up in the rendered text, where the asterisks are gone and the offsets
    // differ from the source.
    const qsizetype strong = target.text().indexOf("strong");
    ASSERT_GE(strong, 0);
    const auto font = target.editor->textStorage()->attributeAtIndex(plat::FontAttribute, strong).toObject<plat::Font>();
    EXPECT_TRUE(font && Exs::isBold(*font));
    const QStringList links = target.uuidsOf(ZQAttr::FilterLink);
    ASSERT_EQ(links.size(), 1);
    // The lookup uses the target's context: the storage must belong to the page that was pasted
    // into, not to the source.
    const auto link = target.context().getAttachedStorage(links[0], ZQAttr::FilterLink);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->attachedLink()->linkUrl(), "http://example.test/b");
}

TEST(Pasteboard, BrowserHtmlKeepsHeadingsListsLinksAndEmphasis)
{
    const QString html = QStringLiteral(
        "<meta charset='utf-8'><html><head><style>p{color:red}</style></head><body><!--StartFragment-->"
        "<h2 style=\"margin:0\">Trip &amp; notes</h2>\n<p>Some <strong>bold</strong> and <em>slanted</em> text "
        "with a <a href=\"https://example.test/x?a=1&amp;b=2\">link</a>.</p>\n"
        "<ul>\n  <li>first</li>\n  <li>second\n    <ol><li>inner</li></ol></li>\n</ul>"
        "<p>Use <code>make -j2</code> now.</p><!--EndFragment--></body></html>");
    QMimeData data;
    data.setHtml(html);
    // The plain text has no heading mark, asterisks or address, so the checks below can pass only
    // if the HTML was converted.
    data.setText(QStringLiteral("Trip & notes Some bold and slanted text"));

    RichPage rich;
    rich.show(QString());
    ASSERT_TRUE(rich.paste(data));
    MarkupPage markup;
    markup.show(QString());
    ASSERT_TRUE(markup.paste(data));
    // The rich page is turned back into markup, so one set of checks covers both editors.
    for (const QString& page : {rich.markup(), markup.text()}) {
        SCOPED_TRACE(page.toStdString());
        EXPECT_TRUE(page.contains("## Trip & notes"));
        EXPECT_TRUE(page.contains("**bold**"));
        EXPECT_TRUE(page.contains("*slanted*"));
        EXPECT_TRUE(page.contains("[link](https://example.test/x?a=1&b=2)"));
        EXPECT_TRUE(page.contains("- first"));
        // Only the item itself is looked for. The exact indent of nested lists is compared in the
        // reader's own cases.
        EXPECT_TRUE(page.contains("1. inner"));
        EXPECT_TRUE(page.contains("`make -j2`"));
        // The contents of the style element must be dropped and not pasted as text.
        EXPECT_FALSE(page.contains("color:red"));
    }
    // The rich page's link has a storage of its own in the page, with its address.
    const QStringList links = rich.uuidsOf(ZQAttr::FilterLink);
    ASSERT_EQ(links.size(), 1);
    const auto link = rich.context().getAttachedStorage(links[0], ZQAttr::FilterLink);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->attachedLink()->linkUrl(), "https://example.test/x?a=1&b=2");
}

TEST(Pasteboard, HtmlReaderCases)
{
    struct Case {
        const char* html;
        const char* markdown;
    };
    // Each row is compared whole, blank lines included. Spaces inside a bold element move outside
    // the asterisks, since Markdown does not read "** bold **" as emphasis: "x <b> bold </b>y"
    // gives "x **bold** y". Characters that Markdown would read as markup get a backslash. A code
    // block containing three backticks gets a fence of four, so its text cannot end it. A list
    // with start 3 numbers its items 3 and 4. Unclosed tags end with the input, and empty input
    // gives an empty string.
    const Case cases[] = {
        {"<h1>T</h1><p>a</p><p>b</p>", "# T\n\na\n\nb"},
        {"<p>x <b> bold </b>y</p>", "x **bold** y"},
        {"<p><i></i>empty</p>", "empty"},
        {"<p>1 * 2 _ [x]</p>", "1 \\* 2 \\_ \\[x\\]"},
        {"<ul><li>a<ul><li>b</li></ul></li><li>c</li></ul>", "- a\n  - b\n- c"},
        {"<ul>\n <li>a\n  <ol><li>b</li></ol></li></ul>", "- a\n  1. b"},
        {"<ol start=\"3\"><li>a</li><li>b</li></ol>", "3. a\n4. b"},
        {"<blockquote><p>q1</p><p>q2</p></blockquote>", "> q1\n>\n> q2"},
        {"<pre><code>int a;  \n  b &lt; c;\n</code></pre>", "```\nint a;  \n  b < c;\n```"},
        {"<blockquote><pre>x ``` y</pre></blockquote>", "> ````\n> x ``` y\n> ````"},
        {"<p>a<br>b</p>", "a\nb"},
        {"<a href=\"javascript:alert(1)\">x</a>", "x"},
        {"<a href=\"http://e.test/a b\">x</a>", "[x](http://e.test/a%20b)"},
        {"<img src=\"http://e.test/p.png\" alt=\"pic\">", "![pic](http://e.test/p.png)"},
        {"<img src=\"data:image/png;base64,AAAA\">", ""},
        {"<script>var a = '<b>';</script>text", "text"},
        {"<b style=\"font-weight:normal;\" id=\"docs-internal\"><p>plain</p></b>", "plain"},
        {"<p>unclosed <em>emphasis", "unclosed *emphasis*"},
        {"<<<<", "\\<\\<\\<\\<"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZQHTMLMarkdownReader::markdownFromHTML(QString::fromUtf8(c.html)), QString::fromUtf8(c.markdown))
            << c.html;
}

TEST(Pasteboard, DataUnderOurTypesThatIsNotOursFallsBackToItsPlainText)
{
    RichPage source;
    source.show(NotePage);
    source.selectAll();
    const QByteArray valid = source.copied()->data(ZQPasteboardArchive::richType());
    // An empty archive would turn the half-length sample below into just another empty one.
    ASSERT_FALSE(valid.isEmpty());

    // A footnote storage without its body.
    auto hollow = ZQAttachedStorage::create();
    hollow->setUuid("U1");
    hollow->setOwner(ZQAttr::MacroFootnote);
    // A text where a storage belongs.
    plat::ValueMap wrongKind;
    // Both expected keys are present, so the value's kind is the only thing wrong with this
    // archive.
    wrongKind.emplace(ZQPasteboardArchive::mainStorageKey(), plat::Value(QStringLiteral("text")));
    wrongKind.emplace(ZQPasteboardArchive::attachedStorageKey(), plat::Value(plat::ValueMap()));

    // Five ways to be wrong: no archive at all, a real one cut in half, a footnote without a body,
    // a storage filed under a key that is not its UUID, and a text in place of the storage.
    const QByteArray malformed[] = {
        QByteArray("not an archive at all"),
        valid.left(valid.size() / 2),
        ZQPasteboardArchive::archive(plat::AttributedString("x"), {{"U1", hollow}}),
        ZQPasteboardArchive::archive(plat::AttributedString("x"), {{"other-key", [] {
            // The link is complete with owner and link object, so the mismatch between "other-key"
            // and "U2" is all that is wrong.
            auto s = ZQAttachedStorage::create();
            s->setUuid("U2");
            s->setOwner(ZQAttr::FilterLink);
            s->setAttachedLink(ZQAttachedLinkObject::create());
            return s;
        }()}}),
        plat::KeyedArchiver::archivedData(plat::Value(std::move(wrongKind))),
    };
    for (const QByteArray& bytes : malformed) {
        // Both types are tried on both editors, because each editor also reads the other's type in
        // order to convert it.
        for (const QString& type : {ZQPasteboardArchive::richType(), ZQPasteboardArchive::markupType()}) {
            // New pages for each combination, so the text must equal the fallback exactly, with
            // nothing left from an earlier round.
            RichPage rich;
            rich.show(QString());
            MarkupPage markup;
            markup.show(QString());
            QMimeData data;
            data.setData(type, bytes);
            data.setText(QStringLiteral("fallback"));
            // Counted before the paste, so a refused archive that still left storages in the page
            // would show.
            const auto storagesBefore = rich.context().getAllAttachedStorages().size();
            EXPECT_TRUE(rich.paste(data));
            EXPECT_EQ(rich.text(), "fallback");
            EXPECT_EQ(rich.context().getAllAttachedStorages().size(), storagesBefore);
            EXPECT_TRUE(markup.paste(data));
            EXPECT_EQ(markup.text(), "fallback");
        }
    }
    // Without plain text nothing is pasted.
    RichPage rich;
    rich.show(QString());
    QMimeData bare;
    bare.setData(ZQPasteboardArchive::richType(), malformed[0]);
    // With neither a readable archive nor plain text the paste must report failure and leave the
    // page empty.
    EXPECT_FALSE(rich.paste(bare));
    EXPECT_EQ(rich.text(), "");
}

TEST(Pasteboard, ArchiveDecoderFuzzedNeverHalfDecodes)
{
    RichPage source;
    // Lists and a code block add more kinds of styling to the archive than the note page has.
    source.show(NotePage + QStringLiteral("\n- a list\n- of items\n\n```\ncode\n```\n"));
    source.selectAll();
    const QByteArray valid = source.copied()->data(ZQPasteboardArchive::richType());
    ASSERT_FALSE(valid.isEmpty());

    // Tells whether the bytes decoded and checks the promise for either outcome: a refusal leaves
    // both outputs as they were, a success gives only complete storages.
    const auto check = [](const QByteArray& bytes) {
        // A recognisable starting text, so a decoder that writes its output before it fails is
        // noticed.
        plat::AttributedString text("untouched");
        ZQPasteboardArchive::Storages storages;
        if (!ZQPasteboardArchive::unarchive(bytes, text, storages)) {
            EXPECT_EQ(text.string(), "untouched");
            EXPECT_TRUE(storages.isEmpty());
            return false;
        }
        // Every decoded storage must be filed under its own UUID and carry the content its owner
        // calls for: a text for a footnote, a link object for a link, an attached object for an
        // image.
        for (auto it = storages.begin(); it != storages.end(); ++it) {
            EXPECT_EQ(it.value()->uuid(), it.key());
            const QString owner = it.value()->owner();
            EXPECT_TRUE((owner == ZQAttr::MacroFootnote && it.value()->attachedText())
                        || (owner == ZQAttr::FilterLink && it.value()->attachedLink())
                        || (owner == ZQAttr::MacroImage && it.value()->attachedObject()));
        }
        return true;
    };
    // If the unaltered archive did not decode, the refusals below would prove nothing.
    ASSERT_TRUE(check(valid));
    // Each shorter length is tried, from no bytes to all but the last, and none may decode.
    for (qsizetype length = 0; length < valid.size(); ++length)
        EXPECT_FALSE(check(valid.left(length))) << length;

    // The seed is fixed and the standard defines this generator's sequence, so a failing round
    // comes back on the next run.
    std::mt19937 random(27);
    int decoded = 0;
    for (int round = 0; round < 1500; ++round) {
        QByteArray bytes = valid;
        // The remainder is 0 to 3, so 1 to 4 bytes are written. A byte may be hit twice or get its
        // old value back.
        const int flips = 1 + int(random() % 4);
        for (int i = 0; i < flips; ++i)
            bytes[int(random() % bytes.size())] = char(random() % 256);
        // An altered archive may still decode, so the result is only counted. The checks inside
        // apply either way.
        decoded += check(bytes) ? 1 : 0;
    }
    // Pure noise of 0 to 199 bytes, the empty array included.
    for (int round = 0; round < 300; ++round) {
        QByteArray bytes(int(random() % 200), Qt::Uninitialized);
        for (char& byte : bytes)
            byte = char(random() % 256);
        check(bytes);
    }
    // What decodes is pasted whole or refused, never a crash.
    RichPage target;
    // A generator of its own keeps this loop's input independent of how many numbers the loops
    // above have drawn.
    std::mt19937 again(27);
    for (int round = 0; round < 100; ++round) {
        QByteArray bytes = valid;
        bytes[int(again() % bytes.size())] = char(again() % 256);
        QMimeData data;
        data.setData(ZQPasteboardArchive::richType(), bytes);
        target.show(QString());
        // The answer is ignored because both outcomes are allowed. There is no plain text to fall
        // back on, so a refused archive pastes nothing.
        target.paste(data);
    }
    SUCCEED() << decoded << " altered archives decoded";
}

TEST(Pasteboard, PicturesFromOtherProgramsBecomePageImagesWithTheirOwnBytes)
{
    const QByteArray png = pngBytes();
    const QByteArray jpeg = jpegBytes();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The space in the name has to survive the trip through a URL, since the original name is
    // compared below.
    const QString file = folder.filePath("holiday photo.png");
    {
        // The block closes the file at its end, so the bytes are on disk before they are read
        // back.
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(pngBytes(QSize(5, 7)));
    }
    QFile in(file);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray fileBytes = in.readAll();

    // An empty originalName means the name is not checked, as raw picture data brings none. The
    // fill functions capture the test's locals by reference and must run while those exist.
    struct Case {
        const char* name;
        std::function<void(QMimeData&)> fill;
        QByteArray bytes;
        QString originalName;
    };
    const Case cases[] = {
        {"png", [&](QMimeData& d) { d.setData("image/png", png); }, png, QString()},
        {"jpeg", [&](QMimeData& d) { d.setData("image/jpeg", jpeg); }, jpeg, QString()},
        {"file url", [&](QMimeData& d) {
             // The second address is a text file that is never created, so exactly one image may
             // come from the list. The plain text is set too, and the picture must win over it.
             d.setUrls({QUrl::fromLocalFile(file), QUrl::fromLocalFile(folder.filePath("notes.txt"))});
             d.setText(file);
         },
         fileBytes, QStringLiteral("holiday photo.png")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QMimeData data;
        c.fill(data);
        RichPage rich;
        rich.show(QStringLiteral("Before\n"));
        rich.caretAtEnd();
        ASSERT_TRUE(rich.paste(data));
        const QStringList uuids = rich.uuidsOf(ZQAttr::MacroImage);
        ASSERT_EQ(uuids.size(), 1);
        const auto storage = rich.context().getAttachedStorage(uuids[0], ZQAttr::MacroImage);
        ASSERT_TRUE(storage);
        const auto image = storage->attachedObject();
        ASSERT_TRUE(image && image->originalImage());
        EXPECT_EQ(image->originalImage()->sourceData(), c.bytes);
        // The original size has to match the pixels of the decoded picture, for instance 5 by 7
        // for the file.
        EXPECT_EQ(image->originalSize(), QSizeF(image->originalImage()->qimage().size()));
        if (!c.originalName.isEmpty()) {
            EXPECT_EQ(image->originalFileName(), c.originalName);
        }
        // The markup names the picture by the file name the page uses for it, which is not
        // compared with the original name.
        EXPECT_TRUE(rich.markup().contains("![](" + image->imageFileName() + ")")) << rich.markup().toStdString();

        MarkupPage markup;
        markup.show(QString());
        ASSERT_TRUE(markup.paste(data));
        EXPECT_TRUE(markup.text().startsWith("![](")) << markup.text().toStdString();
        const auto stored = imageStorages(markup.context());
        ASSERT_EQ(stored.size(), 1);
        EXPECT_EQ(stored[0]->attachedObject()->originalImage()->sourceData(), c.bytes);
    }

    // A picture whose body is broken is no image; its text is pasted instead.
    QByteArray broken = png.left(40) + QByteArray(60, '\x7f');
    QMimeData data;
    // The first 40 bytes hold the 8-byte PNG signature and the 25-byte header chunk, 33 in all.
    // The data thus starts as a proper PNG and fails only when the picture itself is decoded.
    data.setData("image/png", broken);
    data.setText("caption");
    RichPage rich;
    rich.show(QString());
    EXPECT_TRUE(rich.paste(data));
    EXPECT_EQ(rich.text(), "caption");
    // The failed picture must not leave an image storage behind in the page.
    EXPECT_TRUE(imageStorages(rich.context()).empty());
    // A file list without pictures is its text.
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(folder.filePath("notes.txt"))});
    files.setText("notes.txt");
    // Data without any format is already turned down by the question the editor answers before a
    // paste.
    EXPECT_FALSE(rich.editor->canReadMimeData(QMimeData()));
    RichPage other;
    other.show(QString());
    EXPECT_TRUE(other.paste(files));
    EXPECT_EQ(other.text(), "notes.txt");
}

TEST(Pasteboard, CopyAsHtmlAndPlainPasteSetAndResetTheMode)
{
    RichPage page;
    page.show(QStringLiteral("a **word** here\n"));
    page.selectAll();
    auto data = std::make_unique<QMimeData>();
    // Set by hand, because copied() would put the normal mode back.
    page.editor->copyPasteMode = ZQAbstractEditor::CopyHTML;
    ASSERT_TRUE(page.editor->writeSelectionToMimeData(*data));
    EXPECT_TRUE(data->text().contains("<strong>word</strong>")) << data->text().toStdString();
    // The plain text is the HTML source, and the HTML form holds that source escaped. A program
    // that pastes HTML thus shows the tags as text instead of a bold word.
    EXPECT_TRUE(data->html().contains("&lt;strong&gt;word&lt;/strong&gt;"));
    EXPECT_TRUE(data->data("text/rtf").contains("strong"));

    // Plain-text paste of HTML inserts the plain string; the next paste converts again.
    QMimeData html;
    html.setHtml("<p><b>loud</b></p>");
    html.setText("loud");
    RichPage target;
    target.show(QString());
    target.editor->copyPasteMode = ZQAbstractEditor::PastePlainText;
    // The editor is called directly, because paste() would replace the plain-text mode with the
    // normal one.
    ASSERT_TRUE(target.editor->readSelectionFromMimeData(html));
    // Reading resets the mode itself. Otherwise the second paste, which sets no mode, would come
    // out plain as well.
    EXPECT_EQ(target.editor->copyPasteMode, ZQAbstractEditor::PasteNormal);
    const qsizetype plain = target.text().indexOf("loud");
    ASSERT_GE(plain, 0);
    auto font = target.editor->textStorage()->attributeAtIndex(plat::FontAttribute, plain).toObject<plat::Font>();
    EXPECT_FALSE(font && Exs::isBold(*font));
    target.caretAtEnd();
    ASSERT_TRUE(target.editor->readSelectionFromMimeData(html));
    // The search starts 4 characters on, the length of "loud", so it finds the second paste and
    // not the first.
    const qsizetype converted = target.text().indexOf("loud", plain + 4);
    ASSERT_GT(converted, plain);
    font = target.editor->textStorage()->attributeAtIndex(plat::FontAttribute, converted).toObject<plat::Font>();
    EXPECT_TRUE(font && Exs::isBold(*font));
}

TEST(Pasteboard, BlockEditorTakesThePlainTextAndTheClipboardCarriesOurTypes)
{
    RichPage page;
    page.show(QStringLiteral("Some **strong** text\n"));
    page.selectAll();
    // This test goes through the application's clipboard instead of a data object of its own, so
    // the editors' real copy and paste commands run.
    page.editor->copy(0);
    EXPECT_EQ(page.editor->copyPasteMode, ZQAbstractEditor::CopyNormal);
    // The clipboard owns this object, so the pointer is good only while its contents stay. Nothing
    // is copied again before the last use.
    const QMimeData* clip = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(clip);
    ASSERT_TRUE(clip->hasFormat(ZQPasteboardArchive::richType()));

    RichPage target;
    target.show(QString());
    target.editor->paste(0);
    // Trimmed because only the words and their emphasis matter here, not the line ends around
    // them.
    EXPECT_EQ(target.markup().trimmed(), "Some **strong** text");

    Page<ZQEditor> block(ZQEditorType::Block);
    block.editor->setEditorType(storedValue(ZQEditorType::Block));
    block.show(QString());
    block.editor->paste(0);
    // The rich type is still on the clipboard, yet the block editor must take the plain text
    // exactly as it stands there.
    EXPECT_EQ(block.text(), clip->text());
    // No block styles may come along with the pasted text either.
    EXPECT_TRUE(block.uuidsOf(ZQAttr::TextBlock).isEmpty());
}

} // namespace pastetest
