// The hostile shapes (HostileShapes.h) at four sizes from 64 KB to 1 MB through
// each conversion, beside the reference renderer cmark (in-process) on the same
// page: seconds per MB at each size and the growth of the time from the
// smallest size to the largest (16 is linear) and over the last fourfold step
// (4 is linear; above 5 is reported as superlinear).
//
// A plain program rather than a Google Benchmark: a quadratic shape cannot be
// stopped once started, so each next size runs only while the time it predicts
// stays within the budget.
//
// Every size is timed warm: one untimed run first, and freed memory kept by
// the process. Otherwise the small sizes reuse pages their earlier runs
// touched while 1 MB, run once, pays the kernel for every fresh page (most of
// a cold conversion's time), and linear work reads as superlinear growth.
// Each shape runs in a process of its own when several are asked for: the heap
// one shape leaves (a million small blocks freed, never given back) made every
// later conversion pay for it, trivial ones up to 3 s per MB.
//
// Usage: pathological_bench [--filter TEXT] [--conversions html,rich,markup,styling]
//                           [--sizes 64,128,256,1024] [--budget SECONDS] [--shard I/N]

#include "BenchPages.h"
#include "HostileShapes.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <cmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

using namespace HostileShapes;

struct Options {
    QString filter;
    QString shape; // the one shape a child process measures
    unsigned conversions = AllConversions;
    std::vector<qsizetype> sizesKB = {64, 128, 256, 1024};
    double budget = 20;
    int shard = 0;
    int shards = 1;
};

Options parseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const QString name = QString::fromLocal8Bit(argv[i]);
        const QString value = QString::fromLocal8Bit(argv[i + 1]);
        if (name == QLatin1String("--filter")) {
            options.filter = value;
        } else if (name == QLatin1String("--shape")) {
            options.shape = value;
        } else if (name == QLatin1String("--shard")) {
            options.shard = value.section(QLatin1Char('/'), 0, 0).toInt();
            options.shards = std::max(1, value.section(QLatin1Char('/'), 1, 1).toInt());
        } else if (name == QLatin1String("--budget")) {
            options.budget = value.toDouble();
        } else if (name == QLatin1String("--sizes")) {
            options.sizesKB.clear();
            for (const QString& size : value.split(QLatin1Char(',')))
                options.sizesKB.push_back(size.toLongLong());
        } else if (name == QLatin1String("--conversions")) {
            options.conversions = 0;
            for (const QString& wanted : value.split(QLatin1Char(','))) {
                for (Conversion conversion : HostileShapes::conversions()) {
                    if (wanted == QLatin1String(conversionName(conversion)))
                        options.conversions |= conversion;
                }
            }
        } else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            std::exit(2);
        }
    }
    return options;
}

// One conversion to time: prepare, untimed, sets up each run. A sample is
// the time of that many runs one after the other.
struct Job {
    std::function<void()> prepare;
    std::function<void()> run;
    int runsPerSample = 1;
};

// Seconds of a run of each job, from its fastest sample, the jobs' samples
// taken in turns. Each job has two untimed runs first, then as many samples
// as fit half a second (at most 50). A run of a few milliseconds is timed
// many times: the fastest of five still carried the jitter of a shared
// machine, which made rows at 0.01 s per MB read as superlinear. At least
// five are taken while they fit two and a half seconds: the fastest of two
// runs at 1 MB beside the fastest of seven at 256 KB read as growth that was
// only the smaller size's better luck.
std::vector<double> fastestInTurns(const std::vector<Job>& jobs)
{
    for (int i = 0; i < 2; ++i) {
        for (const Job& job : jobs) {
            job.prepare();
            job.run();
        }
    }
    std::vector<double> best(jobs.size(), 1e300);
    std::vector<double> total(jobs.size(), 0);
    for (int i = 0; i < 50; ++i) {
        bool sampled = false;
        for (std::size_t j = 0; j < jobs.size(); ++j) {
            if (total[j] >= 0.5 && (i >= 5 || total[j] >= 2.5))
                continue;
            double sample = 0;
            for (int k = 0; k < jobs[j].runsPerSample; ++k) {
                jobs[j].prepare();
                QElapsedTimer timer;
                timer.start();
                jobs[j].run();
                sample += double(timer.nsecsElapsed()) / 1e9;
            }
            best[j] = std::min(best[j], sample / jobs[j].runsPerSample);
            total[j] += sample;
            sampled = true;
        }
        if (!sampled)
            break;
    }
    return best;
}

struct Row {
    std::vector<double> secondsPerMB; // < 0: not run (over the budget)
};

// A printed row begins with the shape's name and the step in columns of
// these widths, a blank between them.
constexpr int ShapeColumns = 40;
constexpr int StepColumns = 8;

QString cell(double secondsPerMB)
{
    return secondsPerMB < 0 ? QStringLiteral("skipped") : QString::number(secondsPerMB, 'f', 3);
}

// The growth over the last fourfold step of the sizes (4 is linear), -1
// where the sizes hold no such step or a size of it was not run.
double fourfoldGrowth(const std::vector<double>& perMB, const std::vector<qsizetype>& sizesKB, std::size_t* quarterIndex)
{
    const std::size_t last = sizesKB.size() - 1;
    std::size_t quarter = last;
    while (quarter > 0 && sizesKB[quarter] * 4 > sizesKB[last])
        --quarter;
    *quarterIndex = quarter;
    if (sizesKB[quarter] * 4 != sizesKB[last] || perMB[quarter] < 0 || perMB[last] < 0)
        return -1;
    return perMB[last] / std::max(perMB[quarter], 1e-9) * 4;
}

// Measures one shape at every size, printing a row per conversion; the
// conversions superlinear or over the budget go into superlinear.
void measureShape(const Shape& shape, const Options& options, ZQRender& render, QStringList& superlinear)
{
    std::vector<QString> pages;
    std::vector<QByteArray> utf8Pages;
    for (qsizetype kb : options.sizesKB) {
        pages.push_back(shape.page(kb * 1024));
        utf8Pages.push_back(pages.back().toUtf8());
    }

    std::vector<Row> rows(conversions().size() + 1);
    // The rich text of each size's last run of markup to rich (its next run
    // lets it go first); which sizes were over the budget for markup to rich.
    std::vector<plat::MutableAttributedString> richBySize(pages.size());
    std::vector<bool> richOverBudget(pages.size(), false);
    for (std::size_t c = 0; c <= conversions().size(); ++c) {
        const bool isCmark = c == conversions().size();
        const Conversion conversion = isCmark ? Conversion(0) : conversions()[c];
        if (!isCmark && !(options.conversions & conversion))
            continue;
        const auto megabytes = [&](std::size_t s) { return double(utf8Pages[s].size()) / (1024.0 * 1024.0); };
        // Writing rich text back needs the rich text and the storages its
        // conversion left in the context: each run writes the page converted
        // again before the clock starts (the runs of two sizes take turns),
        // and lets its result go within its time, as the other conversions do.
        plat::MutableAttributedString written;
        const auto jobAt = [&](std::size_t s) -> Job {
            if (isCmark) {
                return {[] {}, [&, s] {
                            std::free(cmark_markdown_to_html(utf8Pages[s].constData(), std::size_t(utf8Pages[s].size()),
                                                             CMARK_OPT_UNSAFE));
                        }};
            }
            if (conversion != RichToMarkup)
                return {[] {}, [&, s] { runConversion(render, conversion, pages[s], richBySize[s]); }};
            return {[&, s] { runConversion(render, ToRich, pages[s], written); },
                    [&, s] {
                        runConversion(render, RichToMarkup, pages[s], written);
                        written = plat::MutableAttributedString();
                    }};
        };
        // Seconds per MB of the conversion at a size.
        const auto measure = [&](std::size_t s) { return fastestInTurns({jobAt(s)})[0] / megabytes(s); };
        double lastSeconds = 0;
        double exponent = 1;
        for (std::size_t s = 0; s < pages.size(); ++s) {
            bool skip = conversion == RichToMarkup && richOverBudget[s];
            if (s > 0) {
                // Stop before a run that would take longer than the budget at the growth seen so far.
                const double ratio = double(pages[s].size()) / double(pages[s - 1].size());
                skip = skip || rows[c].secondsPerMB[s - 1] < 0
                    || lastSeconds * std::pow(ratio, exponent) > options.budget;
            }
            if (skip) {
                rows[c].secondsPerMB.push_back(-1);
                if (conversion == ToRich)
                    richOverBudget[s] = true;
                continue;
            }
            const double perMB = measure(s);
            const double elapsed = perMB * megabytes(s);
            if (s > 0 && lastSeconds > 0.01)
                exponent = std::max(1.0, std::log(elapsed / lastSeconds)
                                             / std::log(double(pages[s].size()) / double(pages[s - 1].size())));
            lastSeconds = elapsed;
            rows[c].secondsPerMB.push_back(perMB);
        }
        // A row read as superlinear is measured again at the two sizes of
        // its last fourfold step, their samples taken in turns, and keeps
        // that reading. A shared machine's cores change speed for seconds at
        // a time, and for shorter bursts: rows read as superlinear in one
        // table and not the next (cmark's own among them). Samples taken in
        // turns meet the same speeds, and a sample of the smaller size is
        // four runs, as long as one of the larger: a short run more often
        // fell between two bursts. A cost that grows faster than the input
        // still does.
        std::size_t quarter = 0;
        bool remeasured = false;
        if (fourfoldGrowth(rows[c].secondsPerMB, options.sizesKB, &quarter) > 5) {
            const std::size_t last = pages.size() - 1;
            Job smaller = jobAt(quarter);
            smaller.runsPerSample = 4;
            const std::vector<double> best = fastestInTurns({smaller, jobAt(last)});
            rows[c].secondsPerMB[quarter] = best[0] / megabytes(quarter);
            rows[c].secondsPerMB[last] = best[1] / megabytes(last);
            remeasured = true;
        }
        if (conversion == ToRich)
            richBySize.assign(pages.size(), plat::MutableAttributedString());

        const std::vector<double>& perMB = rows[c].secondsPerMB;
        std::printf("%-*s %-*s", ShapeColumns, shape.name, StepColumns, isCmark ? "cmark" : conversionName(conversion));
        for (double value : perMB)
            std::printf(" %10s", qPrintable(cell(value)));
        const std::size_t last = pages.size() - 1;
        QString verdict;
        double growth = -1;
        double fourfold = -1;
        if (perMB[last] >= 0) {
            growth = perMB[last] / std::max(perMB[0], 1e-9) * double(options.sizesKB[last]) / double(options.sizesKB[0]);
            fourfold = fourfoldGrowth(perMB, options.sizesKB, &quarter);
            verdict = fourfold > 5 ? QStringLiteral("SUPERLINEAR")
                                   : perMB[last] > 0.5 && !isCmark ? QStringLiteral("slow (over 0.5 s/MB)")
                                                                   : QStringLiteral("ok");
            if (remeasured)
                verdict += QStringLiteral(" (measured again)");
        } else {
            // The growth the measured sizes point to, had the largest run.
            std::size_t measured = 0;
            while (measured + 1 < perMB.size() && perMB[measured + 1] >= 0)
                ++measured;
            if (measured > 0 && perMB[0] >= 0) {
                const double sizeRatio = double(options.sizesKB[measured]) / double(options.sizesKB[0]);
                const double slope = std::log(perMB[measured] / std::max(perMB[0], 1e-9) * sizeRatio) / std::log(sizeRatio);
                growth = std::pow(double(options.sizesKB[last]) / double(options.sizesKB[0]), slope);
            }
            verdict = growth > 0 ? QStringLiteral("OVER BUDGET (%1 s) at the largest size; growth extrapolated").arg(options.budget)
                                 : QStringLiteral("OVER BUDGET (%1 s) after the smallest size").arg(options.budget);
        }
        if (!isCmark && (verdict.startsWith(QLatin1String("SUPERLINEAR")) || verdict.startsWith(QLatin1String("OVER"))))
            superlinear << QStringLiteral("%1/%2").arg(QLatin1String(shape.name), QLatin1String(conversionName(conversion)));
        std::printf(" %8s %6s  %s\n", growth < 0 ? "-" : qPrintable(QString::number(growth, 'f', 1)),
                    fourfold < 0 ? "-" : qPrintable(QString::number(fourfold, 'f', 1)), qPrintable(verdict));
        std::fflush(stdout);
    }
}

constexpr char SuperlinearMark[] = "#superlinear ";

// The rows a child process printed and the conversions it marked.
struct ChildRows {
    bool finished = false;
    QString error; // why it did not finish
    QList<QByteArray> rows;
    QStringList marked;
};

ChildRows runChild(const QStringList& arguments)
{
    ChildRows result;
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        result.error = child.errorString();
        return result;
    }
    result.finished = true;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        if (line.startsWith(SuperlinearMark))
            result.marked << QString::fromUtf8(line.mid(qsizetype(std::strlen(SuperlinearMark))));
        else if (!line.isEmpty())
            result.rows << line;
    }
    return result;
}

// Runs the shape in a child process of this program, passing its rows through.
void measureShapeApart(const Shape& shape, int argc, char** argv, QStringList& superlinear)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    arguments << QStringLiteral("--shape") << QString::fromLatin1(shape.name);
    ChildRows measured = runChild(arguments);
    if (!measured.finished) {
        std::printf("%-*s failed: %s\n", ShapeColumns, shape.name, qPrintable(measured.error));
        superlinear << QStringLiteral("%1/failed").arg(QLatin1String(shape.name));
        return;
    }
    // A row still superlinear when measured again is measured once more in a
    // process of its own, and that reading stands: a long page's memory lands
    // elsewhere in each process, and on a shared machine some placements were
    // slower for the whole of one (rows at 5.5 in a table read 4.1 alone).
    for (QByteArray& row : measured.rows) {
        const QByteArray shapeAndStep = row.left(ShapeColumns + 1 + StepColumns);
        const QString conversion = QString::fromLatin1(shapeAndStep.mid(ShapeColumns + 1)).trimmed();
        if (!row.contains("SUPERLINEAR") || conversion == QLatin1String("cmark"))
            continue;
        const ChildRows again = runChild(QStringList(arguments) << QStringLiteral("--conversions") << conversion);
        const auto rowAgain = std::find_if(again.rows.begin(), again.rows.end(),
                                           [&](const QByteArray& line) { return line.startsWith(shapeAndStep); });
        if (!again.finished || rowAgain == again.rows.end())
            continue;
        row = *rowAgain + " in a second process";
        const QString name = QStringLiteral("%1/%2").arg(QLatin1String(shape.name), conversion);
        measured.marked.removeAll(name);
        if (again.marked.contains(name))
            measured.marked << name;
    }
    for (const QByteArray& row : measured.rows)
        std::printf("%s\n", row.constData());
    superlinear << measured.marked;
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    const Options options = parseOptions(argc, argv);
#if defined(__GLIBC__)
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
#endif
    BenchPages::setUpApplication();
    ZQRender render;

    if (!options.shape.isEmpty()) {
        for (const Shape& shape : shapes()) {
            if (options.shape != QLatin1String(shape.name))
                continue;
            QStringList superlinear;
            measureShape(shape, options, render, superlinear);
            for (const QString& name : superlinear)
                std::printf("%s%s\n", SuperlinearMark, qPrintable(name));
            return 0;
        }
        std::fprintf(stderr, "no shape %s\n", qPrintable(options.shape));
        return 2;
    }

    std::printf("Seconds per MB at each size; growth: time at the largest size over the smallest "
                "(linear %.0f), x4: over the last fourfold step (linear 4, failing above 5).\n",
                double(options.sizesKB.back()) / double(options.sizesKB.front()));
    std::printf("%-*s %-*s", ShapeColumns, "shape", StepColumns, "step");
    for (qsizetype kb : options.sizesKB)
        std::printf(" %9lldK", static_cast<long long>(kb));
    std::printf(" %8s %6s  %s\n", "growth", "x4", "verdict");
    std::fflush(stdout);

    std::vector<const Shape*> selected;
    for (std::size_t index = 0; index < shapes().size(); ++index) {
        const Shape& shape = shapes()[index];
        if (!options.filter.isEmpty() && !QString::fromLatin1(shape.name).contains(options.filter))
            continue;
        if (int(index % std::size_t(options.shards)) != options.shard)
            continue;
        selected.push_back(&shape);
    }
    // A filter naming a shape exactly selects that one, though other names hold it.
    for (const Shape* shape : selected) {
        if (options.filter == QLatin1String(shape->name)) {
            selected = {shape};
            break;
        }
    }
    // One shape is measured here, so that a profiler following this process sees it.
    QStringList superlinear;
    for (const Shape* shape : selected) {
        if (selected.size() == 1)
            measureShape(*shape, options, render, superlinear);
        else
            measureShapeApart(*shape, argc, argv, superlinear);
    }
    std::printf("\nSuperlinear or over the budget (%lld): %s\n", static_cast<long long>(superlinear.size()),
                qPrintable(superlinear.join(QLatin1Char(' '))));
    return 0;
}
