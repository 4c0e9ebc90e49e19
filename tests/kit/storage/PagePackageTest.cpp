// Pages written as packages and read back.

#include "PageFixtures.h"

#include "kit/model/ZSTextAttachment.h"
#include "kit/model/ZQAttributeNames.h"
#include "kit/render/ZQMarkupHelper.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/text/Attributes.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace pages;

namespace {


// Follows the map's own order, so the expected lists below are written in key order.
QStringList keysOf(const plat::ValueMap& map)
{
    QStringList keys;
    for (const auto& [key, value] : map)
        keys << key;
    return keys;
}

// The first attachment of the text, with its position.
std::shared_ptr<ZSTextAttachment> firstAttachment(const plat::AttributedString& text, qsizetype* at = nullptr)
{
    // Looks at the attribute of each position in turn and stops at the first attachment. Without
    // one the result is null and the caller's position stays as it was.
    for (qsizetype i = 0; i < text.length(); ++i) {
        if (auto attachment = text.attributeAtIndex(plat::AttachmentAttribute, i).toObject<ZSTextAttachment>()) {
            if (at)
                *at = i;
            return attachment;
        }
    }
    return nullptr;
}

} // namespace

// Saves a Markdown page, checks the two files and the description's fields, and reopens it.
TEST(PagePackage, AMarkdownPageIsItsMarkupAndADescription)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.mkqrv"));
    auto doc = markdownPage(QStringLiteral("# Title\n\nSome *text*.\n"));
    doc->setSelectionRange(plat::Range(2, 3));
    ASSERT_TRUE(doc->saveToURL(QUrl::fromLocalFile(path), Type));
    const auto files = packageFiles(path);
    // The markup and its description are the whole package: a Markdown page gets no rich member.
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files.at(QStringLiteral("main.md")), QByteArray("# Title\n\nSome *text*.\n"));
    const plat::ValueMap json = jsonOf(path);
    // Compares the complete key list, so a new or dropped field fails here. A page without images
    // has no zqMainStorageImages entry.
    EXPECT_EQ(keysOf(json), (QStringList{QStringLiteral("zqAttachedStorageVersion"), QStringLiteral("zqMainStorageSel"),
                                         QStringLiteral("zqMainStorageType"), QStringLiteral("zqStorageThemeName"),
                                         QStringLiteral("zqStorageThemeVersion")}));
    EXPECT_EQ(json.at(QStringLiteral("zqMainStorageType")).toString(), QStringLiteral("Markdown"));
    // A selection is stored as text in the form {location, length}.
    EXPECT_EQ(json.at(QStringLiteral("zqMainStorageSel")).toString(), QStringLiteral("{2, 3}"));
    EXPECT_EQ(json.at(QStringLiteral("zqAttachedStorageVersion")).toInteger(), 20141102);
    // The description is written on a single line.
    EXPECT_FALSE(files.at(QStringLiteral("main.json")).contains('\n'));

    const auto back = opened(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->storageType(), 0);
    EXPECT_EQ(back->markupTextStorage()->string(), QStringLiteral("# Title\n\nSome *text*.\n"));
    EXPECT_EQ(back->selectionRange(), plat::Range(2, 3));
}

// Follows one rich page through its files, its description, its archive and a reopened copy, and
// ends with repeated saves that must change nothing.
TEST(PagePackage, ARichPageKeepsItsImageFootnoteLinkAndSelection)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.mkqrv"));
    const QByteArray png = encodedImage("png");
    auto doc = richPage(png, QStringLiteral("pic.png"));
    // The UUID is made anew for each page and is part of the image file names, so it is read
    // before the names are compared.
    const QString uuid = onlyImage(*doc->renderContext())->uuid();
    ASSERT_TRUE(doc->saveToURL(QUrl::fromLocalFile(path), Type));

    const auto files = packageFiles(path);
    QStringList names;
    for (const auto& [name, bytes] : files)
        names << name;
    // The image has two files: the one with m_ before the name is the shown copy, the other the
    // original. The names come sorted from the map, so m_pic.png stands before pic.png.
    EXPECT_EQ(names, (QStringList{QStringLiteral("img_") + uuid + QStringLiteral("m_pic.png"),
                                  QStringLiteral("img_") + uuid + QStringLiteral("pic.png"), QStringLiteral("main.json"),
                                  QStringLiteral("main.md"), QStringLiteral("rich.qrvpage")}));
    // The original is stored as the very bytes the page was given, not as a new encoding.
    EXPECT_EQ(files.at(QStringLiteral("img_") + uuid + QStringLiteral("pic.png")), png);
    // The rich text is also written out as markup, with the image's file name and the footnote in
    // their Markdown form.
    EXPECT_TRUE(files.at(QStringLiteral("main.md")).startsWith("A page with ![a picture](pic.png)"));
    EXPECT_TRUE(files.at(QStringLiteral("main.md")).contains("[^1]: The note."));
    const plat::ValueMap json = jsonOf(path);
    EXPECT_EQ(json.at(QStringLiteral("zqMainStorageType")).toString(), QStringLiteral("zqRich"));
    ASSERT_EQ(json.at(QStringLiteral("zqMainStorageImages")).toList().size(), 1u);
    // The description's image entry carries the UUID that links it to the files and to the storage
    // in the context.
    EXPECT_EQ(json.at(QStringLiteral("zqMainStorageImages")).toList()[0].toMap().at(QStringLiteral("attachedStorageUuid")).toString(), uuid);
    // The rich member holds the footnote and the link, never the image.
    const auto archive = plat::KeyedUnarchiver::unarchiveValue(files.at(QStringLiteral("rich.qrvpage")));
    ASSERT_TRUE(archive && archive->isMap());
    EXPECT_EQ(keysOf(archive->toMap()), (QStringList{QStringLiteral("zqAttachedStorage"), QStringLiteral("zqMainStorage")}));
    QStringList owners;
    for (const plat::Value& record : archive->toMap().at(QStringLiteral("zqAttachedStorage")).toList())
        owners << record.toObject<ZQAttachedStorage>()->owner();
    // Sorted first, so the check does not depend on the order of the records in the archive.
    owners.sort();
    EXPECT_EQ(owners, (QStringList{QStringLiteral("ZQFilterLink"), QStringLiteral("ZQMacroFootnote")}));

    const auto back = opened(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->storageType(), 2);
    EXPECT_EQ(back->selectionRange(), plat::Range(3, 4));
    EXPECT_EQ(back->richTextStorage()->string(), doc->richTextStorage()->string());
    qsizetype at = -1;
    const auto attachment = firstAttachment(*back->richTextStorage(), &at);
    ASSERT_TRUE(attachment);
    ASSERT_TRUE(attachment->fileWrapper());
    // The cell and its image are checked with ASSERT because the next line follows both pointers.
    ASSERT_TRUE(attachment->attachmentCell() && attachment->attachmentCell()->image());
    // 32x24 is half of the 64x48 original, so the attachment shows the resized copy.
    EXPECT_EQ(attachment->attachmentCell()->image()->size(), QSizeF(32, 24));
    const auto record = back->renderContext()->getAttachedStorage(uuid, QStringLiteral("ZQMacroImage"));
    ASSERT_TRUE(record);
    // The original's encoded bytes survive reading, which lets the later save write them again
    // unchanged.
    EXPECT_EQ(record->attachedObject()->originalImage()->sourceData(), png);
    EXPECT_EQ(back->renderContext()->attachedStorageCountFor(QStringLiteral("ZQMacroFootnote")), 1);
    const auto links = back->renderContext()->getAttachedStorageByOwner(QStringLiteral("ZQFilterLink"));
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0]->attachedLink()->linkUrl(), QStringLiteral("https://example.com/x"));

    // Saving again, unchanged or after reopening, writes the very same bytes.
    ASSERT_TRUE(doc->saveToURL(QUrl::fromLocalFile(path), Type));
    EXPECT_EQ(packageFiles(path), files);
    const QString copy = dir.filePath(QStringLiteral("copy.mkqrv"));
    // The reopened page is saved to a new path, so equal files show that reading lost nothing the
    // package needs and that the path leaves no trace in them.
    ASSERT_TRUE(back->saveToURL(QUrl::fromLocalFile(copy), Type));
    EXPECT_EQ(packageFiles(copy), files);
}

// Repeats opening and saving for a lossy JPEG and for a GIF, which Qt can read but not write.
TEST(PagePackage, JpegAndAnimatedGifSurviveTenSavesByteForByte)
{
    const struct {
        QByteArray bytes;
        QString name;
    } cases[] = {{encodedImage("jpeg", 64, 48, 40), QStringLiteral("photo.jpg")},
                 {animatedGif(), QStringLiteral("anim.gif")}};
    for (const auto& c : cases) {
        // Makes sure the bytes load as a picture, since richPage uses the loaded image without
        // checking it.
        ASSERT_TRUE(Exs::loadImageFromData(c.bytes)) << c.name.toStdString();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("p.mkqrv"));
        auto doc = richPage(c.bytes, c.name, false);
        // Without a shown copy the page has one image file, named by img_, the UUID and the file
        // name. The UUID survives the rounds, so the member can be read under this name at the
        // end.
        const QString member = QStringLiteral("/img_") + onlyImage(*doc->renderContext())->uuid() + c.name;
        ASSERT_TRUE(doc->saveToURL(QUrl::fromLocalFile(path), Type));
        for (int i = 0; i < 10; ++i) {
            // Each round starts from what the previous one wrote, so with the first save the
            // package is written eleven times and a change in the bytes would carry on to the
            // check after the loop.
            auto back = opened(path);
            ASSERT_TRUE(back);
            // Marks the page as changed, so each round saves an edited document.
            back->updateChangeCount(plat::Document::ChangeType::Done);
            ASSERT_TRUE(back->saveToURL(QUrl::fromLocalFile(path), Type));
        }
        EXPECT_EQ(readFile(path + member), c.bytes) << c.name.toStdString();
    }
}

// Saves a rich page straight from the renderer, opens it, and compares the text with the helper's
// result, attributes included.
TEST(PagePackage, OpeningGivesCodeBlocksTheCodeFontAsTheMarkupHelperDoes)
{
    // Rendering sets fence lines in the body font, code lines in the code
    // font: opening changes only the stretches in another font, and the text
    // must come out as the helper's whole-block pass makes it.
    installedSettings();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.mkqrv"));
    auto doc = ZSAbstractDocument::create();
    // The text has a fenced block with a language, an indented block and a bare fence at the very
    // end, so the different forms of code block and the end of the text are covered.
    const plat::MutableAttributedString rich = doc->markupRender()->renderMarkupToRich(
        plat::AttributedString(QStringLiteral("Text.\n\n```c\nint a;\n```\n\nMore.\n\n    indented\n\n```\nb\n```\n")), false,
        ZQMarkupType::Markdown);
    doc->richTextStorage()->setAttributedString(rich);
    doc->setStorageType(2);
    ASSERT_TRUE(doc->saveToURL(QUrl::fromLocalFile(path), Type));

    const auto back = opened(path);
    ASSERT_TRUE(back);
    // The expected text starts from the same rendered text that was saved, so the helper's pass is
    // the one difference between them.
    plat::MutableAttributedString expected(rich);
    ZQMarkupHelper().applyFontToCodeBlock(expected, ZQEditorType::Rich);
    ASSERT_NE(plat::AttributedString(expected), plat::AttributedString(rich)) << "the page needs no change; the case tests nothing";
    EXPECT_EQ(plat::AttributedString(*back->richTextStorage()), plat::AttributedString(expected));
}
