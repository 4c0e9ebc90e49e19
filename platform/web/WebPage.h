#pragma once
// An off-screen web page: loads an HTML string against a base URL, tells when
// the load has finished or failed, and runs scripts whose results arrive
// later. Main thread only; every handler is called on the main thread, never
// from inside the call that started the work.
//
// Needs a QGuiApplication made with Qt::AA_ShareOpenGLContexts set beforehand.
// Headless it also needs QT_QPA_PLATFORM=offscreen,
// QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu and, as root,
// QTWEBENGINE_DISABLE_SANDBOX=1.

#include <QByteArray>
#include <QPageLayout>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <functional>
#include <memory>

namespace plat {

class WebPage {
public:
    WebPage();
    ~WebPage();
    WebPage(const WebPage&) = delete;
    WebPage& operator=(const WebPage&) = delete;

    // ok false with a description when the load failed, was stopped or the
    // page's renderer ended; each load is reported exactly once.
    using LoadHandler = std::function<void(bool ok, const QString& error)>;
    void setLoadHandler(LoadHandler handler);

    // Relative addresses in html resolve against baseUrl. Any size of page:
    // large ones are loaded from a private temporary file.
    void loadHTMLString(const QString& html, const QUrl& baseUrl);
    // Loads a document by address (a local file's relative addresses resolve beside it).
    void loadURL(const QUrl& url);
    bool isLoading() const;
    // The loaded page's title element, or empty.
    QString title() const;

    // The script's value as Qt converts it (strings, numbers, lists, maps);
    // an invalid QVariant when the script failed or the page went away.
    using ScriptHandler = std::function<void(const QVariant& result)>;
    void evaluateJavaScript(const QString& script, ScriptHandler handler);

    // The loaded page printed as a PDF: as wide as the layout's printable
    // width, over as many pages as needed; empty data when printing failed.
    using PdfHandler = std::function<void(const QByteArray& pdf)>;
    void printToPdf(const QPageLayout& layout, PdfHandler handler);

    // The loaded page with its images as one MIME HTML file at path; ok false
    // with a description when it could not be written.
    using SaveHandler = std::function<void(bool ok, const QString& error)>;
    void saveMimeHtml(const QString& path, SaveHandler handler);

private:
    struct State;
    std::shared_ptr<State> d;
};

} // namespace plat
