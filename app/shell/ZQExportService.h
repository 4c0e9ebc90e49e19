#pragma once
// Turns one page, given as markup, into every export of the program: an HTML
// page or a Markdown file (each optionally with the page's images beside it),
// RTF or RTFD, a PDF, and the hand-offs to the default browser, PDF viewer,
// text editor and e-mail composer. PDF and e-mail load the page into an
// off-screen web view; while one of those runs the service is busy, and the
// window stays responsive (nothing waits in a nested loop for the engine).
// Main thread only.

#include "app/shell/ZQExportWebView.h"
#include "platform/text/AttributedString.h"

#include <QObject>
#include <QPageLayout>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class QWidget;
class ZQRender;
class ZSSettings;
class ZSTextTheme;

class ZQExportService : public QObject {
    Q_OBJECT
public:
    static QString pdfFailedMessage() { return QStringLiteral("Sorry, Quorvel failed to export this page to PDF."); }
    static QString emailFailedMessage() { return QStringLiteral("Sorry, Quorvel failed to export this page to Email."); }
    static QString browserFailedFormat() { return QStringLiteral("Quorvel faild to open browser for export file %1."); }
    // The replace alert's texts for the conflicting files and the chosen folder.
    static QString replaceAlertMessage(const QStringList& conflictFiles);
    static QString replaceAlertInformative(qsizetype conflictCount, const QString& folderName);
    // The page size and margins every PDF is printed with.
    static QPageLayout pdfPageLayout();

    // initWithRender:
    explicit ZQExportService(std::shared_ptr<ZQRender> render, QObject* parent = nullptr);
    ~ZQExportService() override;

    const std::shared_ptr<ZQRender>& markupRender() const { return m_markupRender; }
    void setMarkupRender(std::shared_ptr<ZQRender> render) { m_markupRender = std::move(render); }
    const std::shared_ptr<ZSSettings>& settings() const { return m_settings; }
    const std::shared_ptr<ZSTextTheme>& textTheme() const { return m_textTheme; }

    // verifyAttachements: YES writes the images the text refers to, NO every
    // image of the render context.
    void saveHTML(const plat::AttributedString& markup, const QString& title, QWidget* window, bool verifyAttachements);
    void saveMarkdown(const plat::AttributedString& markup, const QString& title, QWidget* window,
                      bool verifyAttachements);
    void savePDF(const plat::AttributedString& markup, const QString& title, QWidget* window, bool verifyAttachements);
    void saveRTF(const plat::AttributedString& markup, const QString& title, QWidget* window, bool verifyAttachements);
    void sendSafari(const plat::AttributedString& markup, const QString& title);
    void sendPreview(const plat::AttributedString& markup);
    void sendEmail(const plat::AttributedString& markup);
    void sendTextEditor(const plat::AttributedString& markup, const QString& title);

    // A PDF or e-mail export is under way.
    bool isBusy() const { return !m_webExports.empty(); }

    // A PDF or e-mail export may come soon: starts the web engine's page now.
    void prepareWebExport();

    using WebViewFactory = std::function<std::shared_ptr<ZQExportWebView>()>;
    void setWebViewFactory(WebViewFactory factory)
    {
        m_webViewFactory = std::move(factory);
        m_engineWebViews = false;
    }

signals:
    void busyChanged(bool busy);

private:
    struct WebExport;
    using WebExportPtr = std::shared_ptr<WebExport>;

    // The save panel shared by HTML (renderType 1) and Markdown (2).
    void saveFile(const plat::AttributedString& markup, const QByteArray& savedBytes, const QString& title,
                  QWidget* window, quint64 renderType, bool verifyAttachements);
    // The page with its images in a new temporary folder; the HTML file's
    // path, or empty (folder removed) when it could not be written. A page
    // printedOnly shows nothing on a screen, only in print.
    QString writeTemporaryPage(const plat::AttributedString& markup, const QString& title, const QString& fileName,
                               QString* folder, QString* error, bool printedOnly = false);
    // Loads file into a new web view and calls loaded with it once the page is in.
    void startWebExport(const QString& file, const QString& folder, const QString& failedMessage,
                        std::function<void(const WebExportPtr&)> loaded);
    void finishWebExport(const WebExportPtr& job, const QString& failedMessage = QString());
    // Puts the page's local images into the page itself as data addresses
    // (an archive reopened elsewhere may not read local files), then calls then.
    void embedImages(const WebExportPtr& job, std::function<void()> then);
    // The rich text for other programs and whether it is RTFD.
    plat::MutableAttributedString externalRich(const plat::AttributedString& markup, bool* isRtfd);

    std::shared_ptr<ZQRender> m_markupRender;
    std::shared_ptr<ZSSettings> m_settings;
    std::shared_ptr<ZSTextTheme> m_textTheme;
    WebViewFactory m_webViewFactory;
    bool m_engineWebViews = true;
    std::vector<WebExportPtr> m_webExports;
};
