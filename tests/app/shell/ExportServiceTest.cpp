// The export service: HTML and Markdown with their images, the replace
// alert, PDF and the e-mail archive through the web engine, the hand-offs
// through the recorded workspace, and the temporary folders they use.

#include "ShellFixtures.h"

#include "app/shell/ZQExportMarkupSavePanelEx.h"
#include "app/shell/ZQExportService.h"
#include "app/shell/ZQExportTemporaryFolders.h"
#include "app/shell/ZQExportWebView.h"
#include "kit/foundation/ImageExs.h"
#include "kit/model/ZQAttachedStorage.h"
#include "kit/model/ZQRenderContext.h"
#include "kit/model/ZSUtils.h"
#include "platform/panels/Workspace.h"

#include "support/EventLoop.h"
#include "support/QStringPrinting.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <gtest/gtest.h>

using namespace shell;

namespace {

// Runs the export service from markup to finished files and checks those files with outside tools
// or by loading them in the web engine again. A test attaches images to the shared render object,
// queues the answers the scripted panels will give, and only then calls the service, since the
// panels are asked during the call. Plain saves are done when the call returns; PDF and email work
// goes on in the event loop, so tests wait until the service is idle. Opened files and launched
// programs are recorded by a workspace put in place by the fixture, and temporary folders are kept
// or dropped through a shared delay.
QByteArray exportTestPng(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The inner block ends the painting before the image is encoded. Painting one quarter in
        // another colour keeps the picture from being uniform.
        QPainter painter(&image);
        painter.fillRect(0, 0, width / 2, height / 2, QColor(200, 40, 30));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    return bytes;
}

// Attaches a generated picture to the render context, where a service built on the same render
// finds it. The path is stored as given, without tidying, which lets a test hand in names such as
// "../../x.png".
void addExportImage(ZQRender& render, const QString& path, int width = 64, int height = 48)
{
    auto storage = render.renderContext()->createAttachedStroage(QStringLiteral("ZQMacroImage"), ZSUtils::uuid());
    const auto payload = storage->attachedObject();
    payload->setUrl(QString());
    payload->setOriginalFileName(path);
    payload->setImageFileName(path);
    payload->setImageLabel(QStringLiteral("pic"));
    payload->setOriginalImage(Exs::loadImageFromData(exportTestPng(width, height)));
}

// Lists a folder recursively as paths relative to root, sorted by name, with a folder just before
// its contents: "img", then "img/a.png". Comparing the complete list reveals unexpected files as
// well as missing ones, and hidden entries are included for the same reason.
QStringList exportTreeOf(const QString& root)
{
    QStringList found;
    QDir dir(root);
    const auto entries = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& info : entries) {
        found << info.fileName();
        // A link to a folder is listed but not entered, so a link pointing upwards cannot make the
        // recursion endless.
        if (info.isDir() && !info.isSymLink())
            for (const QString& inner : exportTreeOf(info.filePath()))
                found << info.fileName() + QLatin1Char('/') + inner;
    }
    return found;
}

struct ProcessResult {
    int exitCode = -1;
    QString out;
    QString err;
};

ProcessResult runExportTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    // Blocks for at most a minute; both output streams are read afterwards.
    process.waitForFinished(60000);
    // A tool that crashed has no meaningful exit code, so it is reported as -1.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}

// The value of script once the file at url has loaded in the web engine. It
// runs in a world of its own: archives open sandboxed, without page scripts.
QVariant evaluateInLoadedPage(const QUrl& url, const QString& script)
{
    // The profile must outlive the page that uses it. The page therefore lives in the inner block
    // and is gone before the profile is.
    QWebEngineProfile profile;
    QVariant result;
    {
        QWebEnginePage page(&profile);
        bool loaded = false;
        bool ok = false;
        QObject::connect(&page, &QWebEnginePage::loadFinished, [&](bool success) {
            loaded = true;
            ok = success;
        });
        page.load(url);
        // A load that fails or does not finish gives an invalid QVariant. Its list is empty, so
        // comparisons with expected widths fail instead of passing by accident.
        if (!testsupport::runEventsUntil([&] { return loaded; }) || !ok)
            return QVariant();
        bool answered = false;
        // A broken image also counts as complete, so this just waits for the loading to settle.
        // Whether a picture really arrived shows in its naturalWidth, which is 0 for a broken one.
        // A page without images passes at once.
        const QString poll = QStringLiteral("[...document.images].every(i => i.complete)");
        bool complete = false;
        // Scripts answer asynchronously, so each try waits for its own answer before the next is
        // sent. After 500 tries the caller's script runs anyway and reports the page as it stands.
        for (int tries = 0; tries < 500 && !complete; ++tries) {
            answered = false;
            page.runJavaScript(poll, QWebEngineScript::ApplicationWorld, [&](const QVariant& value) {
                complete = value.toBool();
                answered = true;
            });
            testsupport::runEventsUntil([&] { return answered; });
        }
        answered = false;
        page.runJavaScript(script, QWebEngineScript::ApplicationWorld, [&](const QVariant& value) {
            result = value;
            answered = true;
        });
        testsupport::runEventsUntil([&] { return answered; });
    }
    return result;
}

// A web view whose engine fails at a chosen step.
class FailingExportWebView final : public ZQExportWebView {
public:
    // With true, loading itself fails. With false, loading and scripts succeed and the failure
    // comes later: printing yields no bytes and saving the archive reports false.
    explicit FailingExportWebView(bool failLoad) : m_failLoad(failLoad) {}
    void load(const QUrl&, std::function<void(bool)> done) override
    {
        // The answer comes from the event loop, after load() has returned, as it would from a real
        // engine. The result is copied into the lambda, so the callback does not need this object
        // to be alive.
        plat::dispatchMainAsync([done, ok = !m_failLoad] { done(ok); });
    }
    QString title() const override { return QStringLiteral("Failing"); }
    void runScript(const QString&, std::function<void(const QVariant&)> done) override
    {
        plat::dispatchMainAsync([done] { done(QVariant(true)); });
    }
    void printToPdf(const QPageLayout&, std::function<void(const QByteArray&)> done) override
    {
        plat::dispatchMainAsync([done] { done(QByteArray()); });
    }
    void saveWebArchive(const QString&, std::function<void(bool)> done) override
    {
        plat::dispatchMainAsync([done] { done(false); });
    }

private:
    bool m_failLoad;
};

} // namespace

class ExportServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::Workspace::setCurrent(workspace);
        // The stored choice about images is reset, so that what one test saves does not become the
        // starting state of the next.
        plat::UserDefaults::standardUserDefaults()->setInteger(0, ZQExportMarkupSavePanelEx::defaultsKey());
        // An hour, far longer than a test runs, so that handed-off files are still there when a
        // test reads them.
        ZQExportTemporaryFolders::setHandOffKeepMilliseconds(60 * 60 * 1000);
    }
    void TearDown() override
    {
        plat::Workspace::setCurrent(nullptr);
        // Removes what the test handed off before the delay goes back to five minutes; otherwise
        // those folders would stay behind under the long delay.
        ZQExportTemporaryFolders::removeHandedOffNow();
        ZQExportTemporaryFolders::setHandOffKeepMilliseconds(5 * 60 * 1000);
    }

    // Must be called before the save it answers. withImages is the state of the check box in the
    // panel, and a true value leads to the folder question only if the page has images.
    void answerSave(const QString& path, bool withImages)
    {
        env.panels->queueSavePanelResult(plat::SavePanelResult{QUrl::fromLocalFile(path), withImages});
    }
    void answerFolder(const QString& folder)
    {
        plat::OpenPanelResult result;
        result.urls = {QUrl::fromLocalFile(folder)};
        env.panels->queueOpenPanelResult(result);
    }
    // True once the service is idle. It can be called straight after savePDF, since the service is
    // already busy when that returns.
    bool waitIdle(ZQExportService& service)
    {
        return testsupport::runEventsUntil([&] { return !service.isBusy(); });
    }

    ShellEnvironment env;
    std::shared_ptr<plat::RecordingWorkspace> workspace = std::make_shared<plat::RecordingWorkspace>();
    std::shared_ptr<ZQRender> render = std::make_shared<ZQRender>();
    QTemporaryDir dir;
};

TEST_F(ExportServiceTest, HtmlWithTwoImagesLoadsThemAndIsValidHtml)
{
    // The two widths differ, so the list read from the loaded page shows both that the pictures
    // arrived and that they are in the right order.
    addExportImage(*render, QStringLiteral("img/a.png"), 40, 30);
    addExportImage(*render, QStringLiteral("b.png"), 20, 10);
    ZQExportService service(render);
    const plat::AttributedString markup(
        QStringLiteral("# Trip & notes\n\nFirst ![a](img/a.png)\n\n- one\n- two\n\n![b](b.png)\n"));
    const QString file = dir.filePath(QStringLiteral("page.html"));
    // Two answers are needed: the file to write, then the folder the images may be written to.
    answerSave(file, true);
    answerFolder(dir.path());
    // The title is the page's text: never markup of the page around it.
    service.saveHTML(markup, QStringLiteral("notes/Trip <img src=x onerror=alert(1)> & more"), nullptr, false);

    // The proposed name is the title's last part; the choice of images is stored.
    ASSERT_EQ(env.panels->savePanels().size(), 1u);
    EXPECT_EQ(env.panels->savePanels()[0].nameFieldStringValue, QStringLiteral("Trip <img src=x onerror=alert(1)> & more.html"));
    EXPECT_EQ(env.panels->savePanels()[0].prompt, QStringLiteral("Save"));
    // SetUp stored 0, so the 1 comes from the check box answer given for this save.
    EXPECT_EQ(plat::UserDefaults::standardUserDefaults()->integerForKey(ZQExportMarkupSavePanelEx::defaultsKey()), 1);
    ASSERT_EQ(env.panels->openPanels().size(), 1u);
    EXPECT_EQ(env.panels->openPanels()[0].prompt, QStringLiteral("Allow Access"));
    EXPECT_EQ(exportTreeOf(dir.path()),
              (QStringList{QStringLiteral("b.png"), QStringLiteral("img"), QStringLiteral("img/a.png"),
                           QStringLiteral("page.html")}));
    EXPECT_TRUE(env.panels->alerts().empty());

    const QByteArray html = readAll(file);
    EXPECT_FALSE(html.contains("<script"));
    // Both the exit code and the error stream are checked, so a complaint that leaves the code at
    // 0 still fails the test.
    const ProcessResult lint = runExportTool(QStringLiteral("xmllint"), {QStringLiteral("--html"), QStringLiteral("--noout"), file});
    EXPECT_EQ(lint.exitCode, 0) << lint.err.toStdString();
    EXPECT_TRUE(lint.err.isEmpty()) << lint.err.toStdString();

    // Title, script count and image widths are read from the live document. Had the title been
    // taken as markup, its img would have added a third width; a picture that did not load would
    // show as 0.
    const QVariant loaded = evaluateInLoadedPage(
        QUrl::fromLocalFile(file),
        QStringLiteral("[document.scripts.length, document.title, ...[...document.images].map(i => i.naturalWidth)]"));
    EXPECT_EQ(loaded.toList(), (QVariantList{0, QStringLiteral("notes/Trip <img src=x onerror=alert(1)> & more"), 40, 20}));
}

TEST_F(ExportServiceTest, MarkdownWithImagesNeverWritesOutsideTheChosenFolder)
{
    // Seen from a/b, this path leads to the test's own top folder and the next one to a/y.png.
    // Both places lie inside the tree listed below, so a file that escaped would show up there.
    addExportImage(*render, QStringLiteral("../../x.png"));
    addExportImage(*render, QStringLiteral("sub/../../y.png"));
    addExportImage(*render, QStringLiteral("/tmp/abs.png"));
    // The one acceptable path. Its leading "./" disappears, and the file ends up as pics/ok.png
    // under the chosen folder.
    addExportImage(*render, QStringLiteral("./pics/ok.png"));
    ZQExportService service(render);
    // Two levels deep on purpose, so that climbing out twice still lands where the test can look.
    const QString folder = dir.filePath(QStringLiteral("a/b"));
    QDir().mkpath(folder);
    const QString text = QStringLiteral("Page\n\n![x](../../x.png) ![ok](pics/ok.png)\n");
    answerSave(folder + QStringLiteral("/page.md"), true);
    answerFolder(folder);
    service.saveMarkdown(plat::AttributedString(text), QStringLiteral("Page"), nullptr, false);

    // The text is written unchanged, including its reference to the image that was not written.
    EXPECT_EQ(readAll(folder + QStringLiteral("/page.md")), text.toUtf8());
    EXPECT_EQ(env.panels->savePanels()[0].nameFieldStringValue, QStringLiteral("Page.md"));
    EXPECT_EQ(exportTreeOf(dir.path()),
              (QStringList{QStringLiteral("a"), QStringLiteral("a/b"), QStringLiteral("a/b/page.md"),
                           QStringLiteral("a/b/pics"), QStringLiteral("a/b/pics/ok.png")}));
    EXPECT_FALSE(QFile::exists(QStringLiteral("/tmp/abs.png")));
}

TEST_F(ExportServiceTest, WithoutImagesOrWithTheBoxOffNoFolderIsAskedFor)
{
    ZQExportService service(render);
    // The box is on here, but the render has no image yet, so there is nothing to ask a folder
    // for.
    answerSave(dir.filePath(QStringLiteral("plain.md")), true);
    service.saveMarkdown(plat::AttributedString(QStringLiteral("no pictures")), QStringLiteral("t"), nullptr, false);
    EXPECT_TRUE(env.panels->openPanels().empty());

    addExportImage(*render, QStringLiteral("p.png"));
    // Now there is an image but the box is off: the opposite reason for the same result.
    answerSave(dir.filePath(QStringLiteral("off.md")), false);
    service.saveMarkdown(plat::AttributedString(QStringLiteral("off")), QStringLiteral("t"), nullptr, false);
    EXPECT_TRUE(env.panels->openPanels().empty());
    EXPECT_EQ(plat::UserDefaults::standardUserDefaults()->integerForKey(ZQExportMarkupSavePanelEx::defaultsKey()), 0);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("p.png"))));
    // The box shows the stored choice next time.
    plat::UserDefaults::standardUserDefaults()->setInteger(1, ZQExportMarkupSavePanelEx::defaultsKey());
    service.saveMarkdown(plat::AttributedString(QStringLiteral("off")), QStringLiteral("t"), nullptr, false);
    // back() is the request of the third save, for which no answer was queued. Just the way the
    // panel was set up matters here.
    EXPECT_TRUE(env.panels->savePanels().back().accessoryCheckBoxOn);
}

TEST_F(ExportServiceTest, ReplaceAlertTextsSingularAndPlural)
{
    struct Case {
        QStringList files;
        QString message;
        QString informative;
    };
    const std::vector<Case> cases = {
        {{QStringLiteral("/d/one.png")},
         QStringLiteral("\"one.png\" already exists. Do you want to replace?"),
         QStringLiteral("A file or folder with the same name already exists in the folder d. Replace it will overwrite its current content.")},
        {{QStringLiteral("/d/one.png"), QStringLiteral("/d/img/two.png")},
         QStringLiteral("\"one.png\", \"two.png\" already exist. Do you want to replace?"),
         QStringLiteral("Files or folders with the same name already exist in the folder d. Replace them will overwrite their current content.")},
    };
    for (const Case& c : cases) {
        // Names in the message are cut to their last part, so "/d/img/two.png" appears as
        // "two.png". The number of files picks the wording: one gives "exists" and "it", two give
        // "exist" and "them".
        EXPECT_EQ(ZQExportService::replaceAlertMessage(c.files), c.message);
        EXPECT_EQ(ZQExportService::replaceAlertInformative(c.files.size(), QStringLiteral("d")), c.informative);
    }
}

TEST_F(ExportServiceTest, ConflictsAskBeforeReplacingAndAreCheckedInTheChosenFolder)
{
    addExportImage(*render, QStringLiteral("one.png"));
    addExportImage(*render, QStringLiteral("img/two.png"));
    ZQExportService service(render);
    const QString saved = dir.filePath(QStringLiteral("saved"));
    const QString other = dir.filePath(QStringLiteral("other"));
    // The saved folder conflicts with both images, the other folder with one. The number of names
    // in the alert therefore tells which of the two was examined.
    QDir().mkpath(saved + QStringLiteral("/img"));
    QDir().mkpath(other);
    writeAll(saved + QStringLiteral("/one.png"), "old");
    writeAll(saved + QStringLiteral("/img/two.png"), "old");
    writeAll(other + QStringLiteral("/one.png"), "old");
    const plat::AttributedString markup(QStringLiteral("x"));

    // Cancel: nothing replaced; the Markdown file stays.
    answerSave(saved + QStringLiteral("/p.md"), true);
    answerFolder(saved);
    // The response is the index of a button: 1 is Cancel and 0 is Replace, as the button list
    // checked below shows.
    env.panels->queueAlertResponse(1);
    service.saveMarkdown(markup, QStringLiteral("p"), nullptr, false);
    ASSERT_EQ(env.panels->alerts().size(), 1u);
    const plat::AlertRequest alert = env.panels->alerts()[0];
    EXPECT_EQ(alert.messageText, QStringLiteral("\"one.png\", \"two.png\" already exist. Do you want to replace?"));
    EXPECT_EQ(alert.informativeText, ZQExportService::replaceAlertInformative(2, QStringLiteral("saved")));
    EXPECT_EQ(alert.buttons, (QStringList{QStringLiteral("Replace"), QStringLiteral("Cancel")}));
    EXPECT_EQ(alert.iconName, QStringLiteral("quorvel.png"));
    EXPECT_EQ(readAll(saved + QStringLiteral("/one.png")), QByteArray("old"));
    EXPECT_TRUE(QFile::exists(saved + QStringLiteral("/p.md")));

    // Another folder is checked instead: one conflict there, replaced.
    answerSave(saved + QStringLiteral("/p.md"), true);
    // The Markdown file still goes to the first folder while the images go to the other one, so
    // conflicts must be looked for where the images will be written.
    answerFolder(other);
    env.panels->queueAlertResponse(0);
    service.saveMarkdown(markup, QStringLiteral("p"), nullptr, false);
    ASSERT_EQ(env.panels->alerts().size(), 2u);
    EXPECT_EQ(env.panels->alerts()[1].messageText, QStringLiteral("\"one.png\" already exists. Do you want to replace?"));
    EXPECT_EQ(env.panels->alerts()[1].informativeText, ZQExportService::replaceAlertInformative(1, QStringLiteral("other")));
    // The old content is the three letters "old", which is not an image. Loading one from the file
    // proves that it was replaced.
    EXPECT_TRUE(Exs::loadImageFromData(readAll(other + QStringLiteral("/one.png"))));
    EXPECT_TRUE(Exs::loadImageFromData(readAll(other + QStringLiteral("/img/two.png"))));
    // The first folder had a conflict too, but it was not chosen this time, so its file must be
    // untouched.
    EXPECT_EQ(readAll(saved + QStringLiteral("/one.png")), QByteArray("old"));
}

TEST_F(ExportServiceTest, PdfHoldsTheTextInOrderTheImageAndTheTitle)
{
    addExportImage(*render, QStringLiteral("chart.png"), 120, 80);
    ZQExportService service(render);
    // Attached before the export starts, so that the change to busy is caught as well as the
    // change back. Exactly two signals are expected, true and then false.
    QSignalSpy busy(&service, &ZQExportService::busyChanged);
    const plat::AttributedString markup(QStringLiteral(
        "# Harbour Report\n\nOpening words.\n\n```\nint answer = 42;\n```\n\n"
        "- outer item\n    - inner item\n- last item\n\n![chart](chart.png)\n\nClosing words.\n"));
    const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
    answerSave(pdf, false);
    service.savePDF(markup, QStringLiteral("Harbour Report"), nullptr, true);
    // Checked straight after the call: the export runs on in the event loop, and nothing is on
    // disk to be read until waitIdle() succeeds.
    EXPECT_TRUE(service.isBusy());
    ASSERT_TRUE(waitIdle(service));
    ASSERT_EQ(busy.size(), 2);
    EXPECT_TRUE(busy[0][0].toBool());
    EXPECT_FALSE(busy[1][0].toBool());
    EXPECT_TRUE(env.panels->presentedErrors().isEmpty()) << env.panels->presentedErrors().join(u'\n').toStdString();
    ASSERT_EQ(env.panels->savePanels().size(), 1u);
    EXPECT_EQ(env.panels->savePanels()[0].nameFieldStringValue, QStringLiteral("Harbour Report.pdf"));

    const QString text = runExportTool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}).out;
    qsizetype at = -1;
    for (const QString& part : {QStringLiteral("Harbour Report"), QStringLiteral("Opening words."),
                                QStringLiteral("int answer = 42;"), QStringLiteral("outer item"),
                                QStringLiteral("inner item"), QStringLiteral("last item"), QStringLiteral("Closing words.")}) {
        // The search starts just past the previous hit, so a part that appears earlier than the
        // one before it is not found and counts as out of order.
        const qsizetype found = text.indexOf(part, at + 1);
        EXPECT_GT(found, at) << part.toStdString() << " in " << text.toStdString();
        // A missing part gives -1. Keeping the larger value leaves the position at the last real
        // hit, so the remaining parts are still checked sensibly.
        at = std::max(at, found);
    }
    const QString images = runExportTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf}).out;
    EXPECT_GE(images.split(u'\n', Qt::SkipEmptyParts).size(), 3) << images.toStdString(); // two header lines, then one per image
    const QString info = runExportTool(QStringLiteral("pdfinfo"), {pdf}).out;
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Title:\\s+Harbour Report")))) << info.toStdString();
}

// Paper does not scroll: whatever is wider than the page must wrap onto the
// next line, never be cut off at the page's edge.
TEST_F(ExportServiceTest, PdfKeepsWhatIsWiderThanThePaper)
{
    QStringList words;
    // Forty words from word00 to word39 make a line of 279 characters that can break at its
    // spaces.
    for (int i = 0; i < 40; ++i)
        words << QStringLiteral("word%1").arg(i, 2, 10, QLatin1Char('0'));
    const QString longLine = words.join(u' ');
    // 181 characters without a space, so it has to be broken inside. The final z marks the end: it
    // would be the first thing lost if the line were cut off.
    const QString longWord = QStringLiteral("https://example.com/") + QStringLiteral("segment/").repeated(20) + u'z';
    const struct {
        const char* name;
        QString markup;
        QString whole;
    } cases[] = {
        {"fenced code line", QStringLiteral("```\n%1\n```\n").arg(longLine), longLine},
        {"indented code line", QStringLiteral("    %1\n").arg(longLine), longLine},
        {"word in a paragraph", QStringLiteral("See %1 today.\n").arg(longWord), longWord},
        {"word in inline code", QStringLiteral("Run `%1` now.\n").arg(longWord), longWord},
    };
    // Wrapping puts line breaks into the extracted text at places the test cannot foresee. With
    // the white space taken out of both sides, only lost or changed characters make a difference.
    const auto withoutSpaces = [](QString text) { return text.remove(QRegularExpression(QStringLiteral("\\s"))); };
    ZQExportService service(render);
    for (const auto& c : cases) {
        const QString pdf = dir.filePath(QStringLiteral("wide.pdf"));
        // The cases share one file name. Removing the file first keeps the result of one case from
        // being read as that of the next.
        QFile::remove(pdf);
        answerSave(pdf, false);
        service.savePDF(plat::AttributedString(c.markup), QStringLiteral("Wide"), nullptr, true);
        ASSERT_TRUE(waitIdle(service)) << c.name;
        ASSERT_TRUE(env.panels->presentedErrors().isEmpty()) << c.name;
        const QString text = runExportTool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}).out;
        EXPECT_TRUE(withoutSpaces(text).contains(withoutSpaces(c.whole))) << c.name << ": " << text.toStdString();
    }
}

// The page's margins frame the printed text: the screen's inset around the
// body must not narrow the column or push the text down a second time.
TEST_F(ExportServiceTest, PdfTextFillsThePrintableArea)
{
    const QString sentence = QStringLiteral("Every word of this sentence belongs to a paragraph long enough to wrap. ");
    ZQExportService service(render);
    const QString pdf = dir.filePath(QStringLiteral("area.pdf"));
    answerSave(pdf, false);
    // Twelve copies of the sentence make a paragraph of 864 characters, which has to wrap and so
    // shows where lines end on the right.
    service.savePDF(plat::AttributedString(sentence.repeated(12)), QStringLiteral("Area"), nullptr, true);
    ASSERT_TRUE(waitIdle(service));
    ASSERT_TRUE(env.panels->presentedErrors().isEmpty());

    // One line per word: <word xMin="…" yMin="…" xMax="…" yMax="…">text</word>.
    const QString boxes = runExportTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")}).out;
    static const QRegularExpression word(
        QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"[\\d.]+\">"));
    // The smallest left and top and the largest right are collected over the words, starting from
    // values that the first word replaces.
    double left = 1e9, top = 1e9, right = 0;
    for (auto found = word.globalMatch(boxes); found.hasNext();) {
        const QRegularExpressionMatch m = found.next();
        left = std::min(left, m.captured(1).toDouble());
        top = std::min(top, m.captured(2).toDouble());
        right = std::max(right, m.captured(3).toDouble());
    }
    ASSERT_LT(right, 1e9) << boxes.toStdString();
    // The layout is asked of the service, so the expected margins follow it if they change. Its
    // rectangle is in points, the unit of the word boxes.
    const QRectF area = ZQExportService::pdfPageLayout().paintRectPoints();
    EXPECT_NEAR(left, area.left(), 2.0);
    // The first line's box starts below its half-leading, well within one line.
    EXPECT_GE(top, area.top());
    EXPECT_LT(top, area.top() + 12.0);
    // A wrapped paragraph ends its lines within a word of the right margin.
    EXPECT_LE(right, area.right() + 1.0);
    EXPECT_GT(right, area.right() - 60.0);
}

// A heading never ends a page apart from what it heads. Sections of growing
// length put headings at every height of a page, the foot among them.
TEST_F(ExportServiceTest, PdfKeepsEachHeadingWithWhatFollows)
{
    const char* const follows[] = {"Follow%1 words.", "- Follow%1 item", "```\nFollow%1 code\n```", "> Follow%1 quote"};
    QString markup;
    // Section i has i % 9 + 1 filler lines, a heading of level i % 3 + 1 and one of four kinds of
    // follower. Section 10 gets two fillers, "## Title10" and a code block holding Follow10. In 48
    // sections each heading level meets each kind of follower.
    for (int i = 0; i < 48; ++i) {
        for (int line = 0; line <= i % 9; ++line)
            markup += QStringLiteral("Filler %1 of section %2.\n\n").arg(line).arg(i);
        markup += QStringLiteral("%1 Title%2\n\n").arg(QString(1 + i % 3, u'#')).arg(i)
            + QString::fromLatin1(follows[i % 4]).arg(i) + QStringLiteral("\n\n");
    }
    ZQExportService service(render);
    const QString pdf = dir.filePath(QStringLiteral("headings.pdf"));
    answerSave(pdf, false);
    service.savePDF(plat::AttributedString(markup), QStringLiteral("Headings"), nullptr, true);
    ASSERT_TRUE(waitIdle(service));
    ASSERT_TRUE(env.panels->presentedErrors().isEmpty());

    // pdftotext ends a page with a form feed, so the last piece lies behind the final page. More
    // than three pieces mean at least three pages, enough to have page ends for headings to fall
    // on.
    const QStringList pages = runExportTool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}).out.split(u'\f');
    ASSERT_GT(pages.size(), 3);
    const auto pageOf = [&](const QString& text) {
        // The word boundaries keep Title1 from being found in Title10.
        const QRegularExpression word(QStringLiteral("\\b%1\\b").arg(text));
        for (qsizetype page = 0; page < pages.size(); ++page)
            if (pages[page].contains(word))
                return page;
        return qsizetype(-1);
    };
    for (int i = 0; i < 48; ++i) {
        const qsizetype heading = pageOf(QStringLiteral("Title%1").arg(i));
        // Stops here if the heading is missing. Otherwise a heading and a follower that were both
        // lost would compare equal as -1.
        ASSERT_GE(heading, 0) << i;
        EXPECT_EQ(heading, pageOf(QStringLiteral("Follow%1").arg(i))) << "section " << i;
    }
}

TEST_F(ExportServiceTest, EngineFailuresArePresentedAndLeaveNothingBehind)
{
    // A temporary folder of the test's own: other programs' exports come and
    // go in the shared one while the test runs.
    QTemporaryDir privateTemp;
    ASSERT_TRUE(privateTemp.isValid());
    const QByteArray sharedTemp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(privateTemp.path()));
    // Runs on each way out, including a failed assertion, and before the private folder is
    // deleted. A null value means that the variable was not set at all, so it is unset again
    // instead of being set to nothing.
    const auto restore = qScopeGuard([&] {
        if (sharedTemp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", sharedTemp);
    });
    // Makes sure the redirection took effect; without it the folder comparison below would look at
    // the shared folder.
    ASSERT_EQ(QDir::tempPath(), privateTemp.path());
    for (const bool failLoad : {true, false}) {
        ZQExportService service(render);
        service.setWebViewFactory([failLoad] { return std::make_shared<FailingExportWebView>(failLoad); });
        // Taken before the three exports of the round, so the later comparison shows that each
        // failed one removed its folder.
        const QStringList before = QDir::temp().entryList({QStringLiteral("quorvel-export-*")}, QDir::Dirs);
        answerSave(dir.filePath(QStringLiteral("never.pdf")), false);
        service.savePDF(plat::AttributedString(QStringLiteral("text")), QStringLiteral("t"), nullptr, true);
        ASSERT_TRUE(waitIdle(service));
        service.sendPreview(plat::AttributedString(QStringLiteral("text")));
        ASSERT_TRUE(waitIdle(service));
        service.sendEmail(plat::AttributedString(QStringLiteral("text")));
        ASSERT_TRUE(waitIdle(service));
        // One message per export in the order they were started. The save and the preview share
        // the PDF message; the email has its own.
        EXPECT_EQ(env.panels->presentedErrors(),
                  (QStringList{ZQExportService::pdfFailedMessage(), ZQExportService::pdfFailedMessage(),
                               ZQExportService::emailFailedMessage()}));
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("never.pdf"))));
        EXPECT_TRUE(workspace->openedURLs().empty());
        EXPECT_TRUE(workspace->launches().empty());
        EXPECT_EQ(QDir::temp().entryList({QStringLiteral("quorvel-export-*")}, QDir::Dirs), before);
        // Fresh panels for the second round, since the list of errors would otherwise start with
        // the three from the first.
        env.panels = std::make_shared<plat::ScriptedPanels>();
        plat::Panels::setCurrent(env.panels);
    }
}

TEST_F(ExportServiceTest, EmailAttachesAWebArchiveThatReopensWithItsImage)
{
    // An image 33 wide, unlike the default of 64, so the width read back later can only be that of
    // this picture.
    addExportImage(*render, QStringLiteral("img/pic.png"), 33, 22);
    ZQExportService service(render);
    service.sendEmail(plat::AttributedString(QStringLiteral("Mail body\n\n![pic](img/pic.png)\n")));
    ASSERT_TRUE(waitIdle(service));
    EXPECT_TRUE(env.panels->presentedErrors().isEmpty()) << env.panels->presentedErrors().join(u'\n').toStdString();
    const auto launches = workspace->launches();
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].program, QStringLiteral("xdg-email"));
    ASSERT_EQ(launches[0].arguments.size(), 2);
    EXPECT_EQ(launches[0].arguments[0], QStringLiteral("--attach"));
    const QString archive = launches[0].arguments[1];
    EXPECT_TRUE(archive.endsWith(QStringLiteral(".mhtml")));
    // Only the archive is left: the page and its image went with the export.
    EXPECT_EQ(QDir(QFileInfo(archive).absolutePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QFileInfo(archive).fileName()});
    EXPECT_TRUE(readAll(archive).contains("Content-Type: multipart/related"));

    // Reopened from a copy elsewhere, the image comes from the archive itself.
    const QString copy = dir.filePath(QStringLiteral("copy.mhtml"));
    // The copy stands alone in another folder. A reference to a file beside the original archive
    // would find nothing there.
    ASSERT_TRUE(QFile::copy(archive, copy));
    const QVariant widths = evaluateInLoadedPage(QUrl::fromLocalFile(copy),
                                                 QStringLiteral("[...document.images].map(i => i.naturalWidth)"));
    EXPECT_EQ(widths.toList(), QVariantList{33});
    // The page is laid out on a screen, as the message shows it.
    EXPECT_TRUE(evaluateInLoadedPage(QUrl::fromLocalFile(copy), QStringLiteral("document.body.offsetHeight > 0")).toBool());
    // The folder has to outlive the send, because the mail program reads the attachment from it.
    // The test has finished with it and removes it itself.
    ZQExportTemporaryFolders::remove(QFileInfo(archive).absolutePath());
}

TEST_F(ExportServiceTest, HandOffsOpenTheirFilesAndRemoveTheirFolders)
{
    addExportImage(*render, QStringLiteral("pic.png"));
    ZQExportService service(render);
    const plat::AttributedString markup(QStringLiteral("Hello ![p](pic.png)\n"));

    service.sendSafari(markup, QStringLiteral("Greeting"));
    // No waiting is needed: the page is written and opened within the call, unlike the preview
    // below, which has to be printed first. The list of opened files grows through the test, so
    // page, PDF and RTF are entries 0, 1 and 2.
    ASSERT_EQ(workspace->openedURLs().size(), 1u);
    const QString page = workspace->openedURLs()[0].toLocalFile();
    EXPECT_TRUE(page.endsWith(QStringLiteral(".html")));
    EXPECT_TRUE(readAll(page).contains("<title>Greeting</title>"));
    // The picture lies beside the page, so the page's relative reference to it works in the
    // browser.
    EXPECT_TRUE(QFile::exists(QFileInfo(page).absolutePath() + QStringLiteral("/pic.png")));
    // Only pages that are printed leave the screen blank: the browser shows this one.
    EXPECT_TRUE(evaluateInLoadedPage(QUrl::fromLocalFile(page), QStringLiteral("document.body.offsetHeight > 0")).toBool());

    service.sendPreview(markup);
    ASSERT_TRUE(waitIdle(service));
    ASSERT_EQ(workspace->openedURLs().size(), 2u);
    const QString pdf = workspace->openedURLs()[1].toLocalFile();
    EXPECT_TRUE(readAll(pdf).startsWith("%PDF"));

    service.sendTextEditor(plat::AttributedString(QStringLiteral("Plain words\n")), QStringLiteral("a/Notes"));
    ASSERT_EQ(workspace->openedURLs().size(), 3u);
    const QString rtf = workspace->openedURLs()[2].toLocalFile();
    // Just the last part of the title names the file; "a/Notes" must not create a folder "a".
    EXPECT_EQ(QFileInfo(rtf).fileName(), QStringLiteral("Notes.rtf"));
    EXPECT_TRUE(readAll(rtf).startsWith("{\\rtf"));

    // Two exports in one second get folders of their own.
    EXPECT_NE(QFileInfo(page).absolutePath(), QFileInfo(pdf).absolutePath());
    EXPECT_TRUE(env.panels->presentedErrors().isEmpty());
    // The folders of handed-off files go (a while later, or at the next start).
    ZQExportTemporaryFolders::removeHandedOffNow();
    for (const QString& file : {page, pdf, rtf})
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(file).absolutePath())) << file.toStdString();
    // With no delay the folder goes as soon as the event loop runs. The path is therefore read
    // straight after the call, and the check runs events until the folder is gone. TearDown sets
    // the delay back.
    ZQExportTemporaryFolders::setHandOffKeepMilliseconds(0);
    service.sendSafari(markup, QStringLiteral("Again"));
    const QString again = workspace->openedURLs().back().toLocalFile();
    EXPECT_TRUE(testsupport::runEventsUntil([&] { return !QFileInfo::exists(QFileInfo(again).absolutePath()); }));
}

TEST_F(ExportServiceTest, ARefusedBrowserIsReportedWithTheFile)
{
    // The workspace still records the request but answers that it failed, which is how the test
    // learns the file's address.
    workspace->setAnswer(false);
    ZQExportService service(render);
    service.sendSafari(plat::AttributedString(QStringLiteral("x")), QStringLiteral("t"));
    ASSERT_EQ(workspace->openedURLs().size(), 1u);
    const QUrl url = workspace->openedURLs()[0];
    EXPECT_EQ(env.panels->presentedErrors(),
              QStringList{QStringLiteral("Quorvel faild to open browser for export file %1.").arg(url.toString())});
    // Nobody will read the page after a refusal, so it is removed at once and not after the usual
    // delay.
    EXPECT_FALSE(QFile::exists(url.toLocalFile()));
}

TEST_F(ExportServiceTest, RtfIsSavedUnderTheTitle)
{
    ZQExportService service(render);
    const QString file = dir.filePath(QStringLiteral("out.rtf"));
    answerSave(file, false);
    service.saveRTF(plat::AttributedString(QStringLiteral("Some **bold** words\n")), QStringLiteral("x/Memo"), nullptr, true);
    ASSERT_EQ(env.panels->savePanels().size(), 1u);
    EXPECT_EQ(env.panels->savePanels()[0].nameFieldStringValue, QStringLiteral("Memo.rtf"));
    const QByteArray rtf = readAll(file);
    EXPECT_TRUE(rtf.startsWith("{\\rtf"));
    // The word is there and its asterisks are not: the markup was turned into formatting instead
    // of being copied as text.
    EXPECT_TRUE(rtf.contains("bold"));
    EXPECT_FALSE(rtf.contains("**"));
}

TEST(ExportTemporaryFolders, LeftoversOfEndedProgramsGoAtTheNextStart)
{
    const QString mine = ZQExportTemporaryFolders::makeFolder();
    const QString again = ZQExportTemporaryFolders::makeFolder();
    ASSERT_FALSE(mine.isEmpty());
    EXPECT_NE(mine, again);
    // Neither the group nor others may read the folder, since it holds the user's pages in a place
    // shared with other accounts.
    EXPECT_EQ(QFileInfo(mine).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
    // A folder of a process that no longer runs (pids do not reach this high).
    const QString ended = QDir::temp().filePath(QStringLiteral("quorvel-export-999999999-abc123"));
    ASSERT_TRUE(QDir().mkpath(ended + QStringLiteral("/inner")));
    writeAll(ended + QStringLiteral("/inner/page.html"), "x");
    // At least one and not exactly one, because the shared temporary folder may hold leftovers of
    // other runs.
    EXPECT_GE(ZQExportTemporaryFolders::removeLeftovers(), 1);
    EXPECT_FALSE(QFile::exists(ended));
    // The process that made this folder is still running, this test itself, so the clean-up must
    // pass it by.
    EXPECT_TRUE(QFile::exists(mine));
    ZQExportTemporaryFolders::remove(mine);
    ZQExportTemporaryFolders::remove(again);
    EXPECT_FALSE(QFile::exists(mine));
}

TEST_F(ExportServiceTest, HtmlFileIsTheWrappedPageInUtf8)
{
    ZQExportService service(render);
    // Text beyond Latin-1 and a title holding characters the service might
    // take for its own.
    const plat::AttributedString markup(QStringLiteral("# Überblick\n\nZeilen \u00e9t\u00e9 \U0001F600 \uE000 end\n"));
    const QString title = QStringLiteral("Mark \uE000 and \uE000 again");
    const QString file = dir.filePath(QStringLiteral("wrapped.html"));
    answerSave(file, false);
    service.saveHTML(markup, title, nullptr, false);

    // Builds the expected page from the same two steps, rendering and then wrapping in place, so
    // the file must match byte for byte with nothing added or lost between the renderer and the
    // disk.
    QString expected = render->renderMarkupToHTML(markup, QString(), nullptr);
    ZQRender::wrapHTMLbody(expected, title, 0);
    EXPECT_EQ(readAll(file), expected.toUtf8());
}

TEST_F(ExportServiceTest, PdfExportsTakeThePreparedPageAndEachMakesItsOwn)
{
    ZQExportService service(render);
    service.prepareWebExport();
    // Preparation finishes in the event loop. The test waits for it, as the first export would
    // otherwise have no prepared page to take.
    ASSERT_TRUE(testsupport::runEventsUntil([] { return ZQEngineExportWebView::isPrepared(); }));
    for (const QString& words : {QStringLiteral("First export words."), QStringLiteral("Second export words.")}) {
        const QString pdf = dir.filePath(words + QStringLiteral(".pdf"));
        answerSave(pdf, false);
        service.savePDF(plat::AttributedString(words), QStringLiteral("Prepared"), nullptr, true);
        // The prepared page went to the first export; the second makes its own.
        EXPECT_FALSE(ZQEngineExportWebView::isPrepared());
        ASSERT_TRUE(waitIdle(service));
        EXPECT_TRUE(env.panels->presentedErrors().isEmpty()) << env.panels->presentedErrors().join(u'\n').toStdString();
        // Each round looks for its own words in its own file, so content carried over from the
        // first page would be noticed.
        EXPECT_TRUE(runExportTool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}).out.contains(words));
    }
}
