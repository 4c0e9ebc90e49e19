// Exporting a page of mixed constructs to HTML (1 MB and 8 MB: the time should
// grow linearly), beside the reference renderer cmark, in-process, on the same
// text. Compare the CPU column (or MB_per_s against cmark_MB_per_s): the
// machine is shared, and wall-clock time is noisy. With
// QUORVEL_BENCH_EXPORT_ONLY set cmark is not run, so that the process's peak
// memory (/usr/bin/time -v) is the export's.

#include "BenchPages.h"
#include "kit/render/ZQRender.h"
#include "platform/text/AttributedString.h"

#include <QElapsedTimer>
#include <QHash>
#include <benchmark/benchmark.h>
#include <cmark.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>

namespace {

double cpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// CPU seconds of cmark's fastest of a few conversions of the same text.
double cmarkSeconds(const QByteArray& utf8)
{
    double best = 1e300;
    for (int run = 0; run < 5; ++run) {
        const double start = cpuSeconds();
        char* html = cmark_markdown_to_html(utf8.constData(), std::size_t(utf8.size()), CMARK_OPT_UNSAFE);
        benchmark::DoNotOptimize(html);
        std::free(html);
        best = std::min(best, cpuSeconds() - start);
    }
    return best;
}

void exportPage(benchmark::State& state)
{
    BenchPages::setUpApplication();
    const QString page = BenchPages::samplePage(state.range(0) * 1024 * 1024);
    const plat::AttributedString markup(page);
    const QByteArray utf8 = page.toUtf8();
    const qint64 bytes = utf8.size();
    ZQRender render;
    // The first export of each size also pays for growing the heap (page faults,
    // costly on virtual machines); it is reported on its own, and the timed runs
    // measure the export itself.
    static QHash<qint64, double> firstMilliseconds;
    if (!firstMilliseconds.contains(state.range(0))) {
        QElapsedTimer first;
        first.start();
        benchmark::DoNotOptimize(render.renderMarkupToHTML(markup, QString(), nullptr));
        firstMilliseconds.insert(state.range(0), double(first.nsecsElapsed()) / 1e6);
    }
    double cpu = 0;
    double best = 1e300;
    for (auto _ : state) {
        const double start = cpuSeconds();
        QString html = render.renderMarkupToHTML(markup, QString(), nullptr);
        benchmark::DoNotOptimize(html);
        const double elapsed = cpuSeconds() - start;
        cpu += elapsed;
        best = std::min(best, elapsed);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    const double ours = double(state.iterations() * bytes) / 1e6 / cpu;
    state.counters["MB_per_s"] = ours;
    state.counters["first_export_ms"] = firstMilliseconds.value(state.range(0));
    if (qEnvironmentVariableIsSet("QUORVEL_BENCH_EXPORT_ONLY"))
        return;
    const double cmark = double(bytes) / 1e6 / cmarkSeconds(utf8);
    state.counters["cmark_MB_per_s"] = cmark;
    // Fastest against fastest: cmark's figure is its best of a few runs.
    state.counters["vs_cmark"] = double(bytes) / 1e6 / best / cmark;
}

// cmark alone on the same pages, for the CPU column beside the export's.
void cmarkPage(benchmark::State& state)
{
    const QByteArray utf8 = BenchPages::samplePage(state.range(0) * 1024 * 1024).toUtf8();
    for (auto _ : state) {
        char* html = cmark_markdown_to_html(utf8.constData(), std::size_t(utf8.size()), CMARK_OPT_UNSAFE);
        benchmark::DoNotOptimize(html);
        std::free(html);
    }
    state.SetBytesProcessed(state.iterations() * utf8.size());
}

} // namespace

BENCHMARK(exportPage)->Arg(1)->Arg(8)->MinTime(2)->Unit(benchmark::kMillisecond);
BENCHMARK(cmarkPage)->Arg(1)->Arg(8)->MinTime(2)->Unit(benchmark::kMillisecond);
