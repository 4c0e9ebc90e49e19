// Styling a whole markup page, as the markup editor does when it opens one
// (200 KB and 2 MB: the time should grow linearly), and styling an already
// styled page again, which should change nothing.

#include "BenchPages.h"
#include "kit/render/ZQRender.h"
#include "platform/text/TextStorage.h"

#include <benchmark/benchmark.h>

namespace {

constexpr qsizetype KB = 1024;

// range(1) 0: a fresh page, as opened; 1: the page styled once already.
void styleWholePage(benchmark::State& state)
{
    BenchPages::setUpApplication();
    const plat::AttributedString markup(BenchPages::samplePage(state.range(0) * KB));
    const bool restyle = state.range(1) == 1;
    ZQRender render;
    plat::MutableAttributedString styled(markup);
    render.highlightMarkdown(styled);
    for (auto _ : state) {
        state.PauseTiming();
        auto storage = std::make_shared<plat::TextStorage>(restyle ? plat::AttributedString(styled) : markup);
        state.ResumeTiming();
        render.fixMarkupAttributes(storage);
        benchmark::DoNotOptimize(storage);
        state.PauseTiming();
        storage.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * markup.length() * 2);
}

} // namespace

BENCHMARK(styleWholePage)->ArgsProduct({{200, 2048}, {0, 1}})->Unit(benchmark::kMillisecond);
