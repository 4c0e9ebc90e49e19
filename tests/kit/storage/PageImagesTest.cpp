// The render engine's work on a page's images: finding them, replacing one
// in an editor, and the files of an export.

#include "PageFixtures.h"

#include "kit/model/ZSTextAttachment.h"
#include "kit/model/ZSUtils.h"
#include "kit/model/ZQLinkRef.h"
#include "kit/model/ZQRenderUtil.h"
#include "platform/foundation/UndoManager.h"
#include "platform/text/Attributes.h"
#include "platform/text/TextView.h"

#include "support/QStringPrinting.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace pages;

namespace {

// Keeps the order of the references, so a comparison also checks the order in which images were
// found.
QStringList linksOf(const std::vector<std::shared_ptr<ZQLinkRef>>& refs)
{
    QStringList links;
    for (const auto& ref : refs)
        links << ref->link();
    return links;
}

// The storage is created inside the given context and stays there, so callers that only want the
// image exported can ignore the result. Pass withImage as false to set another original image
// afterwards.
std::shared_ptr<ZQAttachedStorage> imageStorage(ZQRenderContext& context, const QString& fileName, bool withImage)
{
    auto storage = context.createAttachedStroage(QStringLiteral("ZQMacroImage"), ZSUtils::uuid());
    const auto payload = storage->attachedObject();
    payload->setUrl(QString());
    payload->setOriginalFileName(fileName);
    payload->setImageFileName(fileName);
    // The label becomes the alternative text when the image is written as markup, as in
    // ![new](new.png).
    payload->setImageLabel(QStringLiteral("new"));
    if (withImage)
        payload->setOriginalImage(Exs::loadImageFromData(encodedImage("png")));
    return storage;
}

// Lists files, folders and hidden entries sorted by name, so expected lists must be written in
// that order.
QStringList entriesOf(const QString& folder)
{
    QStringList found;
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name))
        found << info.fileName();
    return found;
}

} // namespace

// Parses one text that mixes real images with image syntax inside code, then loads the same text's
// images from a folder.
TEST(PageImages, ImagesAreFoundInTextOrderButNotInCode)
{
    installedSettings();
    ZQRender render;
    // The fenced block and the block indented by four spaces must be skipped, and three.png after
    // them shows that the search goes on behind code.
    const QString markup = QStringLiteral(
        "Two ![a](one.png) and ![b](two.png \"t\").\n\n"
        "```\n![c](code.png)\n```\n\n"
        "    ![d](indented.png)\n\n"
        "Later ![e](three.png)\n");
    EXPECT_EQ(linksOf(render.parseImageFiles(plat::AttributedString(markup))),
              (QStringList{QStringLiteral("one.png"), QStringLiteral("two.png"), QStringLiteral("three.png")}));
    // Image syntax inside an inline code span does not count either.
    EXPECT_TRUE(render.parseImageFiles(plat::AttributedString(QStringLiteral("`![x](y.png)`\n"))).empty());

    // One new storage per image found, each loaded from the folder when the file is there.
    QTemporaryDir dir;
    // Of the three images found only one.png exists in the folder: storage 0 gets its picture,
    // while storage 2 is still created but has none.
    writeFile(dir.filePath(QStringLiteral("one.png")), encodedImage("png"));
    const auto storages = ZQRender::loadExternalImages(plat::AttributedString(markup), dir.path(), QString(), render);
    ASSERT_EQ(storages.size(), 3u);
    EXPECT_EQ(storages[0]->owner(), QStringLiteral("ZQMacroImage"));
    EXPECT_TRUE(storages[0]->attachedObject()->originalImage());
    // The title comes from the quoted part of the markup, so it is there although two.png is not
    // in the folder.
    EXPECT_EQ(storages[1]->attachedObject()->imageTitle(), QStringLiteral("t"));
    EXPECT_FALSE(storages[2]->attachedObject()->originalImage());
    EXPECT_NE(storages[0]->uuid(), storages[1]->uuid());
}

// Replaces the same image in both kinds of editor, undoes it, and then tries a storage without a
// file name.
TEST(PageImages, UpdateImageIsOneUndoStepInEitherEditor)
{
    installedSettings();
    // Type 3 keeps the image as markup text, type 1 shows it as an attachment character.
    for (const quint64 editorType : {quint64(3), quint64(1)}) {
        ZQRender render;
        plat::TextView view;
        view.setEditorType(editorType);
        view.setUndoManager(std::make_shared<plat::UndoManager>());
        const QString before = QStringLiteral("see ![old](old.png) end");
        // The starting text goes straight into the text storage and leaves no undo step, which the
        // canUndo check after the single undo relies on.
        view.textStorage()->replaceCharacters(plat::Range(0, 0), before);
        const auto storage = imageStorage(*render.renderContext(), QStringLiteral("new.png"), true);
        // The range covers exactly ![old](old.png): it starts after the four characters of "see "
        // and is 6 + 9 = 15 long.
        const plat::Range image(4, 15);
        render.updateImageContent(storage, view, image);
        if (editorType == 3) {
            EXPECT_EQ(view.string(), QStringLiteral("see ![new](new.png) end"));
        } else {
            // The 15 characters of markup shrink to one object replacement character at index 4,
            // which carries the attachment.
            EXPECT_EQ(view.string(), QStringLiteral("see ") + QChar(0xFFFC) + QStringLiteral(" end"));
            EXPECT_TRUE(view.textStorage()->attributeAtIndex(plat::AttachmentAttribute, 4).toObject<ZSTextAttachment>());
            // The cursor lands just behind the new attachment, at 4 + 1.
            EXPECT_EQ(view.selectedRange(), plat::Range(5, 0));
        }
        ASSERT_TRUE(view.undoManager()->canUndo());
        EXPECT_EQ(view.undoManager()->undoActionName(), QStringLiteral("Update Image"));
        view.undoManager()->undo();
        EXPECT_EQ(view.string(), before);
        // One undo brought back the old text and nothing is left to undo, so the whole replacement
        // was a single step.
        EXPECT_FALSE(view.undoManager()->canUndo());

        // An image without a path changes nothing.
        const auto nameless = imageStorage(*render.renderContext(), QString(), true);
        // The undo has restored the starting text, so the same range is still valid here.
        render.updateImageContent(nameless, view, image);
        EXPECT_EQ(view.string(), before);
    }
}

// Loads a rich page's images again from a folder and redraws the text from the resulting table,
// once with the right key and once without it.
TEST(PageImages, ReloadedImagesAreDrawnAgainOrAsPlaceholders)
{
    installedSettings();
    QTemporaryDir dir;
    // The file on disk is 20x10 while the page was built with a 64x48 picture of the same name, so
    // the size tells which of them was loaded.
    writeFile(dir.filePath(QStringLiteral("pic.png")), encodedImage("png", 20, 10));
    auto doc = richPage(encodedImage("png"), QStringLiteral("pic.png"), false);
    plat::MutableAttributedString rich(*doc->richTextStorage());
    const auto table = doc->markupRender()->refreshRenderContextImages(rich, dir.path(), QString());
    // The table maps a storage's UUID to its payload, in the form updateImageRichContent takes.
    ASSERT_EQ(table.size(), 1);
    EXPECT_EQ(table.begin().value()->originalImage()->size(), QSizeF(20, 10));
    doc->markupRender()->updateImageRichContent(rich, table);
    EXPECT_TRUE(rich.string().contains(QChar(0xFFFC)));
    // A UUID the table lacks gets the placeholder.
    doc->markupRender()->updateImageRichContent(rich, {{QStringLiteral("other"), table.begin().value()}});
    // The text had just been drawn with the real image, so this also shows that a drawn image
    // gives way to the placeholder.
    EXPECT_TRUE(rich.string().contains(QStringLiteral("{IMG}")));
}

// Runs the same export first as a check and then for real, with one of its two files already in
// the folder.
TEST(PageImages, CheckOnlyExportReportsExistingFilesAndWritesNothing)
{
    installedSettings();
    ZQRender render;
    // The storages stay in the render's context, and the export takes its files from there: the
    // markup passed below names no image at all.
    imageStorage(*render.renderContext(), QStringLiteral("a.png"), true);
    imageStorage(*render.renderContext(), QStringLiteral("b.png"), true);
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("a.png")), "existing");
    const plat::AttributedString markup(QStringLiteral("text"));
    QStringList conflicts;
    // The fifth argument asks for the check only. The result is true because there are files to
    // export, and conflicts receives just a.png, since b.png is not in the folder yet.
    EXPECT_TRUE(render.exportFilesFromMarkdown(markup, conflicts, 1, dir.path(), true, false));
    EXPECT_EQ(conflicts, QStringList{dir.filePath(QStringLiteral("a.png"))});
    EXPECT_EQ(entriesOf(dir.path()), QStringList{QStringLiteral("a.png")});
    EXPECT_EQ(readFile(dir.filePath(QStringLiteral("a.png"))), QByteArray("existing"));

    // Nothing to propose: NO.
    ZQRender empty;
    conflicts.clear();
    // A render whose context has no images returns false.
    EXPECT_FALSE(empty.exportFilesFromMarkdown(markup, conflicts, 1, dir.path(), true, false));

    // Writing puts both files in the folder.
    EXPECT_TRUE(render.exportFilesFromMarkdown(markup, conflicts, 1, dir.path(), false, false));
    EXPECT_EQ(entriesOf(dir.path()), (QStringList{QStringLiteral("a.png"), QStringLiteral("b.png")}));
    // The old content was the word "existing", which is no picture, so loading one here proves
    // that the file was replaced.
    EXPECT_TRUE(Exs::loadImageFromData(readFile(dir.filePath(QStringLiteral("a.png")))));
}

// Tries file names that lead out of the export folder by a link, by parent steps, by an absolute
// path or by a backslash, and looks for files that should not be there.
TEST(PageImages, ExportNeverWritesOutsideItsFolder)
{
    installedSettings();
    // The export folder lies one level below the root, so ../escape.png and sub/../../escape.png
    // would both land in the root, where the entry list shows them.
    QTemporaryDir root;
    const QString exportDir = root.filePath(QStringLiteral("export"));
    const QString outside = root.filePath(QStringLiteral("outside"));
    QDir().mkpath(exportDir);
    QDir().mkpath(outside);
    // A folder inside the export folder that leads out of it.
    ASSERT_TRUE(QFile::link(outside, exportDir + QStringLiteral("/linked")));
    // A file name that is a link to a file outside.
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/target.png"), exportDir + QStringLiteral("/link.png")));
    for (const QString& name : {QStringLiteral("link.png"), QStringLiteral("../escape.png"), QStringLiteral("/tmp/abs.png"),
                                QStringLiteral("sub/../../escape.png"), QStringLiteral("linked/escape.png"),
                                QStringLiteral("..\\escape.png")}) {
        // A new render for each name keeps the images of earlier rounds out of this export.
        ZQRender render;
        imageStorage(*render.renderContext(), name, true);
        QStringList conflicts;
        // The result is not checked on purpose of the case: what counts here is where files
        // appear, not what the export reports.
        render.exportFilesFromMarkdown(plat::AttributedString(QStringLiteral("x")), conflicts, 1, exportDir, false, false);
        EXPECT_EQ(entriesOf(root.path()), (QStringList{QStringLiteral("export"), QStringLiteral("outside")})) << name.toStdString();
        // The target of link.png does not exist beforehand, so writing through that link would
        // create target.png here, and writing through the linked folder would create escape.png.
        EXPECT_TRUE(entriesOf(outside).isEmpty()) << name.toStdString();
        EXPECT_FALSE(QFile::exists(QStringLiteral("/tmp/abs.png")));
    }
}

// Exports one PNG and one JPEG original and compares the bytes that reach the folder.
TEST(PageImages, ExportedPngIsWrittenAsItsOwnBytes)
{
    installedSettings();
    ZQRender render;
    // Stored uncompressed: encoding the pixels again would give other bytes.
    QImage picture(12, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "png", 100));
    // Guards the comparison below: if encoding the pixels again gave the same bytes, the test
    // could not tell a copy from a new encoding.
    ASSERT_NE(Exs::loadImageFromData(png)->encoded("png"), png);
    // The helper is told to set no image, so that this one, loaded from the prepared bytes, is the
    // storage's original.
    imageStorage(*render.renderContext(), QStringLiteral("a.png"), false)
        ->attachedObject()
        ->setOriginalImage(Exs::loadImageFromData(png));
    // Read from another type without metadata: still written as PNG.
    imageStorage(*render.renderContext(), QStringLiteral("b.jpg"), false)
        ->attachedObject()
        ->setOriginalImage(Exs::loadImageFromData(encodedImage("jpeg")));
    QTemporaryDir dir;
    QStringList conflicts;
    ASSERT_TRUE(render.exportFilesFromMarkdown(plat::AttributedString(QStringLiteral("x")), conflicts, 1, dir.path(), false, false));
    EXPECT_EQ(readFile(dir.filePath(QStringLiteral("a.png"))), png);
    // The file keeps its name b.jpg although its content starts with the PNG signature.
    EXPECT_TRUE(readFile(dir.filePath(QStringLiteral("b.jpg"))).startsWith("\x89PNG"));
}
