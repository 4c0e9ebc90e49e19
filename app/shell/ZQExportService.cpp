/*
 * Renders markup through m_markupRender and delivers it along two paths. HTML, Markdown, RTF,
 * browser and text editor exports finish inside the call. PDF, preview and e-mail write a
 * temporary page, then go on in callbacks: startWebExport registers a job and loads the page, a
 * continuation prints or archives it, and finishWebExport has to end the job on success, failure
 * or cancel. The shared state is m_webExports, which keeps running jobs alive, decides when
 * busyChanged is sent and tells the destructor which folders to remove. The service can go away
 * while a panel or the engine runs, so continuations hold it by QPointer.
 */
#include "app/shell/ZQExportService.h"

#include "app/shell/ZQExportMarkupSavePanelEx.h"
#include "app/shell/ZQExportTemporaryFolders.h"
#include "kit/foundation/ZQError.h"
#include "kit/model/ZSSettings.h"
#include "kit/model/ZSTextTheme.h"
#include "kit/model/ZSUtils.h"
#include "kit/render/ZQRender.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/graphics/PdfMetadata.h"
#include "platform/panels/Panels.h"
#include "platform/panels/Workspace.h"
#include "platform/text/RtfWriter.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeDatabase>
#include <QTimer>
#include <algorithm>
#include <QFileInfo>
#include <QLocale>
#include <QPageSize>
#include <QPointer>
#include <QStringEncoder>

namespace {

// Counts whole seconds, so two exports within one second get the same number; the names built from
// it rely on each export writing into its own temporary folder.
QString exportSeconds()
{
    return QString::number(QDateTime::currentSecsSinceEpoch());
}

// A title may hold "/": only its last part names a file.
QString exportFileStem(const QString& title)
{
    // "Notes/Plan" gives "Plan", while "Notes/" leaves an empty last part and falls back to
    // "Untitled".
    const QString stem = title.section(QLatin1Char('/'), -1);
    return stem.isEmpty() ? QStringLiteral("Untitled") : stem;
}

QString exportFolderOf(const QString& file)
{
    return QFileInfo(file).absolutePath();
}

bool sameExportFolder(const QString& a, const QString& b)
{
    // Canonical paths resolve symbolic links, so two routes to one folder compare equal. Qt
    // returns an empty string for a path that does not exist; the comparison then falls back to
    // the cleaned text of both paths.
    const QString ca = QFileInfo(a).canonicalFilePath();
    const QString cb = QFileInfo(b).canonicalFilePath();
    return ca.isEmpty() || cb.isEmpty() ? QDir::cleanPath(a) == QDir::cleanPath(b) : ca == cb;
}

// Builds a script holding a map from each file's absolute path to its data address. The script
// looks up the decoded path of every file: image in that map, so the keys must stay absolute and
// unescaped; an image without an entry keeps its address. The script's value is the number of
// images changed.
QString exportEmbedImagesScript(const QString& folder)
{
    QJsonObject images;
    const QMimeDatabase mimes;
    QDirIterator files(folder, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        // The page lies in the same folder and must not be embedded into itself. A file that
        // cannot be read is passed over, and its image keeps the file address.
        if (path.endsWith(QStringLiteral(".html")) || !file.open(QIODevice::ReadOnly))
            continue;
        images.insert(QFileInfo(path).absoluteFilePath(),
                      QStringLiteral("data:%1;base64,%2")
                          .arg(mimes.mimeTypeForFile(path).name(), QString::fromLatin1(file.readAll().toBase64())));
    }
    // Compact JSON is also a valid script literal, so the map can be pasted in as it is. The
    // srcset goes first because the browser could otherwise prefer one of its entries to the new
    // src.
    return QStringLiteral(
               "(() => { const images = %1; let changed = 0;"
               " for (const img of document.images) {"
               "  let path = ''; try { const u = new URL(img.src); if (u.protocol === 'file:') path = decodeURIComponent(u.pathname); } catch (e) {}"
               "  if (images[path]) { img.removeAttribute('srcset'); img.src = images[path]; ++changed; } }"
               " return changed; })()")
        .arg(QString::fromUtf8(QJsonDocument(images).toJson(QJsonDocument::Compact)));
}

// The engine's print layout ignores break-after: avoid, so a heading could
// end a page and part from what it heads. Each heading of the page's top
// level goes into a block that does not break, reaching two body lines
// further down; its negative bottom margin takes that reach back, and the
// margin the heading shares with the next block, so nothing moves on a page
// where the heading had room.
QString exportKeepHeadingsScript()
{
    // With a 24px line, reach is 48. For a heading margin of 16 and a next margin of 10, the block
    // gets 48 of padding and a bottom margin of -58. That margin collapses with the 10 to -48, so
    // the gap is 16 + 48 - 48 = 16, as it was before. A line height of "normal" does not parse and
    // counts as 1.2 times the font size. Negative margins would upset this sum, so such headings
    // stay untouched.
    return QStringLiteral(R"(addEventListener('DOMContentLoaded', () => {
  const style = (e) => getComputedStyle(e);
  const px = (value) => parseFloat(value) || 0;
  const isBlock = (e) => e instanceof Element && ['block', 'list-item'].includes(style(e).display);
  const blank = (n) => n && (n.nodeType === Node.COMMENT_NODE || (n.nodeType === Node.TEXT_NODE && !n.data.trim()));
  const after = (n) => { n = n.nextSibling; while (blank(n)) n = n.nextSibling; return n; };
  const first = (n) => { n = n.firstChild; while (blank(n)) n = n.nextSibling; return n; };
  // The top margin a block brings, with those of the first children it
  // collapses with; negative when any of them is (left alone).
  const topMargin = (e) => {
    let margin = px(style(e).marginTop);
    for (let child = first(e); margin >= 0 && isBlock(child) && !px(style(e).paddingTop)
         && !px(style(e).borderTopWidth); e = child, child = first(e))
      margin = px(style(child).marginTop) < 0 ? -1 : Math.max(margin, px(style(child).marginTop));
    return margin;
  };
  const body = style(document.body);
  const reach = 2 * (px(body.lineHeight) || 1.2 * px(body.fontSize));
  for (const heading of document.querySelectorAll('body > :is(h1, h2, h3, h4, h5, h6)')) {
    const next = after(heading);
    if (!isBlock(next))
      continue;
    const below = px(style(heading).marginBottom);
    const above = topMargin(next);
    if (below < 0 || above < 0)
      continue;
    const keep = document.createElement('div');
    keep.style.breakInside = 'avoid';
    keep.style.paddingBottom = reach + 'px';
    keep.style.marginBottom = -(reach + Math.min(below, above)) + 'px';
    heading.before(keep);
    keep.append(heading);
  }
});)");
}

// The page as the render engine wraps it, in UTF-8. Wrapping a marker rather
// than the body spares copying a page of megabytes to put the head before it.
QByteArray exportWrappedPage(const QString& body, const QString& title, bool printedOnly = false)
{
    // A private use character stands in for the body while the shell is built. The search is from
    // the end because the title, which comes earlier, could hold the same character, and it runs
    // after the head insertion, which shifts positions.
    const QChar marker(0xE000);
    QString shell(marker);
    ZQRender::wrapHTMLbody(shell, title, 0);
    // A page that is only printed is never seen on a screen. Laid out for one
    // too, it costs the engine a layout on loading and slows its printing: a
    // 200 KB page loads in a tenth of the time and prints in two thirds without.
    if (printedOnly)
        shell.insert(shell.lastIndexOf(QStringLiteral("</head>"), shell.lastIndexOf(marker)),
                     QStringLiteral("<style type=\"text/css\">@media screen { body { display: none; } }</style>\n"
                                    "<script>%1</script>\n")
                         .arg(exportKeepHeadingsScript()));
    // The body goes before the closing part, which holds no marker.
    const qsizetype at = shell.lastIndexOf(marker);
    // The three parts go through one encoder straight into one buffer: shell up to the marker,
    // body, shell after it.
    QStringEncoder utf8(QStringEncoder::Utf8);
    // requiredSpace is an upper bound for the encoded size, so the buffer starts too long and
    // uninitialized. The truncate below cuts it to the bytes really written; without it the page
    // would end in garbage.
    QByteArray page(utf8.requiredSpace(shell.size() + body.size()), Qt::Uninitialized);
    char* end = utf8.appendToBuffer(page.data(), QStringView(shell).left(at));
    end = utf8.appendToBuffer(end, body);
    // The + 1 steps over the marker itself, which must not reach the page.
    end = utf8.appendToBuffer(end, QStringView(shell).mid(at + 1));
    page.truncate(end - page.constData());
    return page;
}

void presentExportMessage(const QString& message)
{
    ZQError::presentError(ZQError::errorFromMessage(message));
}

} // namespace

// One PDF, preview or e-mail export in flight. It is shared between m_webExports and the callbacks
// that carry the export forward, so it can outlive its place in the list for as long as a callback
// still holds it.
struct ZQExportService::WebExport {
    std::shared_ptr<ZQExportWebView> view;
    // The temporary folder of the loaded page, which the job owns: finishWebExport removes it, or
    // the destructor if the export is still running. Hand-off folders for other programs are not
    // recorded here.
    QString folder;
    // The repeating image check of embedImages, empty for PDF and preview. It is kept here because
    // the function refers to itself only weakly.
    std::shared_ptr<std::function<void(int)>> pollImages;
    // Set once by finishWebExport; callbacks arriving later see it and stop.
    bool finished = false;
};

// One conflict "/x/a.png" gives: "a.png" already exists. Do you want to replace? Several names are
// joined by commas and take "exist". The last arg works on the second literal alone, so a "%1"
// within a file name is left as it is.
QString ZQExportService::replaceAlertMessage(const QStringList& conflictFiles)
{
    QStringList quoted;
    for (const QString& file : conflictFiles)
        quoted << QStringLiteral("\"%1\"").arg(QFileInfo(file).fileName());
    return quoted.join(QStringLiteral(", "))
        + QStringLiteral(" already exist%1. Do you want to replace?")
              .arg(conflictFiles.size() == 1 ? QStringLiteral("s") : QString());
}

QString ZQExportService::replaceAlertInformative(qsizetype conflictCount, const QString& folderName)
{
    const bool one = conflictCount == 1;
    // All five values go in with a single arg call, so a folder whose name contains "%4" is not
    // taken for a placeholder.
    return QStringLiteral("%1 with the same name already exist%2 in the folder %3. Replace %4 will overwrite %5 current content.")
        .arg(one ? QStringLiteral("A file or folder") : QStringLiteral("Files or folders"),
             one ? QStringLiteral("s") : QString(), folderName, one ? QStringLiteral("it") : QStringLiteral("them"),
             one ? QStringLiteral("its") : QStringLiteral("their"));
}

QPageLayout ZQExportService::pdfPageLayout()
{
    // Letter is chosen only for the US system of measurement; the UK imperial setting still gets
    // A4.
    const bool letter = QLocale::system().measurementSystem() == QLocale::ImperialUSSystem;
    // Margins are in points, 72 to the inch. Letter is 612 by 792 points, which leaves 468 by 648
    // for the text; A4 at 595 by 842 leaves 451 by 698.
    return QPageLayout(QPageSize(letter ? QPageSize::Letter : QPageSize::A4), QPageLayout::Portrait,
                       QMarginsF(72, 72, 72, 72), QPageLayout::Point);
}

// Starts with a factory for real engine views, which matches the initial true of m_engineWebViews;
// setWebViewFactory changes both together.
ZQExportService::ZQExportService(std::shared_ptr<ZQRender> render, QObject* parent)
    : QObject(parent), m_markupRender(std::move(render)), m_settings(ZSSettings::sharedSettings()),
      m_textTheme(ZSTextTheme::sharedTheme()),
      m_webViewFactory([] { return std::make_shared<ZQEngineExportWebView>(); })
{
}

// Exports still running are dropped without busyChanged or a message. Only their folders need
// removing here, since callbacks that arrive later find the QPointer empty and return.
ZQExportService::~ZQExportService()
{
    for (const WebExportPtr& job : m_webExports)
        ZQExportTemporaryFolders::remove(job->folder);
}

// HTML and Markdown

void ZQExportService::saveHTML(const plat::AttributedString& markup, const QString& title, QWidget* window,
                               bool verifyAttachements)
{
    // No folder yet: the images are written only once the user asks for them.
    const QString body = m_markupRender->renderMarkupToHTML(markup, QString(), nullptr);
    saveFile(markup, exportWrappedPage(body, title), QStringLiteral("%1.html").arg(title), window, 1,
             verifyAttachements);
}

void ZQExportService::saveMarkdown(const plat::AttributedString& markup, const QString& title, QWidget* window,
                                   bool verifyAttachements)
{
    // The markup's plain string is the file: it is encoded as UTF-8 and not rendered.
    saveFile(markup, markup.string().toUtf8(), QStringLiteral("%1.md").arg(title), window, 2, verifyAttachements);
}

// Runs in stages, and leaving at a later one keeps what the earlier ones wrote. The page is saved
// first; then, if images are wanted, the conflicts are gathered, the user picks the folder, agrees
// to any replacing, and the images are exported. Cancelling the folder panel or the alert
// therefore still leaves the saved page.
void ZQExportService::saveFile(const plat::AttributedString& markup, const QByteArray& savedBytes, const QString& title,
                               QWidget*, quint64 renderType, bool verifyAttachements)
{
    const auto panels = plat::Panels::current();
    ZQExportMarkupSavePanelEx accessory;
    plat::SavePanelRequest request;
    request.canCreateDirectories = true;
    request.prompt = QStringLiteral("Save");
    request.nameFieldStringValue = title.section(QLatin1Char('/'), -1);
    request.accessoryCheckBoxTitle = ZQExportMarkupSavePanelEx::checkBoxTitle();
    request.accessoryCheckBoxOn = accessory.isChecked();
    const std::optional<plat::SavePanelResult> saved = panels->runSavePanel(request);
    // No result means the user cancelled, and a remote address cannot be written as a file; both
    // end without a message.
    if (!saved || !saved->url.isLocalFile())
        return;
    const QString file = saved->url.toLocalFile();
    QString error;
    if (!plat::writeFileAtomically(file, savedBytes, &error)) {
        presentExportMessage(error);
        return;
    }
    // The check box state is taken over only after the page is written, so a cancelled panel or a
    // failed write does not change it. It must be set before exportImageToFolder is asked.
    accessory.setChecked(saved->accessoryCheckBoxOn);
    if (!accessory.exportImageToFolder())
        return;

    const QString savedFolder = exportFolderOf(file);
    QStringList conflicts;
    // The true asks for the conflicts only, before the user has agreed to anything; the last call
    // of this method passes false to go ahead. A false result ends the export here, before a
    // folder is asked for.
    if (!m_markupRender->exportFilesFromMarkdown(markup, conflicts, renderType, savedFolder, true, verifyAttachements))
        return;

    plat::OpenPanelRequest access;
    access.canChooseFiles = false;
    access.canChooseDirectories = true;
    access.allowsMultipleSelection = false;
    access.canCreateDirectories = false;
    access.prompt = QStringLiteral("Allow Access");
    // The panel opens at the page's folder, but the user is free to move to another one, which is
    // why the answer is compared below.
    access.directoryURL = QUrl::fromLocalFile(savedFolder);
    const std::optional<plat::OpenPanelResult> chosen = panels->runOpenPanel(access);
    if (!chosen || chosen->urls.isEmpty() || !chosen->urls.first().isLocalFile())
        return;
    const QString folder = chosen->urls.first().toLocalFile();
    // The conflicts found so far belong to the page's folder. For another folder they say nothing,
    // so the list is emptied and gathered again there.
    if (!sameExportFolder(folder, savedFolder)) {
        conflicts.clear();
        m_markupRender->exportFilesFromMarkdown(markup, conflicts, 2, folder, true, verifyAttachements);
    }
    if (!conflicts.isEmpty()) {
        // In a stable order: by file name.
        std::sort(conflicts.begin(), conflicts.end(), [](const QString& a, const QString& b) {
            // Only the file name is compared, because that is the part the alert shows.
            return QFileInfo(a).fileName() < QFileInfo(b).fileName();
        });
        plat::AlertRequest alert;
        alert.messageText = replaceAlertMessage(conflicts);
        // cleanPath drops a trailing slash: for "/home/a/Pics/" fileName alone would be empty,
        // while the cleaned path gives "Pics".
        alert.informativeText = replaceAlertInformative(conflicts.size(), QFileInfo(QDir::cleanPath(folder)).fileName());
        alert.buttons = {QStringLiteral("Replace"), QStringLiteral("Cancel")};
        alert.style = plat::AlertRequest::Style::Warning;
        alert.iconName = QStringLiteral("quorvel.png");
        // The answer is the button's index in the list above, so 0 is "Replace"; the order of the
        // buttons must stay in step with this test.
        if (panels->runAlert(alert) != 0)
            return;
    }
    QStringList none;
    m_markupRender->exportFilesFromMarkdown(markup, none, 2, folder, false, verifyAttachements);
}

// RTF, RTFD and the text editor

plat::MutableAttributedString ZQExportService::externalRich(const plat::AttributedString& markup, bool* isRtfd)
{
    // The rich text is first rendered, then adapted in place for other programs, and only then
    // searched for attachments. That result decides between a plain RTF file and RTFD, so the
    // check has to come last. The caller must pass a valid isRtfd, as it is written without a
    // test.
    plat::MutableAttributedString rich = m_markupRender->renderMarkupToRich(markup);
    m_markupRender->renderExternalRTFFromRich(rich);
    *isRtfd = plat::RtfWriter::containsAttachments(rich);
    return rich;
}

void ZQExportService::saveRTF(const plat::AttributedString& markup, const QString& title, QWidget*, bool)
{
    bool rtfd = false;
    const plat::MutableAttributedString rich = externalRich(markup, &rtfd);
    plat::SavePanelRequest request;
    request.canCreateDirectories = true;
    // Both values go in with one arg call, so a "%2" in the title survives. The extension has to
    // agree with the writer picked below from the same flag.
    request.nameFieldStringValue =
        QStringLiteral("%1.%2").arg(exportFileStem(title), rtfd ? QStringLiteral("rtfd") : QStringLiteral("rtf"));
    const std::optional<plat::SavePanelResult> saved = plat::Panels::current()->runSavePanel(request);
    if (!saved || !saved->url.isLocalFile())
        return;
    QString error;
    const QString file = saved->url.toLocalFile();
    const bool written = rtfd ? plat::RtfWriter::writeRtfd(rich, file, &error) : plat::RtfWriter::writeRtf(rich, file, &error);
    if (!written)
        presentExportMessage(error);
}

void ZQExportService::sendTextEditor(const plat::AttributedString& markup, const QString& title)
{
    bool rtfd = false;
    const plat::MutableAttributedString rich = externalRich(markup, &rtfd);
    const QString folder = ZQExportTemporaryFolders::makeFolder();
    // With no folder this path is meaningless, but it is never written: the && below stops before
    // either writer runs.
    const QString file = QDir(folder).filePath(
        QStringLiteral("%1.%2").arg(exportFileStem(title), rtfd ? QStringLiteral("rtfd") : QStringLiteral("rtf")));
    QString error;
    const bool written = !folder.isEmpty()
        && (rtfd ? plat::RtfWriter::writeRtfd(rich, file, &error) : plat::RtfWriter::writeRtf(rich, file, &error));
    if (!written) {
        ZQExportTemporaryFolders::remove(folder);
        // The error is still empty when the folder could not be made, since no writer has run; the
        // fixed text covers that case.
        presentExportMessage(error.isEmpty() ? QStringLiteral("Unable to create a temporary folder.") : error);
        return;
    }
    plat::Workspace::current()->openURL(QUrl::fromLocalFile(file));
    // The editor has only been asked to open the file and may not have read it yet, so the folder
    // is not removed directly here.
    ZQExportTemporaryFolders::removeAfterHandOff(folder);
}

// The browser

QString ZQExportService::writeTemporaryPage(const plat::AttributedString& markup, const QString& title,
                                            const QString& fileName, QString* folder, QString* error,
                                            bool printedOnly)
{
    *folder = ZQExportTemporaryFolders::makeFolder();
    // On failure the caller gets an empty path and an empty folder and has nothing to tidy up. On
    // success the folder becomes the caller's, to be removed or handed to startWebExport.
    if (folder->isEmpty()) {
        *error = QStringLiteral("Unable to create a temporary folder.");
        return QString();
    }
    // The images go into the folder, so the page's relative addresses resolve.
    const QString body = m_markupRender->renderMarkupToHTML(markup, *folder, nullptr);
    const QString file = QDir(*folder).filePath(fileName);
    // The images may already be in the folder when the page fails to write, so the whole folder
    // goes.
    if (!plat::writeFileAtomically(file, exportWrappedPage(body, title, printedOnly), error)) {
        ZQExportTemporaryFolders::remove(*folder);
        folder->clear();
        return QString();
    }
    return file;
}

void ZQExportService::sendSafari(const plat::AttributedString& markup, const QString& title)
{
    QString folder;
    QString error;
    const QString file = writeTemporaryPage(markup, title, exportSeconds() + QStringLiteral(".html"), &folder, &error);
    if (file.isEmpty()) {
        presentExportMessage(error);
        return;
    }
    const QUrl url = QUrl::fromLocalFile(file);
    // If no browser took the page, nobody will read the folder and it can go at once, unlike after
    // a successful hand-off.
    if (!plat::Workspace::current()->openURL(url)) {
        ZQExportTemporaryFolders::remove(folder);
        presentExportMessage(browserFailedFormat().arg(url.toString()));
        return;
    }
    ZQExportTemporaryFolders::removeAfterHandOff(folder);
}

// PDF and e-mail through the off-screen web view

void ZQExportService::prepareWebExport()
{
    // Warming up the engine is useful only while views come from the built-in factory; a replaced
    // factory would not use it.
    if (m_engineWebViews)
        ZQEngineExportWebView::prepare();
}

// Takes over folder, and from here on the job must end in finishWebExport. A failed load does that
// here; after a good load the duty passes to the loaded callback.
void ZQExportService::startWebExport(const QString& file, const QString& folder, const QString& failedMessage,
                                     std::function<void(const WebExportPtr&)> loaded)
{
    auto job = std::make_shared<WebExport>();
    job->view = m_webViewFactory();
    job->folder = folder;
    // The job is listed before loading starts, so a callback that comes at once finds it
    // registered and the destructor knows its folder.
    m_webExports.push_back(job);
    // Exports may overlap: only the step from none to one is announced, so a second export sends
    // no further signal.
    if (m_webExports.size() == 1)
        emit busyChanged(true);
    const QPointer<ZQExportService> self(this);
    // The job owns the view, and the view may hold this callback. A strong pointer here could keep
    // both alive forever.
    const std::weak_ptr<WebExport> weak = job;
    job->view->load(QUrl::fromLocalFile(file), [self, weak, failedMessage, loaded = std::move(loaded)](bool ok) {
        const WebExportPtr running = weak.lock();
        // A finished job may still be alive in a callback, so a live pointer alone is not enough.
        if (!self || !running || running->finished)
            return;
        if (!ok) {
            self->finishWebExport(running, failedMessage);
            return;
        }
        loaded(running);
    });
}

void ZQExportService::finishWebExport(const WebExportPtr& job, const QString& failedMessage)
{
    // Makes a second call harmless: no repeated folder removal, signal or message.
    if (job->finished)
        return;
    job->finished = true;
    // The image poll holds the job: break the cycle.
    job->pollImages.reset();
    ZQExportTemporaryFolders::remove(job->folder);
    // Callers pass a copy of the pointer, not an element of m_webExports. A reference into the
    // list would no longer name this job after the erase, yet it is used again below.
    std::erase(m_webExports, job);
    // The view may be the caller: let it go once its callback has returned.
    plat::dispatchMainAsync([job] {});
    // With two exports running, the first to end leaves one in the list and the service stays
    // busy.
    if (m_webExports.empty())
        emit busyChanged(false);
    // An empty text means success or a cancelled panel. The message comes last, when the folder is
    // gone and the busy state is settled.
    if (!failedMessage.isEmpty())
        presentExportMessage(failedMessage);
}

void ZQExportService::embedImages(const WebExportPtr& job, std::function<void()> then)
{
    const QPointer<ZQExportService> self(this);
    job->view->runScript(exportEmbedImagesScript(job->folder), [self, job, then](const QVariant&) {
        // Data addresses decode asynchronously: wait until every image is in (a few seconds at most).
        auto poll = std::make_shared<std::function<void(int)>>();
        *poll = [self, job, then, weakPoll = std::weak_ptr<std::function<void(int)>>(poll)](int triesLeft) {
            // Covers both ends: the service destroyed, or the job finished between two rounds.
            if (!self || job->finished)
                return;
            // The complete flag also turns true for an image that failed to load, so a broken
            // image does not hold up the export.
            job->view->runScript(QStringLiteral("[...document.images].every(i => i.complete)"),
                                 [self, job, then, weakPoll, triesLeft](const QVariant& complete) {
                                     // Locking keeps the function alive while then runs, even if
                                     // that ends the job and finishWebExport drops pollImages.
                                     const auto again = weakPoll.lock();
                                     if (!self || job->finished || !again)
                                         return;
                                     // When the tries run out the export goes on with the images
                                     // that are in, rather than fail.
                                     if (complete.toBool() || triesLeft <= 0) {
                                         then();
                                         return;
                                     }
                                     // Starting at 500, there are up to 501 checks with 500 pauses
                                     // of 10 ms between them, about 5 seconds plus the time the
                                     // scripts take. With self as context, the timer is dropped if
                                     // the service goes.
                                     QTimer::singleShot(10, self, [again, triesLeft] { (*again)(triesLeft - 1); });
                                 });
        };
        // The job must own the function before the first round, because the function's own pointer
        // to itself is weak and would otherwise expire when this callback returns.
        job->pollImages = poll;
        (*poll)(500);
    });
}

void ZQExportService::savePDF(const plat::AttributedString& markup, const QString& title, QWidget*, bool)
{
    QString folder;
    QString error;
    const QString file = writeTemporaryPage(markup, title, exportSeconds() + QStringLiteral(".html"), &folder, &error,
                                            true);
    if (file.isEmpty()) {
        presentExportMessage(pdfFailedMessage());
        return;
    }
    const QPointer<ZQExportService> self(this);
    startWebExport(file, folder, pdfFailedMessage(), [self](const WebExportPtr& job) {
        plat::SavePanelRequest request;
        request.canCreateDirectories = true;
        // The suggested name comes from the loaded page's title, so the panel can open only after
        // loading.
        request.nameFieldStringValue = QStringLiteral("%1.pdf").arg(exportFileStem(job->view->title()));
        const std::optional<plat::SavePanelResult> saved = plat::Panels::current()->runSavePanel(request);
        // The service may have been destroyed while the panel was open; its destructor has then
        // already removed the folder.
        if (!self)
            return;
        if (!saved || !saved->url.isLocalFile()) {
            // A cancelled panel is no failure: the job ends without a message.
            self->finishWebExport(job);
            return;
        }
        const QString target = saved->url.toLocalFile();
        job->view->printToPdf(pdfPageLayout(), [self, job, target](const QByteArray& pdf) {
            if (!self)
                return;
            // Empty data is how a failed print shows itself; it is caught before the target is
            // touched, so an existing file there is not overwritten.
            const bool written =
                !pdf.isEmpty() && plat::writeFileAtomically(target, plat::pdfWithTitle(pdf, job->view->title()));
            self->finishWebExport(job, written ? QString() : pdfFailedMessage());
        });
    });
}

void ZQExportService::sendPreview(const plat::AttributedString& markup)
{
    QString folder;
    QString error;
    const QString file = writeTemporaryPage(markup, QStringLiteral("Quorvel Preview"),
                                            exportSeconds() + QStringLiteral(".html"), &folder, &error, true);
    if (file.isEmpty()) {
        presentExportMessage(pdfFailedMessage());
        return;
    }
    const QPointer<ZQExportService> self(this);
    startWebExport(file, folder, pdfFailedMessage(), [self](const WebExportPtr& job) {
        job->view->printToPdf(pdfPageLayout(), [self, job](const QByteArray& pdf) {
            if (!self)
                return;
            // The page's folder goes with the export; the PDF gets a folder of its own.
            const QString handOff = pdf.isEmpty() ? QString() : ZQExportTemporaryFolders::makeFolder();
            // With an empty handOff this names a file in the current directory, but the test below
            // returns before anything is written.
            const QString target = QDir(handOff).filePath(QStringLiteral("Quorvel-%1.pdf").arg(exportSeconds()));
            if (handOff.isEmpty() || !plat::writeFileAtomically(target, plat::pdfWithTitle(pdf, job->view->title()))) {
                ZQExportTemporaryFolders::remove(handOff);
                self->finishWebExport(job, pdfFailedMessage());
                return;
            }
            plat::Workspace::current()->openURL(QUrl::fromLocalFile(target));
            // The PDF viewer may still be reading the file, so its folder is released separately
            // from the page's folder, which finishWebExport removes right away.
            ZQExportTemporaryFolders::removeAfterHandOff(handOff);
            self->finishWebExport(job);
        });
    });
}

void ZQExportService::sendEmail(const plat::AttributedString& markup)
{
    QString folder;
    QString error;
    // Unlike PDF and preview, the page is not marked printedOnly: the archive is read on a screen,
    // where that style would hide the body.
    const QString file = writeTemporaryPage(markup, QStringLiteral("Quorvel Email"),
                                            ZSUtils::uuid() + QStringLiteral(".html"),
                                            &folder, &error);
    if (file.isEmpty()) {
        presentExportMessage(emailFailedMessage());
        return;
    }
    const QPointer<ZQExportService> self(this);
    startWebExport(file, folder, emailFailedMessage(), [self](const WebExportPtr& job) {
        // The images have to be inside the page before it is archived, because finishWebExport
        // later removes the folder they came from.
        self->embedImages(job, [self, job] {
            const QString handOff = ZQExportTemporaryFolders::makeFolder();
            if (handOff.isEmpty()) {
                self->finishWebExport(job, emailFailedMessage());
                return;
            }
            const QString archive = QDir(handOff).filePath(QStringLiteral("Quorvel-%1.mhtml").arg(exportSeconds()));
            job->view->saveWebArchive(archive, [self, job, handOff, archive](bool ok) {
                if (!self) {
                    // The destructor knows only the folders of listed jobs, so this one has to be
                    // removed here when the service is gone.
                    ZQExportTemporaryFolders::remove(handOff);
                    return;
                }
                // A reported success is not enough: the file must really exist before a composer
                // is told to attach it.
                if (!ok || !QFileInfo(archive).isFile()) {
                    ZQExportTemporaryFolders::remove(handOff);
                    self->finishWebExport(job, emailFailedMessage());
                    return;
                }
                // The composer may read its attachment only when the message
                // is sent: the archive stays until the next start.
                const bool started = plat::Workspace::current()->launchProgram(
                    QStringLiteral("xdg-email"), {QStringLiteral("--attach"), archive});
                // Only the launch is checked. If it failed, no program will want the archive and
                // its folder goes at once.
                if (!started)
                    ZQExportTemporaryFolders::remove(handOff);
                self->finishWebExport(job, started ? QString() : emailFailedMessage());
            });
        });
    });
}
