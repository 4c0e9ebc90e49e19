/*
 * Runs off-screen Qt WebEngine pages and turns the engine's signals and callbacks into the
 * handlers that callers pass in. Each page hangs under one shared engine object, while the
 * handlers sit in a State that the engine's callbacks reach through weak pointers, so a load or
 * script result that comes after the State has gone is dropped. A load raises the loading flag,
 * and the first success, failure or stop lowers it and reports. The methods that start work first
 * check that the page still exists, and if not they answer with a failure from a later turn of the
 * main queue.
 */
#include "platform/web/WebPage.h"

#include "platform/foundation/Dispatch.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QTemporaryFile>
#include <QWebEngineDownloadRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <map>

namespace plat {

namespace {

// setHtml() travels as a base64 data URL, which Chromium refuses beyond 2 MB.
constexpr qsizetype MaxInlinePageBytes = 1024 * 1024;

// Every page lives in one off-the-record profile, so nothing reaches the disk.
// Pages and profile must be gone before the engine shuts down with the
// application object: a post routine registered after the engine's own runs
// before it and deletes them.
struct Engine {
    QWebEngineProfile* profile = nullptr;
    // A plain QObject, there so that deleting it deletes the pages still under it before their
    // profile goes.
    QObject* pages = nullptr; // parent of every page
};

// Makes the profile on first use; a null profile is the sign that nothing has been made yet.
Engine& engine()
{
    static Engine shared;
    if (!shared.profile) {
        shared.profile = new QWebEngineProfile();
        shared.pages = new QObject();
        // The pages go before the profile because a QWebEnginePage must not outlive its profile.
        // Deleting them also nulls the QPointer in each State, which is how the methods below
        // learn that the engine has shut down.
        qAddPostRoutine([] {
            delete shared.pages;
            shared.pages = nullptr;
            delete shared.profile;
            shared.profile = nullptr;
        });
    }
    return shared;
}

// The page with a base element first in its head, for loading from a file.
QByteArray withBaseElement(const QByteArray& html, const QUrl& baseUrl)
{
    QByteArray href = baseUrl.toString(QUrl::FullyEncoded).toUtf8();
    // The ampersands go first; the other way round, the & of a fresh &quot; would be escaped
    // again. An address ending in ?a=1&b=2 becomes ?a=1&amp;b=2.
    href.replace('&', "&amp;").replace('"', "&quot;");
    const QByteArray base = "<base href=\"" + href + "\">";
    const qsizetype head = html.indexOf("<head");
    const qsizetype headEnd = head < 0 ? -1 : html.indexOf('>', head);
    QByteArray out = html;
    // The position is just past the > that closes the head tag, or 0, in front of the whole text,
    // when no such tag was found.
    out.insert(headEnd < 0 ? 0 : headEnd + 1, base);
    return out;
}

} // namespace

// Kept apart from WebPage and shared, so that a handler may destroy the WebPage while one of these
// methods is still running.
struct WebPage::State : std::enable_shared_from_this<State> {
    QPointer<QWebEnginePage> page;
    LoadHandler loadHandler;
    // True from the call that starts a load until its first outcome, and not set by navigation the
    // page starts itself, whose end therefore goes unreported.
    bool loading = false;
    // QTemporaryFile removes its file when destroyed, so this keeps a large page on disk until the
    // next load or the end of State.
    std::unique_ptr<QTemporaryFile> pageFile;
    // Handlers still waiting for a result, by the number evaluateJavaScript gave them.
    std::map<quint64, ScriptHandler> scripts;
    quint64 lastScript = 0;

    void finishLoad(bool ok, const QString& error)
    {
        // A second outcome for the same load, such as a renderer ending after a failure was
        // reported, stops here.
        if (!loading)
            return;
        // Lowered before the handler runs, so that the handler can start another load whose flag
        // then stays up.
        loading = false;
        const auto keepAlive = shared_from_this();
        if (loadHandler)
            loadHandler(ok, error);
    }

    void finishScript(quint64 id, const QVariant& result)
    {
        const auto it = scripts.find(id);
        // An unknown number means the script was already answered, for instance by rendererGone().
        if (it == scripts.end())
            return;
        const ScriptHandler handler = std::move(it->second);
        // The entry leaves the map before the handler is called: it cannot be answered twice, and
        // the handler may add scripts of its own.
        scripts.erase(it);
        const auto keepAlive = shared_from_this();
        handler(result);
    }

    // The renderer ended: nothing that was asked for will come.
    void rendererGone()
    {
        finishLoad(false, QStringLiteral("The page's renderer ended"));
        // Looks up the first entry afresh on each round, since a handler may change the map.
        while (!scripts.empty())
            finishScript(scripts.begin()->first, QVariant());
    }

    void failLater(const QString& error)
    {
        dispatchMainAsync([weak = weak_from_this(), error] {
            if (const auto self = weak.lock())
                self->finishLoad(false, error);
        });
    }
};

WebPage::WebPage() : d(std::make_shared<State>())
{
    Engine& shared = engine();
    d->page = new QWebEnginePage(shared.profile, shared.pages);
    // A strong pointer here would keep the State and its handlers alive for as long as the page
    // exists.
    const std::weak_ptr<State> weak = d;
    QObject::connect(d->page, &QWebEnginePage::loadingChanged, d->page,
                     [weak](const QWebEngineLoadingInfo& info) {
                         const auto self = weak.lock();
                         if (!self)
                             return;
                         switch (info.status()) {
                         case QWebEngineLoadingInfo::LoadSucceededStatus:
                             self->finishLoad(true, QString());
                             break;
                         case QWebEngineLoadingInfo::LoadFailedStatus:
                             self->finishLoad(false, info.errorString().isEmpty()
                                                         ? QStringLiteral("Load failed with code %1").arg(info.errorCode())
                                                         : info.errorString());
                             break;
                         case QWebEngineLoadingInfo::LoadStoppedStatus:
                             self->finishLoad(false, QStringLiteral("The load was stopped"));
                             break;
                         // Nothing to do, as the load methods raised the flag before they called
                         // the engine.
                         case QWebEngineLoadingInfo::LoadStartedStatus:
                             break;
                         }
                     });
    QObject::connect(d->page, &QWebEnginePage::renderProcessTerminated, d->page, [weak] {
        if (const auto self = weak.lock())
            self->rendererGone();
    });
}

WebPage::~WebPage()
{
    // Not delete: this may run inside one of the page's own signals.
    if (d->page)
        d->page->deleteLater();
}

void WebPage::setLoadHandler(LoadHandler handler)
{
    d->loadHandler = std::move(handler);
}

bool WebPage::isLoading() const
{
    return d->loading;
}

QString WebPage::title() const
{
    return d->page ? d->page->title() : QString();
}

void WebPage::loadURL(const QUrl& url)
{
    // Raised before the page is checked, because finishLoad() ignores a failure reported while no
    // load is under way.
    d->loading = true;
    d->pageFile.reset();
    if (!d->page) {
        d->failLater(QStringLiteral("The web engine has shut down"));
        return;
    }
    d->page->load(url);
}

void WebPage::printToPdf(const QPageLayout& layout, PdfHandler handler)
{
    const std::weak_ptr<State> weak = d;
    if (!d->page) {
        dispatchMainAsync([handler = std::move(handler)] { handler(QByteArray()); });
        return;
    }
    // The engine answers once, with no data when printing failed.
    d->page->printToPdf(
        [weak, handler = std::move(handler)](const QByteArray& pdf) {
            // This only keeps a living State alive during the call; the handler gets its data even
            // if the WebPage has gone.
            const auto keepAlive = weak.lock();
            handler(pdf);
        },
        layout);
}

void WebPage::saveMimeHtml(const QString& path, SaveHandler handler)
{
    if (!d->page) {
        dispatchMainAsync([handler = std::move(handler)] { handler(false, QStringLiteral("The web engine has shut down")); });
        return;
    }
    // Saving runs as a download of the profile; ours is the save of this page.
    const QPointer<QWebEnginePage> page = d->page;
    // The slot has to disconnect itself, but its connection exists only once connect() returns, so
    // both share this holder.
    auto connection = std::make_shared<QMetaObject::Connection>();
    auto done = std::make_shared<SaveHandler>(std::move(handler));
    *connection = QObject::connect(
        engine().profile, &QWebEngineProfile::downloadRequested, page,
        [page, connection, done](QWebEngineDownloadRequest* download) {
            // The profile announces downloads of all its pages, so those of other pages are passed
            // over and the slot stays connected.
            if (!download->isSavePageDownload() || download->page() != page)
                return;
            QObject::disconnect(*connection);
            // May run twice, from the signal and from the direct call below; emptying done lets
            // only the first finished run report.
            const auto finish = [download, done] {
                if (!download->isFinished() || !*done)
                    return;
                const SaveHandler report = std::move(*done);
                *done = nullptr;
                const bool ok = download->state() == QWebEngineDownloadRequest::DownloadCompleted;
                report(ok, ok ? QString()
                              : download->interruptReasonString().isEmpty() ? QStringLiteral("The page was not saved")
                                                                             : download->interruptReasonString());
            };
            QObject::connect(download, &QWebEngineDownloadRequest::isFinishedChanged, page, finish);
            if (download->state() == QWebEngineDownloadRequest::DownloadRequested)
                download->accept();
            // Covers a download that had already finished before the signal was connected.
            finish();
        });
    d->page->save(path, QWebEngineDownloadRequest::MimeHtmlSaveFormat);
}

void WebPage::loadHTMLString(const QString& html, const QUrl& baseUrl)
{
    d->loading = true;
    d->pageFile.reset();
    if (!d->page) {
        d->failLater(QStringLiteral("The web engine has shut down"));
        return;
    }
    const QByteArray bytes = html.toUtf8();
    // Measured in UTF-8 bytes, not characters. Base64 makes 4 bytes of every 3, so 1,048,576 bytes
    // grow to about 1.4 million, still under the limit.
    if (bytes.size() <= MaxInlinePageBytes) {
        d->page->setHtml(html, baseUrl);
        return;
    }
    auto file = std::make_unique<QTemporaryFile>(QDir::temp().filePath(QStringLiteral("quorvel-page-XXXXXX.html")));
    const QByteArray page = withBaseElement(bytes, baseUrl);
    // A short write counts as a failure, and the flush puts the whole text on disk before the
    // engine reads it by name.
    if (!file->open() || file->write(page) != page.size() || !file->flush()) {
        d->failLater(QStringLiteral("Cannot write the page to a temporary file: %1").arg(file->errorString()));
        return;
    }
    d->page->load(QUrl::fromLocalFile(file->fileName()));
    // load() returns before the file has been read, so the file must outlive this call.
    d->pageFile = std::move(file);
}

void WebPage::evaluateJavaScript(const QString& script, ScriptHandler handler)
{
    const quint64 id = ++d->lastScript;
    // Stored before the script runs, so that rendererGone() can answer it if no result ever comes.
    d->scripts.emplace(id, std::move(handler));
    const std::weak_ptr<State> weak = d;
    if (!d->page) {
        dispatchMainAsync([weak, id] {
            if (const auto self = weak.lock())
                self->finishScript(id, QVariant());
        });
        return;
    }
    d->page->runJavaScript(script, 0, [weak, id](const QVariant& result) {
        if (const auto self = weak.lock())
            self->finishScript(id, result);
    });
}

} // namespace plat
