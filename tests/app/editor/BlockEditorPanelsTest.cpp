// The link and image panels of the editors' popover: what they show of a
// storage, what they write back into it, and the size fields kept in proportion.

#include "app/editor/ZQImagePanelView.h"
#include "app/editor/ZQLinkPanelView.h"
#include "app/shell/ZQTintButton.h"
#include "kit/foundation/ZQError.h"
#include "kit/model/ZSTextTheme.h"
#include "platform/foundation/Md5.h"
#include "platform/panels/Panels.h"
#include "platform/panels/Workspace.h"
#include "platform/text/Color.h"

#include "support/InstalledSettings.h"

#include <QCheckBox>
#include <QDragEnterEvent>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace {

// One flat colour is enough, since the tests compare sizes and image pointers, not pixels.
plat::ImagePtr solidImage(int width, int height)
{
    QImage pixels(width, height, QImage::Format_ARGB32);
    pixels.fill(QColor(40, 120, 200));
    return plat::Image::fromQImage(pixels);
}

// An image macro's storage as a page holds it: the original and its shown size.
ZQAttachedStoragePtr imageStorage(QSizeF original, QSizeF resize = QSizeF(0, 0))
{
    // An empty original leaves the payload without a picture but still records the size given, so
    // {800, 0} makes a storage with a recorded size and no image. Passing {} gives QSizeF's
    // default, which also counts as empty.
    auto payload = ZQAttachedImageObject::create();
    if (!original.isEmpty())
        payload->setOriginalImage(solidImage(int(original.width()), int(original.height())));
    payload->setOriginalSize(original);
    payload->setResize(resize);
    // The shown image is made only when there is an original to shrink; otherwise the payload has
    // just the original, or nothing.
    if (!resize.isEmpty() && payload->originalImage())
        payload->setImage(solidImage(int(resize.width()), int(resize.height())));
    auto storage = ZQAttachedStorage::create();
    storage->setOwner(QStringLiteral("ZQMacroImage"));
    storage->setAttachedObject(payload);
    return storage;
}

// The type is passed as the bare number the link stores. The tests below rely on 1 for an inline
// link and on 2 to 4 for reference links.
ZQAttachedStoragePtr linkStorage(const QString& url, const QString& title, const QString& label, quint64 type)
{
    auto link = ZQAttachedLinkObject::create();
    link->setLinkUrl(url);
    link->setLinkTitle(title);
    link->setLinkRefLabel(label);
    link->setLinkType(type);
    auto storage = ZQAttachedStorage::create();
    storage->setOwner(QStringLiteral("ZQFilterLink"));
    storage->setAttachedLink(link);
    return storage;
}

// Sends real key presses, so that validators and edit signals act as they do for a user. clear()
// does not count as an edit in Qt, and an empty text only clears the field.
void typeInto(QLineEdit* field, const QString& text)
{
    field->clear();
    QTest::keyClicks(field, text);
}

// Collects the errors presented to the user.
struct PanelErrors {
    QStringList messages;
    // The handler that was in place before, put back by the destructor so that tests do not
    // collect each other's errors.
    ZQError::PresentationHandler previous;
    PanelErrors()
    {
        // The handler captures this, so it must not stay installed beyond the object's life.
        previous = ZQError::setPresentationHandler(
            [this](const ZQErrorValue& error) { messages << error.localizedDescription(); });
    }
    ~PanelErrors() { ZQError::setPresentationHandler(previous); }
};

// Stands in for the editor that owns a link panel and only counts what the panel asks of it and
// tells it.
struct RecordingHost final : ZQBlockEditorHost {
    int removals = 0;
    int edits = 0;
    void linkEditorBlockRemoveLink() override { ++removals; }
    void blockEditorDidEdit() override { ++edits; }
};

// A shown image panel with its sizes linked.
struct ImagePanelStage {
    // Declared before the panel, so the settings exist when the panel is built and are released
    // after it is destroyed.
    std::shared_ptr<ZSSettings> settings = installedSettings();
    ZQImagePanelView panel;
    ImagePanelStage() { panel.show(); }
    void open(const ZQAttachedStoragePtr& storage, bool linked = true)
    {
        // The flag is set on the payload first, because the panel takes the state of its check box
        // from the storage it is given.
        storage->attachedObject()->setResizeAssociated(linked);
        panel.setAttachedStorage(storage);
    }
};

} // namespace

TEST(ImagePanel, LinkedSizesKeepTheEditedImagesProportions)
{
    ImagePanelStage stage;
    auto& panel = stage.panel;
    // An 800 x 600 image just added on the panel.
    stage.open(imageStorage({}));
    // Calls the end of a drop directly, with a picture already decoded; no file is needed at that
    // path.
    panel.dropComplete(QUrl::fromLocalFile("/tmp/photo.png"), solidImage(800, 600));
    // 400 is half of 800, so the height becomes half of 600. Typing that 300 back into the height
    // must return the same 400, which shows that the link works in both directions.
    typeInto(panel.resizeWidth(), "400");
    EXPECT_EQ(panel.resizeHeight()->text(), "300");
    typeInto(panel.resizeHeight(), "300");
    EXPECT_EQ(panel.resizeWidth()->text(), "400");

    // Another image opened after it links by its own original size, 1000 x 250,
    // not by the 800 x 600 added last.
    stage.open(imageStorage({1000, 250}, {500, 125}));
    // 1000 / 250 is 4, so a width of 400 gives 100. With the ratio of the earlier 800 x 600 image
    // it would have given 300.
    EXPECT_DOUBLE_EQ(panel.whRatio(), 4.0);
    typeInto(panel.resizeWidth(), "400");
    EXPECT_EQ(panel.resizeHeight()->text(), "100");

    // Whole sizes link exactly where the rounded ratio would lose a point.
    stage.open(imageStorage({2, 186}));
    // 1 x 186 / 2 is 93 with nothing to round, whereas the ratio 2 / 186 has no exact binary
    // value.
    typeInto(panel.resizeWidth(), "1");
    EXPECT_EQ(panel.resizeHeight()->text(), "93");

    // Unlinked, or with no height to take a ratio from: the other field stays.
    const std::pair<ZQAttachedStoragePtr, bool> unlinked[] = {{imageStorage({800, 600}, {80, 60}), false},
                                                               {imageStorage({}), true}};
    for (const auto& [storage, linked] : unlinked) {
        stage.open(storage, linked);
        // 77 fits neither case: linked to 800 x 600, a width of 400 would have turned it into 300.
        // It is set after opening, since opening fills the fields.
        panel.resizeHeight()->setText("77");
        typeInto(panel.resizeWidth(), "400");
        EXPECT_EQ(panel.resizeHeight()->text(), "77");
    }
    // A recorded size of zero height gives no ratio either, whatever came before.
    panel.setWhRatio(2.0);
    stage.open(imageStorage({800, 0}));
    EXPECT_EQ(panel.whRatio(), 0.0);
}

TEST(ImagePanel, TheSliderSetsAPercentageOfTheOriginalSize)
{
    ImagePanelStage stage;
    auto& panel = stage.panel;
    // Odd sides make the percentages fall between whole points, so the test also shows what
    // happens to the fraction.
    const auto storage = imageStorage({801, 601}, {400, 300});
    storage->attachedObject()->setResizePercentage(0);
    stage.open(storage);
    // A stored 0 shows 50, and showing it changes no size field.
    EXPECT_EQ(panel.resizeSlider()->value(), 50);
    // Half of 801 x 601 also comes to 400 x 300 after truncation, but these are the stored values,
    // and no slider move has happened yet.
    EXPECT_EQ(panel.resizeWidth()->text(), "400");
    EXPECT_TRUE(panel.resizeSlider()->isEnabled());

    // The fraction is dropped: 50% of 801 is 400.5 and gives 400, and 33% of 601 is 198.33 and
    // gives 198. The row for 100 comes first because the slider already stands at 50, and a
    // QSlider given its present value signals no change.
    const std::tuple<int, QString, QString> moves[] = {{100, "801", "601"}, {50, "400", "300"}, {33, "264", "198"}};
    for (const auto& [percent, width, height] : moves) {
        panel.resizeSlider()->setValue(percent);
        EXPECT_EQ(panel.resizeWidth()->text(), width) << percent;
        EXPECT_EQ(panel.resizeHeight()->text(), height) << percent;
    }
    // The image itself is resized only when the panel closes.
    EXPECT_EQ(storage->attachedObject()->image()->size(), QSizeF(400, 300));
    // Reading the storage back is what closing the panel does: it writes the fields into the
    // payload and rescales the picture. The last move was to 33, hence 264 x 198.
    panel.getAttachedStorage();
    EXPECT_EQ(storage->attachedObject()->resize(), QSizeF(264, 198));
    EXPECT_EQ(storage->attachedObject()->image()->size(), QSizeF(264, 198));
    EXPECT_EQ(storage->attachedObject()->resizePercentage(), 33u);

    // The check box turns the slider on and off.
    panel.sizeAssociateLink()->click();
    EXPECT_FALSE(panel.resizeSlider()->isEnabled());
    panel.sizeAssociateLink()->click();
    EXPECT_TRUE(panel.resizeSlider()->isEnabled());
}

TEST(ImagePanel, ClosingWritesTheSizeOnlyWhenBothSidesAreGiven)
{
    ImagePanelStage stage;
    auto& panel = stage.panel;
    // One pair of typed sizes, the shown size expected after closing, and whether the picture must
    // have been replaced by a new one.
    struct Case {
        QString width, height;
        QSizeF resize;
        bool rescaled;
    };
    // A missing or zero side leaves the old size alone, and so does the width of 99999. Typing the
    // present size, 400 x 300, is accepted but makes no new picture; only 200 x 100 does.
    const Case cases[] = {
        {"", "", {400, 300}, false},       {"0", "300", {400, 300}, false}, {"200", "", {400, 300}, false},
        {"400", "300", {400, 300}, false}, {"200", "100", {200, 100}, true}, {"99999", "10", {400, 300}, false},
    };
    for (const Case& c : cases) {
        const auto storage = imageStorage({800, 600}, {400, 300});
        // Kept so that the pointers can be compared later: an equal size alone would not show
        // whether the picture had been made again.
        const plat::ImagePtr shown = storage->attachedObject()->image();
        // Unlinked, so that filling one field cannot change the other and each case stays as
        // written in the table.
        stage.open(storage, false);
        panel.resizeWidth()->setText(c.width);
        panel.resizeHeight()->setText(c.height);
        EXPECT_EQ(panel.getAttachedStorage(), storage);
        const auto payload = storage->attachedObject();
        EXPECT_EQ(payload->resize(), c.resize) << c.width.toStdString() << "x" << c.height.toStdString();
        EXPECT_EQ(payload->image() != shown, c.rescaled) << c.width.toStdString() << "x" << c.height.toStdString();
        // Whatever the case, the recorded size and the size of the picture itself must agree.
        EXPECT_EQ(payload->image()->size(), c.resize);
    }
    // The size fields take digits only.
    typeInto(panel.resizeWidth(), "-5x");
    EXPECT_EQ(panel.resizeWidth()->text(), "5");
}

TEST(ImagePanel, OpensOnTheStorageAndWritesItsFieldsBack)
{
    ImagePanelStage stage;
    auto& panel = stage.panel;
    const auto storage = imageStorage({640, 480});
    auto payload = storage->attachedObject();
    payload->setImageTitle("Harbour");
    payload->setImageLabel("fig-1");
    payload->setOriginalFileName("harbour.jpg");
    payload->setUrl("https://example.org");
    payload->setResizePercentage(75);
    stage.open(storage, false);
    EXPECT_EQ(panel.title()->text(), "Harbour");
    EXPECT_EQ(panel.imageLabel()->text(), "fig-1");
    EXPECT_EQ(panel.imageName()->text(), "harbour.jpg");
    EXPECT_EQ(panel.url()->text(), "https://example.org");
    // No shown size is stored, so the field stays empty instead of offering the original's 640.
    EXPECT_EQ(panel.resizeWidth()->text(), "");
    EXPECT_FALSE(panel.sizeAssociateLink()->isChecked());
    // An unlinked image has its slider disabled, yet the slider still shows the stored 75.
    EXPECT_FALSE(panel.resizeSlider()->isEnabled());
    EXPECT_EQ(panel.resizeSlider()->value(), 75);
    // With no resized picture in the payload the view falls back to the original; the pointers are
    // compared, so a copy would not pass.
    EXPECT_EQ(panel.imageView()->image(), payload->originalImage());
    EXPECT_TRUE(panel.dragHint()->isHidden());

    // The file name given to the image wins over the original's.
    payload->setImageFileName("renamed.jpg");
    // The same storage is set again because the panel has to read the changed name from it.
    panel.setAttachedStorage(storage);
    EXPECT_EQ(panel.imageName()->text(), "renamed.jpg");

    // The outer spaces are there to show that the title is stored exactly as typed.
    typeInto(panel.title(), " Harbour at night ");
    typeInto(panel.imageLabel(), "fig-2");
    typeInto(panel.imageName(), "night.jpg");
    typeInto(panel.url(), "");
    panel.sizeAssociateLink()->click();
    // The payload is the object the storage holds, so everything written on closing can be read
    // from it directly.
    panel.getAttachedStorage();
    EXPECT_EQ(payload->imageTitle(), " Harbour at night ");
    EXPECT_EQ(payload->imageLabel(), "fig-2");
    EXPECT_EQ(payload->imageFileName(), "night.jpg");
    EXPECT_EQ(payload->url(), "");
    EXPECT_TRUE(payload->resizeAssociated());
    EXPECT_EQ(payload->resizePercentage(), 75u);
    // No size given: the shown size was left alone.
    EXPECT_EQ(payload->resize(), QSizeF(0, 0));

    // A storage without an original shows the drop hint and no picture.
    stage.open(imageStorage({}));
    EXPECT_FALSE(panel.dragHint()->isHidden());
    EXPECT_EQ(panel.imageView()->image(), nullptr);
    EXPECT_EQ(panel.imageName()->text(), "");
}

TEST(ImagePanel, AChosenOrDroppedFileBecomesTheOriginalWithItsOwnBytes)
{
    ImagePanelStage stage;
    auto& panel = stage.panel;
    QTemporaryDir dir;
    const QString png = dir.filePath("boat.png");
    QImage pixels(300, 200, QImage::Format_RGB32);
    pixels.fill(Qt::darkGreen);
    ASSERT_TRUE(pixels.save(png));
    QFile file(png);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The hash is taken from the bytes of the saved file, not from the pixels; the panel must
    // store the same one, which it could not get by encoding the picture again.
    const QString fileHash = plat::md5Hex(file.readAll());
    const QString broken = dir.filePath("broken.png");
    {
        // The inner block closes the file, so its contents are on disk before the panel tries to
        // read it.
        QFile out(broken);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // Begins with the PNG signature and has the right suffix, so only decoding the data can
        // show that it is no picture.
        out.write("\x89PNG\r\n\x1a\n not really");
    }

    // Answers each file dialog from a queue, in the order the results were added, and records what
    // was asked.
    auto panels = std::make_shared<plat::ScriptedPanels>();
    plat::Panels::setCurrent(panels);
    const auto storage = imageStorage({}, {});
    // A download still being waited for; choosing a file must clear this, as checked further down.
    storage->attachedObject()->setWaitingDownloadingFileHash("feed");
    stage.open(storage);
    // Cancelled, and a file that is no picture: nothing changes.
    panels->queueOpenPanelResult(std::nullopt);
    panels->queueOpenPanelResult(plat::OpenPanelResult{{QUrl::fromLocalFile(broken)}, false});
    // The first click takes the cancelled result and the second the broken file.
    panel.selectImgBtn()->click();
    panel.selectImgBtn()->click();
    EXPECT_EQ(storage->attachedObject()->originalImage(), nullptr);
    EXPECT_FALSE(panel.dragHint()->isHidden());

    panels->queueOpenPanelResult(plat::OpenPanelResult{{QUrl::fromLocalFile(png)}, false});
    panel.selectImgBtn()->click();
    // Three dialogs by now: the cancelled one, the broken file and the good one. The check comes
    // before back(), which needs a filled list.
    ASSERT_EQ(panels->openPanels().size(), 3u);
    const plat::OpenPanelRequest asked = panels->openPanels().back();
    EXPECT_EQ(asked.allowedFileTypes, QStringList({"png", "jpg", "jpeg", "gif", "bmp"}));
    EXPECT_TRUE(asked.canChooseFiles);
    EXPECT_FALSE(asked.canChooseDirectories);
    EXPECT_FALSE(asked.allowsMultipleSelection);
    // The panels are a global setting, so they are put back once the dialogs are done.
    plat::Panels::setCurrent(nullptr);

    const auto payload = storage->attachedObject();
    ASSERT_NE(payload->originalImage(), nullptr);
    EXPECT_EQ(payload->originalSize(), QSizeF(300, 200));
    EXPECT_EQ(payload->originalFileName(), "boat.png");
    EXPECT_EQ(payload->originalImageHash(), fileHash);
    EXPECT_EQ(payload->waitingDownloadingFileHash(), "");
    EXPECT_TRUE(payload->originalUpdatedDate().isValid());
    EXPECT_EQ(panel.imageName()->text(), "boat.png");
    // A newly chosen picture starts at its own size, 300 x 200, and that also gives the ratio of
    // 1.5 below.
    EXPECT_EQ(panel.resizeWidth()->text(), "300");
    EXPECT_EQ(panel.resizeHeight()->text(), "200");
    EXPECT_TRUE(panel.dragHint()->isHidden());
    EXPECT_DOUBLE_EQ(panel.whRatio(), 1.5);

    // The same file dropped on the image view; a text file is refused on entry.
    const auto dropped = imageStorage({});
    stage.open(dropped);
    const QString text = dir.filePath("notes.txt");
    {
        QFile out(text);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("plain words");
    }
    QMimeData refused;
    refused.setUrls({QUrl::fromLocalFile(text)});
    QDragEnterEvent refusedEntry(QPoint(10, 10), Qt::CopyAction, &refused, Qt::LeftButton, {});
    // sendEvent() delivers at once, so the event can be asked right afterwards whether the view
    // took it.
    QApplication::sendEvent(panel.imageView(), &refusedEntry);
    EXPECT_FALSE(refusedEntry.isAccepted());

    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(png)});
    QDragEnterEvent entry(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(panel.imageView(), &entry);
    EXPECT_TRUE(entry.isAccepted());
    EXPECT_TRUE(panel.imageView()->highlight());
    // A drop without a drag entry before it would not show that the highlight is switched off
    // again, so the same file enters first.
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(panel.imageView(), &drop);
    EXPECT_FALSE(panel.imageView()->highlight());
    EXPECT_EQ(dropped->attachedObject()->originalFileName(), "boat.png");
    EXPECT_EQ(dropped->attachedObject()->originalImageHash(), fileHash);
    EXPECT_EQ(panel.imageView()->image(), dropped->attachedObject()->originalImage());
}

TEST(ImagePanel, ColoursFollowTheEditorAndAreRedrawnOnFocus)
{
    ImagePanelStage stage;
    auto& panel = stage.panel;
    // Taking the focus clears the changed mark, which gives the test a known start whatever the
    // panel did while it was built.
    panel.gainFocus();
    EXPECT_FALSE(panel.themeChanged());
    panel.updateControlColor(ZQEditorType::Markup);
    EXPECT_TRUE(panel.themeChanged());
    // Searches the panel for its text fields instead of naming them, so a field added later is
    // checked too.
    for (ZQTextField* field : panel.findChildren<ZQTextField*>())
        EXPECT_EQ(field->editorType(), ZQEditorType::Markup);
    // The second focus uses up the mark that the colour change had set, and the focus lands in the
    // label field.
    panel.gainFocus();
    EXPECT_FALSE(panel.themeChanged());
    EXPECT_EQ(panel.focusWidget(), panel.imageLabel());
}

TEST(LinkPanel, ShowsTheLinkTrimmedAndStoresEditsAsTyped)
{
    installedSettings();
    ZQLinkPanelView panel;
    panel.show();
    // Spaces and a line break around each value, to tell what the fields show from what the link
    // keeps.
    const auto storage = linkStorage("  https://example.org \n", " Example ", " ex ", 2);
    const auto link = storage->attachedLink();
    panel.setStorage(storage);
    EXPECT_EQ(panel.storage(), storage);
    EXPECT_EQ(panel.linkUrlField()->text(), "https://example.org");
    EXPECT_EQ(panel.linkTitleField()->text(), "Example");
    EXPECT_EQ(panel.linkRefLabelField()->text(), "ex");
    // Showing the link writes nothing back.
    EXPECT_EQ(link->linkUrl(), "  https://example.org \n");

    // Unlike the image panel, this one writes to the link while the user types; nothing is closed
    // before the checks.
    typeInto(panel.linkUrlField(), " https://example.net ");
    typeInto(panel.linkTitleField(), "Net ");
    typeInto(panel.linkRefLabelField(), "net");
    EXPECT_EQ(link->linkUrl(), " https://example.net ");
    EXPECT_EQ(link->linkTitle(), "Net ");
    EXPECT_EQ(link->linkRefLabel(), "net");
    // Editing the three texts must leave the link's type as it was.
    EXPECT_EQ(link->linkType(), 2u);

    // Reopened on another link, the edits go there.
    const auto other = linkStorage("a.org", QString(), QString(), 1);
    panel.setStorage(other);
    typeInto(panel.linkTitleField(), "A");
    EXPECT_EQ(other->attachedLink()->linkTitle(), "A");
    // The first link keeps its title, so the panel no longer writes to a storage it has let go.
    EXPECT_EQ(link->linkTitle(), "Net ");

    // A storage without a link shows empty fields and takes no edits.
    panel.setStorage(ZQAttachedStorage::create());
    EXPECT_EQ(panel.linkUrlField()->text(), "");
    // No expectation follows: the last two steps pass if typing and clicking do no harm when there
    // is no link to write to.
    typeInto(panel.linkUrlField(), "x");
    panel.linkRefBtn()->click();
}

TEST(LinkPanel, TheReferenceSwitchFollowsAndSetsTheLinkType)
{
    installedSettings();
    ZQLinkPanelView panel;
    // Goes one past the reference types on both sides: 2, 3 and 4 tick the switch and enable the
    // label field, while 0, 1 and 5 do neither.
    for (quint64 type : {0u, 1u, 2u, 3u, 4u, 5u}) {
        panel.setStorage(linkStorage("u", "t", "l", type));
        const bool reference = type >= 2 && type <= 4;
        EXPECT_EQ(panel.linkRefBtn()->isChecked(), reference) << type;
        EXPECT_EQ(panel.linkRefLabelField()->isEnabled(), reference) << type;
    }
    const auto storage = linkStorage("https://example.org", "", "", 1);
    panel.setStorage(storage);
    // Switched on while the label is empty, the link becomes type 4.
    panel.linkRefBtn()->click();
    EXPECT_TRUE(panel.linkRefLabelField()->isEnabled());
    EXPECT_EQ(storage->attachedLink()->linkType(), 4u);
    panel.linkRefBtn()->click();
    typeInto(panel.linkRefLabelField(), "  ");
    panel.linkRefBtn()->click();
    EXPECT_EQ(storage->attachedLink()->linkType(), 4u);
    typeInto(panel.linkRefLabelField(), "site");
    // Off and on again, so that the type is chosen anew with the label in place: with "site" given
    // it is 2 instead of 4.
    panel.linkRefBtn()->click();
    panel.linkRefBtn()->click();
    EXPECT_EQ(storage->attachedLink()->linkType(), 2u);
    // Switched off, the link is an inline link again; the caption switches too.
    panel.linkRefBtn()->click();
    EXPECT_FALSE(panel.linkRefLabelField()->isEnabled());
    EXPECT_EQ(storage->attachedLink()->linkType(), 1u);
    // The label is still "site", so switching on through the caption leads to type 2 just as the
    // switch itself does.
    panel.isLinkRefLabel()->click();
    EXPECT_TRUE(panel.linkRefBtn()->isChecked());
    EXPECT_EQ(storage->attachedLink()->linkType(), 2u);
}

TEST(LinkPanel, OpensTheAddressOrSaysWhyNot)
{
    installedSettings();
    ZQLinkPanelView panel;
    // What is typed, the address the workspace should be asked to open, and the error shown; an
    // empty string means that nothing is opened or no error appears.
    struct Case {
        QString typed;
        QString opened;
        QString error;
        // The answer the workspace gives. Only the last case sets it to false, to get the second
        // message after the address has been passed on.
        bool workspaceOpens = true;
    };
    const QString invalid = "Please input a valid URL.";
    const Case cases[] = {
        {"example.org/a b", "", invalid},
        {" example.org/page ", "http://example.org/page", ""},
        {"https://example.org", "https://example.org", ""},
        {"ftp://files.example.org/x", "ftp://files.example.org/x", ""},
        {"nntp://news.example.org/comp.lang", "nntp://news.example.org/comp.lang", ""},
        {"news://news.example.org/g", "news://news.example.org/g", ""},
        {"", "", invalid},
        {"  \t", "", invalid},
        {"example.org", "http://example.org", "The URL has invalid format.", false},
    };
    for (const Case& c : cases) {
        // Made anew for each case, so the list starts empty and the earlier handler is back before
        // the next round.
        PanelErrors errors;
        auto workspace = std::make_shared<plat::RecordingWorkspace>();
        workspace->setAnswer(c.workspaceOpens);
        plat::Workspace::setCurrent(workspace);
        // A link with no address, so that nothing remains from the case before.
        panel.setStorage(linkStorage(QString(), QString(), QString(), 1));
        typeInto(panel.linkUrlField(), c.typed);
        panel.openBtn()->click();
        QStringList opened;
        for (const QUrl& url : workspace->openedURLs())
            opened << url.toString();
        EXPECT_EQ(opened, c.opened.isEmpty() ? QStringList() : QStringList({c.opened})) << c.typed.toStdString();
        EXPECT_EQ(errors.messages, c.error.isEmpty() ? QStringList() : QStringList({c.error})) << c.typed.toStdString();
    }
    plat::Workspace::setCurrent(nullptr);
}

TEST(LinkPanel, RemoveAsksTheHostingEditor)
{
    installedSettings();
    ZQLinkPanelView panel;
    panel.show();
    panel.setStorage(linkStorage("https://example.org", "", "", 1));
    // Clicked before any editor is set: this must do no harm, and it must not be counted later,
    // when exactly one removal is expected.
    panel.removeLinkBtn()->click();
    RecordingHost host;
    panel.setOwnerView(&host);
    panel.removeLinkBtn()->click();
    EXPECT_EQ(host.removals, 1);
    // Reopened, typing goes to the address first.
    panel.gainFocus();
    EXPECT_EQ(panel.focusWidget(), panel.linkUrlField());
}

TEST(LinkPanel, EachEditTellsTheHostingEditorAsItIsMade)
{
    installedSettings();
    ZQLinkPanelView panel;
    panel.show();
    RecordingHost host;
    // Set before the storage, so that a notice sent merely for showing the link would be counted
    // and caught.
    panel.setOwnerView(&host);
    panel.setStorage(linkStorage("https://example.org", "Example", "ex", 2));
    // Showing a link is no edit.
    EXPECT_EQ(host.edits, 0);
    // A name for the failure message, the edit to make, and how many notices it must cause.
    struct Case {
        const char* name;
        std::function<void()> edit;
        int notices;
    };
    // "a.b" is three keys and so three notices; clearing the old text adds none. The order
    // matters: the link starts as type 2 with the label field enabled, and the switch case turns
    // that field off, so the label has to be typed before it. The caption then switches it on
    // again.
    const Case cases[] = {
        {"address, one per key", [&] { typeInto(panel.linkUrlField(), "a.b"); }, 3},
        {"title", [&] { typeInto(panel.linkTitleField(), "T"); }, 1},
        {"label", [&] { typeInto(panel.linkRefLabelField(), "L"); }, 1},
        {"reference switch", [&] { panel.linkRefBtn()->click(); }, 1},
        {"switch caption", [&] { panel.isLinkRefLabel()->click(); }, 1},
    };
    for (const Case& c : cases) {
        // The host's count runs on through all cases, so each one is measured from where it
        // starts.
        const int before = host.edits;
        c.edit();
        EXPECT_EQ(host.edits - before, c.notices) << c.name;
    }

    // A storage without a link takes no edits, so there is none to tell.
    panel.setStorage(ZQAttachedStorage::create());
    const int before = host.edits;
    typeInto(panel.linkUrlField(), "x");
    panel.linkRefBtn()->click();
    EXPECT_EQ(host.edits, before);
}

TEST(LinkPanel, TakesTheColoursOfTheEditorItIsShownIn)
{
    installedSettings();
    const auto theme = ZSTextTheme::sharedTheme();
    // The theme is shared by the whole program, so its colours are kept here and put back at the
    // end.
    const auto savedMd = theme->mdBlockEditorForeColor();
    const auto savedRich = theme->editorBlockEditorForeColor();
    // Two clearly different colours, so that a mix-up between the two kinds of editor would show.
    theme->setMdBlockEditorForeColor(plat::Color::fromQColor(QColor(200, 210, 220)));
    theme->setEditorBlockEditorForeColor(plat::Color::fromQColor(QColor(20, 30, 40)));
    ZQLinkPanelView panel;
    // Both types run on the same panel, so the second round also proves that the first colours are
    // replaced.
    for (const auto& [type, colour] :
         {std::pair{ZQEditorType::Markup, QColor(200, 210, 220)}, std::pair{ZQEditorType::Rich, QColor(20, 30, 40)}}) {
        panel.updateControlColor(type);
        for (QLabel* caption : {panel.urlLabel(), panel.titleLabel(), panel.linkRefLabel()})
            EXPECT_EQ(caption->palette().color(QPalette::WindowText), colour);
        // A check box draws its caption as button text, so its colour is found under another
        // palette role than that of the labels.
        EXPECT_EQ(panel.isLinkRefLabel()->palette().color(QPalette::ButtonText), colour);
        EXPECT_EQ(panel.openBtn()->tintColor(), colour);
        EXPECT_EQ(panel.removeLinkBtn()->tintColor(), colour);
        for (ZQTextField* field : {panel.linkUrlField(), panel.linkTitleField(), panel.linkRefLabelField()})
            EXPECT_EQ(field->editorType(), type);
    }
    // The checks above are EXPECTs, which let the test go on after a mismatch, so these lines are
    // reached even then.
    theme->setMdBlockEditorForeColor(savedMd);
    theme->setEditorBlockEditorForeColor(savedRich);
}
