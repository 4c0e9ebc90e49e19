/*
 * Carries out one set of drawing operations in two ways: QtPainter passes them to a QPainter,
 * while RecordingPainter draws nothing and appends a Call per operation to m_calls. Glyph runs
 * come with an origin to which their glyph positions are added, so both classes derive a run's box
 * and baseline in the same way. A recorded Call keeps coordinates as they were passed in:
 * translate, scale and clip are entries of their own, and a reader must replay them in order to
 * get final positions.
 */
#include "platform/ui/Painter.h"

#include <QRawFont>
#include <algorithm>

namespace plat {

void QtPainter::save() { m_painter.save(); }
void QtPainter::restore() { m_painter.restore(); }
void QtPainter::translate(QPointF offset) { m_painter.translate(offset); }
void QtPainter::scale(qreal factor) { m_painter.scale(factor, factor); }
// Intersecting means nested clips can only shrink the drawable area; a wider clip comes back
// through restore().
void QtPainter::setClipRect(const QRectF& rect) { m_painter.setClipRect(rect, Qt::IntersectClip); }

void QtPainter::fillRect(const QRectF& rect, const QColor& color, QPainter::CompositionMode mode)
{
    // The mode is put back after the fill, because later drawing on the same QPainter would
    // otherwise inherit it.
    const auto before = m_painter.compositionMode();
    m_painter.setCompositionMode(mode);
    m_painter.fillRect(rect, color);
    m_painter.setCompositionMode(before);
}

void QtPainter::fillPath(const QPainterPath& path, const QColor& color)
{
    m_painter.fillPath(path, color);
}

// The pen is passed to strokePath directly, so the painter's current pen stays as it was.
void QtPainter::strokePath(const QPainterPath& path, const QColor& color, qreal width, Qt::PenCapStyle cap)
{
    QPen pen(color, width);
    pen.setCapStyle(cap);
    m_painter.strokePath(path, pen);
}

void QtPainter::drawImage(QPointF at, const QImage& image, qreal opacity)
{
    // Opacity multiplies with what is already set: 0.5 inside 0.5 draws at 0.25. The old value is
    // then restored.
    const qreal before = m_painter.opacity();
    m_painter.setOpacity(before * opacity);
    m_painter.drawImage(at, image);
    m_painter.setOpacity(before);
}

void QtPainter::drawGlyphRun(QPointF origin, const QGlyphRun& run, const QColor& color, Range)
{
    m_painter.setPen(color);
    if (!run.strikeOut() && !run.underline() && !run.overline()) {
        m_painter.drawGlyphRun(origin, run);
        return;
    }
    // Qt places the lines of a glyph run away from its glyphs when the run
    // does not start the line, so they are drawn here, under the glyphs' own
    // box and baseline.
    QGlyphRun bare = run;
    bare.setStrikeOut(false);
    bare.setUnderline(false);
    bare.setOverline(false);
    m_painter.drawGlyphRun(origin, bare);
    // Without positions there is no first glyph to take the baseline from, and first() must not be
    // called on an empty list.
    if (run.positions().isEmpty())
        return;
    const QRawFont font = run.rawFont();
    const QRectF box = run.boundingRect().translated(origin);
    const qreal baseline = origin.y() + run.positions().first().y();
    const qreal thickness = std::max<qreal>(1.0, font.lineThickness());
    // The bar is centred on y: with thickness 2, a y of 22 fills from 21 to 23.
    const auto line = [&](qreal y) { m_painter.fillRect(QRectF(box.left(), y - thickness / 2, box.width(), thickness), color); };
    if (run.strikeOut())
        line(baseline - font.xHeight() / 2);
    // The offset is at least one thickness, so with thickness 1 a font position of 0.5 still puts
    // the bar's centre 1 below the baseline.
    if (run.underline())
        line(baseline + std::max<qreal>(font.underlinePosition(), thickness));
    if (run.overline())
        line(baseline - font.ascent());
}

void QtPainter::drawPreedit(QPointF origin, const QGlyphRun& run, const QColor& color, qsizetype)
{
    m_painter.setPen(color);
    m_painter.drawGlyphRun(origin, run);
    // The uncommitted text is underlined, as input methods expect.
    const QRectF box = run.boundingRect().translated(origin);
    // The line lies 2 units below the first glyph's baseline, or below origin when the run has no
    // glyphs. It is drawn with the pen set above, so it takes the text's colour.
    const qreal y = origin.y() + (run.positions().isEmpty() ? 0 : run.positions().first().y()) + 2;
    m_painter.drawLine(QPointF(box.left(), y), QPointF(box.right(), y));
}

void QtPainter::drawCaret(const QRectF& rect, const QColor& color)
{
    m_painter.fillRect(rect, color);
}

QList<RecordingPainter::Call> RecordingPainter::callsOf(Kind kind) const
{
    QList<Call> out;
    for (const Call& call : m_calls)
        if (call.kind == kind)
            out.append(call);
    return out;
}

// The returned reference points into m_calls, so callers must finish filling it before the next
// add(), which may move the elements.
RecordingPainter::Call& RecordingPainter::add(Kind kind)
{
    m_calls.append(Call{});
    m_calls.last().kind = kind;
    return m_calls.last();
}

void RecordingPainter::save() { add(Kind::Save); }
void RecordingPainter::restore() { add(Kind::Restore); }
void RecordingPainter::translate(QPointF offset) { add(Kind::Translate).origin = offset; }
void RecordingPainter::scale(qreal factor) { add(Kind::Scale).value = factor; }
void RecordingPainter::setClipRect(const QRectF& rect) { add(Kind::Clip).rect = rect; }

void RecordingPainter::fillRect(const QRectF& rect, const QColor& color, QPainter::CompositionMode mode)
{
    Call& call = add(Kind::FillRect);
    call.rect = rect;
    call.color = color;
    call.mode = mode;
}

// Only the path's bounding box is kept, so differently shaped paths with equal bounds record
// alike.
void RecordingPainter::fillPath(const QPainterPath& path, const QColor& color)
{
    Call& call = add(Kind::FillPath);
    call.rect = path.boundingRect();
    call.color = color;
}

void RecordingPainter::strokePath(const QPainterPath& path, const QColor& color, qreal width, Qt::PenCapStyle)
{
    Call& call = add(Kind::StrokePath);
    call.rect = path.boundingRect();
    call.color = color;
    call.value = width;
}

// Records the opacity argument itself, not its product with an opacity already in force.
void RecordingPainter::drawImage(QPointF at, const QImage& image, qreal opacity)
{
    Call& call = add(Kind::Image);
    call.origin = at;
    call.rect = QRectF(at, image.size());
    call.value = opacity;
}

// Turns run positions into painter coordinates: origin x 10 with glyphs at 0 and 8 gives glyphX 10
// and 18. The baseline comes from the first glyph, or is origin's y for an empty run.
static void recordRun(RecordingPainter::Call& call, QPointF origin, const QGlyphRun& run, const QColor& color)
{
    call.origin = origin;
    call.color = color;
    call.rect = run.boundingRect().translated(origin);
    const auto positions = run.positions();
    for (const QPointF& p : positions)
        call.glyphX.append(origin.x() + p.x());
    call.baseline = origin.y() + (positions.isEmpty() ? 0 : positions.first().y());
}

void RecordingPainter::drawGlyphRun(QPointF origin, const QGlyphRun& run, const QColor& color, Range characters)
{
    Call& call = add(Kind::GlyphRun);
    recordRun(call, origin, run, color);
    call.characters = characters;
}

void RecordingPainter::drawPreedit(QPointF origin, const QGlyphRun& run, const QColor& color, qsizetype at)
{
    Call& call = add(Kind::Preedit);
    recordRun(call, origin, run, color);
    // The range is empty because uncommitted text covers no stored characters; only its position
    // is recorded.
    call.characters = Range(at, 0);
}

void RecordingPainter::drawCaret(const QRectF& rect, const QColor& color)
{
    Call& call = add(Kind::Caret);
    call.rect = rect;
    call.color = color;
}

} // namespace plat
