#pragma once
// The off-screen web view that PDF and e-mail exports load their page into:
// it reports the end of the load, the page's title, prints a PDF and saves a
// web archive (MIME HTML). The export service makes one per export through a
// factory that tests replace, e.g. to make the engine fail. The engine's view
// may start its page ahead of the export.

#include <QByteArray>
#include <QPageLayout>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <functional>
#include <memory>

namespace plat {
class WebPage;
}

class ZQExportWebView {
public:
    virtual ~ZQExportWebView() = default;

    // Every handler runs later on the main thread, exactly once.
    virtual void load(const QUrl& fileURL, std::function<void(bool ok)> done) = 0;
    virtual QString title() const = 0;
    // The script's value in the loaded page (invalid when it failed).
    virtual void runScript(const QString& script, std::function<void(const QVariant& result)> done) = 0;
    // Empty data when printing failed.
    virtual void printToPdf(const QPageLayout& layout, std::function<void(const QByteArray& pdf)> done) = 0;
    virtual void saveWebArchive(const QString& path, std::function<void(bool ok)> done) = 0;
};

// The web engine's page.
class ZQEngineExportWebView final : public ZQExportWebView {
public:
    ZQEngineExportWebView();
    ~ZQEngineExportWebView() override;

    // Starts one page ahead (e.g. when the export popover opens) for the next
    // view to take; nothing when one is waiting already.
    static void prepare();
    // A page is waiting and ready.
    static bool isPrepared();

    void load(const QUrl& fileURL, std::function<void(bool ok)> done) override;
    QString title() const override;
    void runScript(const QString& script, std::function<void(const QVariant& result)> done) override;
    void printToPdf(const QPageLayout& layout, std::function<void(const QByteArray& pdf)> done) override;
    void saveWebArchive(const QString& path, std::function<void(bool ok)> done) override;

private:
    std::unique_ptr<plat::WebPage> m_page;
};
