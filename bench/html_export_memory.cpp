// The peak memory of one HTML export of the sample page, as the system counts
// it (VmHWM, the resident set's high-water mark): at start, with the page
// built, and after the export, each in MB. The peak is the process's own, so
// one export per run: `html_export_memory [MB of page, 8 by default]`.

#include "BenchPages.h"
#include "kit/render/ZQRender.h"
#include "platform/text/AttributedString.h"

#include <QFile>

#include <cstdio>
#include <cstdlib>

namespace {

double peakMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const double start = peakMegabytes();
    BenchPages::setUpApplication();
    const qsizetype megabytes = argc > 1 ? std::atoi(argv[1]) : 8;
    const QString page = BenchPages::samplePage(megabytes * 1024 * 1024);
    const plat::AttributedString markup(page);
    ZQRender render;
    const double before = peakMegabytes();
    const QString html = render.renderMarkupToHTML(markup, QString(), nullptr);
    const double after = peakMegabytes();
    std::printf("page %lld MB (%lld characters of HTML): peak at start %.1f MB, before the export %.1f MB, "
                "after %.1f MB; export %.1f MB above before, %.1f MB above start\n",
                static_cast<long long>(megabytes), static_cast<long long>(html.size()), start, before, after,
                after - before, after - start);
    return 0;
}
