#include "platform/ui/Painter.h"

#include <QFont>
#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>
#include <gtest/gtest.h>

namespace {

// The columns of row y that hold ink.
std::pair<int, int> inkedColumns(const QImage& image, int y)
{
    int first = -1;
    int last = -1;
    for (int x = 0; x < image.width(); ++x) {
        if (qGray(image.pixel(x, y)) < 128) {
            if (first < 0)
                first = x;
            last = x;
        }
    }
    return {first, last};
}

} // namespace

// The second word of a line is a glyph run that does not start the line: its
// strike-through must cross its own glyphs, not land elsewhere.
TEST(QtPainter, StrikeThroughAndUnderlineRunUnderTheirOwnGlyphs)
{
    QTextLayout layout(QStringLiteral("plain struck"), QFont(QStringLiteral("DejaVu Sans"), 20));
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = line.glyphRuns(6, 6);
    ASSERT_EQ(runs.size(), 1);

    for (const bool strike : {true, false}) {
        QGlyphRun run = runs.first();
        run.setStrikeOut(strike);
        run.setUnderline(!strike);
        QImage image(400, 80, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            QPainter qpainter(&image);
            plat::QtPainter painter(qpainter);
            painter.drawGlyphRun(QPointF(10, 10), run, Qt::black, plat::Range(6, 6));
        }
        const QRectF box = run.boundingRect().translated(10, 10);
        const QRawFont font = run.rawFont();
        const qreal baseline = 10 + run.positions().first().y();
        const int y = int(strike ? baseline - font.xHeight() / 2 : baseline + std::max<qreal>(font.underlinePosition(), 1.0));
        // A full row of ink across the word's box at the line's height.
        const auto [first, last] = inkedColumns(image, y);
        EXPECT_LE(std::abs(first - box.left()), 2) << strike;
        EXPECT_LE(std::abs(last - box.right()), 2) << strike;
        int inked = 0;
        for (int x = first; x <= last; ++x)
            inked += qGray(image.pixel(x, y)) < 128;
        EXPECT_GE(inked, (last - first) * 9 / 10) << strike;
        // Nothing drawn outside the word's box.
        for (int row = 0; row < image.height(); ++row) {
            const auto [from, to] = inkedColumns(image, row);
            if (from >= 0) {
                EXPECT_GE(from, int(box.left()) - 2) << row;
                EXPECT_LE(to, int(box.right()) + 2) << row;
            }
        }
    }
}
