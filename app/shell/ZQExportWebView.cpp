#include "app/shell/ZQExportWebView.h"

#include "platform/web/WebPage.h"

#include <QDebug>

namespace {

// A fresh page made ahead of an export: starting its renderer takes half a
// second or more. Each page serves one export only; a page that has printed
// a long document loads and prints the next one far slower.
struct SpareExportPage {
    std::unique_ptr<plat::WebPage> page;
    bool ready = false;
};

SpareExportPage& spareExportPage()
{
    static SpareExportPage spare;
    return spare;
}

} // namespace

ZQEngineExportWebView::ZQEngineExportWebView()
{
    // Only a page whose blank load has ended: a load still under way would
    // be stopped by ours and report that stop to us.
    SpareExportPage& spare = spareExportPage();
    if (spare.page && spare.ready)
        m_page = std::move(spare.page);
    else
        m_page = std::make_unique<plat::WebPage>();
}

void ZQEngineExportWebView::prepare()
{
    SpareExportPage& spare = spareExportPage();
    if (spare.page)
        return;
    spare.page = std::make_unique<plat::WebPage>();
    spare.ready = false;
    plat::WebPage* page = spare.page.get();
    page->setLoadHandler([page](bool ok, const QString&) {
        SpareExportPage& current = spareExportPage();
        if (current.page.get() != page)
            return;
        current.ready = ok;
        // A page that cannot load a blank page is of no use; its state
        // outlives this handler, which it is running.
        if (!ok)
            current.page.reset();
    });
    page->loadURL(QUrl(QStringLiteral("about:blank")));
}

bool ZQEngineExportWebView::isPrepared()
{
    return spareExportPage().page && spareExportPage().ready;
}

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
