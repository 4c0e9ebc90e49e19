#include "app/shell/ZQExportWebView.h"

#include "platform/web/WebPage.h"

ZQEngineExportWebView::ZQEngineExportWebView() : m_page(std::make_unique<plat::WebPage>()) {}

ZQEngineExportWebView::~ZQEngineExportWebView() = default;

void ZQEngineExportWebView::load(const QUrl& fileURL, std::function<void(bool ok)> done)
{
    m_page->setLoadHandler([done = std::move(done)](bool ok, const QString& error) {
        if (!ok)
            qWarning().noquote() << QStringLiteral("Export page failed to load: %1").arg(error);
        done(ok);
    });
    m_page->loadURL(fileURL);
}

QString ZQEngineExportWebView::title() const
{
    return m_page->title();
}

void ZQEngineExportWebView::runScript(const QString& script, std::function<void(const QVariant& result)> done)
{
    m_page->evaluateJavaScript(script, std::move(done));
}

void ZQEngineExportWebView::printToPdf(const QPageLayout& layout, std::function<void(const QByteArray& pdf)> done)
{
    m_page->printToPdf(layout, std::move(done));
}

void ZQEngineExportWebView::saveWebArchive(const QString& path, std::function<void(bool ok)> done)
{
    m_page->saveMimeHtml(path, [done = std::move(done)](bool ok, const QString& error) {
        if (!ok)
            qWarning().noquote() << QStringLiteral("Export page not archived: %1").arg(error);
        done(ok);
    });
}
