// Exports of a whole page through the export service: a PDF of a 200 KB page
// printed by the web engine (from the click, the popover having opened), and
// an HTML page of 1 MB with its images written beside it (the panels answered
// at once). EXPORT_BENCH_PDF=file keeps the last PDF, to look at its pages.

#include "BenchPages.h"
#include "app/shell/ZQExportService.h"
#include "app/shell/ZQExportWebView.h"
#include "kit/foundation/ImageExs.h"
#include "kit/model/ZQAttachedStorage.h"
#include "kit/model/ZQRenderContext.h"
#include "kit/model/ZSUtils.h"
#include "kit/render/ZQRender.h"
#include "platform/panels/Panels.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

QByteArray benchPng(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(30, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    return bytes;
}

// A page of size with imageCount images, each in the render context.
QString pageWithImages(ZQRender& render, qsizetype size, int imageCount)
{
    QString page = BenchPages::samplePage(size);
    const QByteArray png = benchPng(320, 200);
    for (int i = 0; i < imageCount; ++i) {
        const QString path = QStringLiteral("images/pic%1.png").arg(i);
        auto storage = render.renderContext()->createAttachedStroage(QStringLiteral("ZQMacroImage"), ZSUtils::uuid());
        const auto payload = storage->attachedObject();
        payload->setUrl(QString());
        payload->setOriginalFileName(path);
        payload->setImageFileName(path);
        payload->setOriginalImage(Exs::loadImageFromData(png));
        page += QStringLiteral("\n![picture %1](%2)\n").arg(i).arg(path);
    }
    return page;
}

void BM_PdfOf200KBPage(benchmark::State& state)
{
    auto panels = std::make_shared<plat::ScriptedPanels>();
    plat::Panels::setCurrent(panels);
    auto render = std::make_shared<ZQRender>();
    const plat::AttributedString markup(pageWithImages(*render, 200 * 1024, 2));
    ZQExportService service(render);
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("page.pdf"));
    for (auto _ : state) {
        // The export popover starts the engine's page as it opens; a person
        // takes longer to pick the row than the page takes to start.
        state.PauseTiming();
        QElapsedTimer waited;
        waited.start();
        while (!ZQEngineExportWebView::isPrepared() && waited.elapsed() < 30000) {
            service.prepareWebExport();
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        state.ResumeTiming();
        panels->queueSavePanelResult(plat::SavePanelResult{QUrl::fromLocalFile(pdf), false});
        // Waits as the program's own event loop does, without spinning.
        QEventLoop loop;
        QObject::connect(&service, &ZQExportService::busyChanged, &loop, [&](bool busy) {
            if (!busy)
                loop.quit();
        });
        service.savePDF(markup, QStringLiteral("Bench"), nullptr, false);
        if (service.isBusy())
            loop.exec();
    }
    if (!panels->presentedErrors().isEmpty() || QFileInfo(pdf).size() == 0)
        state.SkipWithError("the PDF was not written");
    state.counters["pdf_KB"] = double(QFileInfo(pdf).size()) / 1024;
    const QString kept = qEnvironmentVariable("EXPORT_BENCH_PDF");
    if (!kept.isEmpty()) {
        QFile::remove(kept);
        QFile::copy(pdf, kept);
    }
    plat::Panels::setCurrent(nullptr);
}
BENCHMARK(BM_PdfOf200KBPage)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_HtmlWithImagesOf1MBPage(benchmark::State& state)
{
    auto panels = std::make_shared<plat::ScriptedPanels>();
    plat::Panels::setCurrent(panels);
    auto render = std::make_shared<ZQRender>();
    const plat::AttributedString markup(pageWithImages(*render, 1024 * 1024, 20));
    ZQExportService service(render);
    QTemporaryDir dir;
    const QString html = dir.filePath(QStringLiteral("page.html"));
    plat::OpenPanelResult folder;
    folder.urls = {QUrl::fromLocalFile(dir.path())};
    for (auto _ : state) {
        panels->queueSavePanelResult(plat::SavePanelResult{QUrl::fromLocalFile(html), true});
        panels->queueOpenPanelResult(folder);
        panels->queueAlertResponse(0); // replace the images of the last round
        service.saveHTML(markup, QStringLiteral("Bench"), nullptr, false);
    }
    if (!QFileInfo::exists(dir.filePath(QStringLiteral("images/pic19.png"))))
        state.SkipWithError("the images were not written");
    state.SetBytesProcessed(state.iterations() * markup.string().toUtf8().size());
    plat::Panels::setCurrent(nullptr);
}
BENCHMARK(BM_HtmlWithImagesOf1MBPage)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QTemporaryDir settings;
    auto defaults = std::make_shared<plat::UserDefaults>(settings.filePath(QStringLiteral("defaults.ini")));
    ZSRegisteredDefaults::registerTable(defaults.get());
    plat::UserDefaults::setStandardUserDefaults(defaults);
    ZSSettings::hookPlatformSettings(ZSSettings::create());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
