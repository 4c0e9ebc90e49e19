#pragma once
// What the render benchmarks share: the application's setup and a page of
// mixed constructs of a given size.

#include "kit/foundation/ZSRegisteredDefaults.h"
#include "kit/model/ZSSettings.h"
#include "platform/foundation/UserDefaults.h"

#include <QGuiApplication>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace BenchPages {

// A GUI application (fonts of the theme) and settings of their own.
inline void setUpApplication()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
    static QTemporaryDir dir;
    static auto defaults = std::make_shared<plat::UserDefaults>(dir.filePath(QStringLiteral("defaults.ini")));
    ZSRegisteredDefaults::registerTable(defaults.get());
    plat::UserDefaults::setStandardUserDefaults(defaults);
    ZSSettings::hookPlatformSettings(ZSSettings::create());
}

// One chunk of every construct.
inline const QString& sampleChunk()
{
    static const QString chunk = QStringLiteral(
        "# Heading with *emphasis*\n\n"
        "A paragraph of text that runs over  \n"
        "two lines with [a link][ref], `code`, **strong** and a footnote[^n].\n\n"
        "> A quote with\n> - a list item inside\n> > nested quote\n\n"
        "0. first item\n1. second item\n\n"
        "- loose item\n\n- [x] done task\n- [ ] open task\n\n"
        "```cpp\nint main() { return 0 < 1; }\n```\n\n"
        "    indented code\n\n"
        "<div>\nhtml block\n</div>\n\n"
        "Setext heading\n--------------\n\n"
        "* * *\n\n"
        "[ref]: https://example.com \"Title\"\n"
        "[^n]: The footnote body.\n\n");
    return chunk;
}

inline QString samplePage(qsizetype size)
{
    QString page;
    page.reserve(size + sampleChunk().size());
    while (page.size() < size)
        page += sampleChunk();
    return page;
}

// The same chunks with labels of their own, so that no definition is left
// over to pile up at the page's end, as on a page someone wrote.
inline QString samplePageOfOwnLabels(qsizetype size)
{
    QString page;
    page.reserve(size + sampleChunk().size());
    for (int chunk = 0; page.size() < size; ++chunk) {
        const QString suffix = QString::number(chunk);
        page += QString(sampleChunk())
                    .replace(QStringLiteral("[ref]"), QStringLiteral("[ref") + suffix + QStringLiteral("]"))
                    .replace(QStringLiteral("[^n]"), QStringLiteral("[^n") + suffix + QStringLiteral("]"));
    }
    return page;
}

// Page faults of this process so far: what a first run pays for fresh memory
// shows here, steadier on a loaded machine than its time.
inline double pageFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_minflt + usage.ru_majflt);
}

// Resident memory of this process, in KB. Its growth over a first run is the
// fresh memory the run touched, which the fault count understates: a huge
// page is one fault for 2 MB the kernel clears.
inline double residentKB()
{
    long pages = 0;
    long resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / 1024.0;
}

} // namespace BenchPages
