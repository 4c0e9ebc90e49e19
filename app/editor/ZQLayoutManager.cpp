/*
 * Draws the text, markers and backgrounds of an editor on top of the platform layout manager. In a
 * non-markup editor, drawing the glyphs starts with passes that paint a decoration in place of the
 * markers and add the marker glyphs to a shared hidden list; what the list leaves over is then
 * drawn as text block bands with glyphs on top. These passes find their text through one walk over
 * attribute runs, which converts between glyph and character ranges. A markup editor skips them
 * and shows its markers as plain text. Backgrounds and the selection take a separate path, and
 * construction computes the line metrics into the shared settings.
 */
#include "app/editor/ZQLayoutManager.h"

#include "app/editor/ZQEditorSettings.h"
#include "kit/foundation/ZQBezierPath.h"
#include "kit/model/ZQAttributeNames.h"
#include "kit/model/ZQAttributedString.h"
#include "kit/model/ZQStyles.h"
#include "kit/model/ZSTextAttachment.h"
#include "kit/model/ZSTextTheme.h"
#include "kit/model/ZSUtils.h"
#include "platform/text/Color.h"
#include "platform/text/TextStorage.h"
#include "platform/text/TextView.h"
#include "platform/ui/Painter.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

using plat::Range;
using plat::Value;

namespace {

QColor colorOf(const plat::ColorPtr& color)
{
    // A colour missing from the theme or a style becomes transparent, so callers can paint with
    // the result without a null check.
    return color ? color->toQColor() : QColor(Qt::transparent);
}

qreal bottom(const QRectF& rect)
{
    return rect.y() + rect.height();
}

// The code fence's marker: a pair of angle brackets with a slash, painted
// opaque so that tinting keeps its shape.
QImage fenceMarkerShape()
{
    // drawCodeBlock centres the marker with the same 24, and the points below are laid out for it,
    // so the size has to change in these places together.
    QImage image(24, 24, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(Qt::black, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.drawPolyline(QPolygonF({QPointF(8, 6), QPointF(3, 12), QPointF(8, 18)}));
    painter.drawPolyline(QPolygonF({QPointF(16, 6), QPointF(21, 12), QPointF(16, 18)}));
    painter.drawLine(QPointF(14, 5), QPointF(10, 19));
    return image;
}

// Its painted pixels filled with color (source-atop over the whole image).
QImage tinted(const QImage& image, const QColor& color)
{
    QImage copy = image.copy();
    if (!color.isValid())
        return copy;
    QPainter painter(&copy);
    // Source-atop keeps the alpha already in the image, so only the strokes and their smoothed
    // edges take the colour and the empty area stays clear.
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    painter.fillRect(copy.rect(), color);
    return copy;
}

} // namespace

// MACRO_BRACKET_CSET is built from BLANK, and members are initialised in the order the class
// declares them, so BLANK has to stay declared first. The metrics are computed last because they
// need the settings and the editor type.
ZQLayoutManager::ZQLayoutManager(ZQEditorType editorType)
    : m_editorType(editorType), m_settings(editorSharedSettings()), m_textTheme(ZSTextTheme::sharedTheme()),
      BLANK(plat::CharacterSet::whitespaceAndNewline()),
      MACRO_BRACKET_CSET(plat::CharacterSet::fromString(QStringLiteral("{}[]<>")).united(BLANK))
{
    calculateLayoutLineHeight();
}

void ZQLayoutManager::calculateLayoutLineHeight()
{
    if (!m_settings)
        return;
    // Gives the full line height and the part of it that is extra spacing. A font height of 20
    // with spacing 1.5 gives a gap of 10 and a height of 30. Spacing of 1.0 or less adds no gap,
    // and a missing font gives zero for both.
    auto metrics = [](const plat::FontPtr& font, double spacing) {
        const double lineHeight = font ? defaultLineHeightForFont(*font) : 0.0;
        const double gap = spacing > 1.0 ? (spacing - 1.0) * lineHeight : 0.0;
        return std::pair{lineHeight + gap, gap};
    };
    ZSSettings& s = *m_settings;
    const auto [height, gap] = metrics(s.defaultFont(m_editorType),
                                       isMarkup() ? s.editorMarkdownLineSpacing() : s.editorRichLineSpacing());
    const auto [codeHeight, codeGap] =
        metrics(s.defaultCodeBlockFont(m_editorType),
                isMarkup() ? s.editorCodeBlockMarkdownLineSpacing() : s.editorCodeBlockRichLineSpacing());
    // Markup and the other editors keep separate values in the same settings object, so computing
    // one kind leaves the metrics of the other as they were.
    if (isMarkup()) {
        s.setEditorMarkdownLineHeight(height);
        s.setEditorMarkdownLineGap(gap);
        s.setCaretMarkdownHeight(height);
        s.setEditorCodeBlockMarkdownLineGap(codeGap);
        s.setCaretCodeBlockMarkdownHeight(codeHeight);
    } else {
        s.setEditorRichLineHeight(height);
        s.setEditorRichLineGap(gap);
        s.setCaretRichHeight(height);
        s.setEditorCodeBlockRichLineGap(codeGap);
        s.setCaretCodeBlockRichHeight(codeHeight);
    }
}

// --- Run walk ------------------------------------------------------------------

ZQLayoutManager::AttributeGetter ZQLayoutManager::getterFor(const QString& attribute) const
{
    // The attribute is captured by value because the getter can outlive the reference passed in.
    // The storage is looked up again on each call, and a range reaching past its end yields a null
    // value with an empty run, which walkRuns steps over.
    return [this, attribute](Range remaining, Range* effective) {
        const auto& storage = textStorage();
        if (!storage || remaining.length <= 0 || remaining.end() > storage->length()) {
            *effective = Range(remaining.location, 0);
            return Value();
        }
        return storage->attributeAtIndexLongestEffectiveRange(attribute, remaining.location, effective, remaining);
    };
}

ZQLayoutManager::AttributeGetter ZQLayoutManager::quoteGetter() const
{
    AttributeGetter plain = getterFor(ZQAttr::FilterQuote);
    // An invalid quote is reported as null while the run found by the plain getter stays in
    // effective. walkRuns therefore passes over the whole run, and its markers are neither hidden
    // nor replaced by bars.
    return [plain](Range remaining, Range* effective) {
        Value value = plain(remaining, effective);
        if (auto quote = value.toObject<ZQQuoteStyle>(); quote && quote->isInvalid())
            return Value();
        return value;
    };
}

// Calls visit for the runs that have a value, going from glyphs to characters for the lookup and
// back to glyphs for the result. The visitor gets its second argument in glyph indexes and its
// third in character indexes, and the two must not be mixed. Runs without a value are skipped.
void ZQLayoutManager::walkRuns(Range glyphRange, const AttributeGetter& getter, const RunVisitor& visit) const
{
    Range remaining = glyphRange;
    while (remaining.length > 0) {
        Range effective;
        const Value value = getter(characterRangeForGlyphRange(remaining), &effective);
        const Range glyphs = plat::intersection(glyphRangeForCharacterRange(effective), remaining);
        if (!value.isNull() && glyphs.length > 0)
            visit(value, glyphs, effective);
        // Always forward, even when the storage answered an empty run.
        const qsizetype next = std::max(glyphs.length > 0 ? glyphs.end() : 0, remaining.location + 1);
        // With glyphs 10 to 30 remaining and a run that ends at 14, next is 14 and 16 glyphs
        // remain. Had the run been empty, next would be 11, so the loop ends whatever the getter
        // answers.
        remaining = Range(next, std::max<qsizetype>(remaining.end() - next, 0));
    }
}

QRectF ZQLayoutManager::rectFor(Range glyphRange, QPointF origin)
{
    // The layout answers in the container's coordinates; adding the origin moves the rectangle to
    // where the painter draws.
    return boundingRectForGlyphRange(glyphRange).translated(origin);
}

Range ZQLayoutManager::selectedCharacterRange() const
{
    const plat::TextView* view = textView();
    // Without a text view the empty range makes the drawing code treat nothing as selected.
    return view ? view->selectedRange() : Range(0, 0);
}

// --- Glyphs and decorations ------------------------------------------------------

void ZQLayoutManager::drawGlyphsForGlyphRange(Range glyphRange, QPointF origin, plat::Painter& painter)
{
    if (isMarkup()) {
        plat::LayoutManager::drawGlyphsForGlyphRange(glyphRange, origin, painter);
        return;
    }
    // The four passes have to finish before any text is drawn, since each adds to the list that
    // decides which glyphs are left out. They append independently, so the list is not sorted and
    // can hold the same range twice, as it does for a text block made up of blanks.
    Hidden hidden;
    drawDivider(glyphRange, origin, painter, hidden);
    drawCodeBlock(glyphRange, origin, painter, hidden);
    drawQuote(glyphRange, origin, painter, hidden);
    drawInvisibleText(glyphRange, origin, painter, hidden);
    if (hidden.empty()) {
        drawTextBlock(glyphRange, origin, painter);
        plat::LayoutManager::drawGlyphsForGlyphRange(glyphRange, origin, painter);
        return;
    }
    // Bands lie under their glyphs; hidden glyphs are never drawn.
    for (const Range piece : ZSUtils::rangeSubstrcts(glyphRange, hidden)) {
        // Markers that touch, or that sit at the edge of the range, can leave an empty piece
        // between them.
        if (piece.length <= 0)
            continue;
        drawTextBlock(piece, origin, painter);
        plat::LayoutManager::drawGlyphsForGlyphRange(piece, origin, painter);
    }
}

void ZQLayoutManager::drawDivider(Range glyphRange, QPointF origin, plat::Painter& painter, Hidden& hidden)
{
    // The storage is used without a check inside the visitor because a visit needs a non-null
    // value, and the getter gives one only when there is a storage.
    const auto& storage = textStorage();
    walkRuns(glyphRange, getterFor(ZQAttr::FilterDivider), [&](const Value&, Range glyphs, Range) {
        const Range characters = characterRangeForGlyphRange(glyphs);
        // One divider run can cover several lines, so it is split by line and each gets its own
        // rule. The line is then cut to the run's glyphs, which keeps the drawing inside the range
        // that was asked for.
        ZQAttributedString::enumerateLinesRangeUsingBlock(
            *storage,
            [&](Range line, bool*) {
                const Range piece = plat::intersection(glyphRangeForCharacterRange(line), glyphs);
                if (piece.length <= 0)
                    return;
                const QRectF r = rectFor(piece, origin);
                // The rule runs through the middle of the line with its shadow one unit lower: a
                // line at y 100 with height 20 gets them at 110 and 111.
                const qreal y = r.y() + r.height() * 0.5;
                const qreal x0 = r.x();
                const qreal x1 = m_settings ? m_settings->editorRichLineWidth() : r.right();
                painter.save();
                QPainterPath rule;
                rule.moveTo(x0, y);
                rule.lineTo(x1, y);
                painter.strokePath(rule, colorOf(m_textTheme->richDividerColor()), 0.8, Qt::RoundCap);
                QPainterPath shadow;
                shadow.moveTo(x0, y + 1.0);
                shadow.lineTo(x1, y + 1.0);
                painter.strokePath(shadow, colorOf(m_textTheme->richDividerColorBackground()), 1.0, Qt::RoundCap);
                painter.restore();
                hidden.push_back(piece);
            },
            characters);
    });
}

void ZQLayoutManager::drawCodeBlock(Range glyphRange, QPointF origin, plat::Painter& painter, Hidden& hidden)
{
    walkRuns(glyphRange, getterFor(ZQAttr::FilterCodeBlock), [&](const Value& value, Range glyphs, Range) {
        // The value tells the parts of a code block apart. The "S" and "E" runs are hidden, and
        // only "S" gets the marker image; runs with another value are code and stay visible.
        const QString part = value.toString();
        if (part != QLatin1String("S") && part != QLatin1String("E"))
            return;
        hidden.push_back(glyphs);
        if (part != QLatin1String("S"))
            return;
        const QRectF r = rectFor(glyphs, origin);
        // A line taller than the marker has it centred: at y 100 with height 30 it is drawn at
        // 103. In a lower line it starts at the top edge.
        const qreal y = r.height() > 24.0 ? r.y() + (r.height() - 24.0) * 0.5 : r.y();
        painter.drawImage(QPointF(r.x(), y), codeFenceMarker(), 0.8);
    });
}

QImage ZQLayoutManager::codeFenceMarker() const
{
    static const QImage shape = fenceMarkerShape();
    // The cache holds one tinted image shared by all layout managers. It is keyed by the colour
    // alone, so a theme change leads to a new tint on the next draw, while repeated draws in one
    // colour reuse the image.
    static QColor cachedColor;
    static QImage cached;
    const QColor color = colorOf(m_textTheme->richCodeBlockTagColor());
    if (cached.isNull() || color != cachedColor) {
        cached = tinted(shape, color);
        cachedColor = color;
    }
    return cached;
}

void ZQLayoutManager::drawQuote(Range glyphRange, QPointF origin, plat::Painter& painter, Hidden& hidden)
{
    const auto& storage = textStorage();
    walkRuns(glyphRange, quoteGetter(), [&](const Value&, Range glyphs, Range) {
        const QString& text = storage->string();
        const QColor color = colorOf(m_textTheme->richQuoteColor());
        // Goes glyph by glyph so that a nested quote such as ">>" gets one bar for each level, at
        // the place of its own marker. Other characters in the run, such as spaces, get no bar but
        // are hidden with the rest.
        for (qsizetype glyph = glyphs.location; glyph < glyphs.end(); ++glyph) {
            const qsizetype index = characterRangeForGlyphRange(Range(glyph, 1)).location;
            if (text.at(index) != u'>')
                continue;
            const QRectF r = rectFor(Range(glyph, 1), origin);
            // The bar takes 40 percent of the marker's width, so a glyph 10 wide gives a bar of 4.
            // The extra unit of height carries it into the line below, so bars on touching lines
            // leave no gap.
            painter.fillRect(QRectF(r.x(), r.y(), r.width() * 0.4, r.height() + 1.0), color);
        }
        hidden.push_back(glyphs);
    });
}

void ZQLayoutManager::drawInvisibleText(Range glyphRange, QPointF origin, plat::Painter& painter, Hidden& hidden)
{
    const auto& storage = textStorage();
    const QString& text = storage->string();
    const Range drawnCharacters = characterRangeForGlyphRange(glyphRange);
    const Range selection = selectedCharacterRange();
    // Looks at the two ends of a text block for brackets and replaces them with rounded pill ends.
    // It needs the character range of the run, as the search for the ends reads the text itself.
    walkRuns(glyphRange, getterFor(ZQAttr::TextBlock), [&](const Value& value, Range, Range run) {
        if (run.length <= 0)
            return;
        const auto colors = getColors(value);
        const bool task = isTask(value);
        qsizetype firstSolid = run.location;
        while (firstSolid < run.end() && BLANK.contains(text.at(firstSolid)))
            ++firstSolid;
        qsizetype lastSolid = run.end() - 1;
        while (lastSolid >= run.location && BLANK.contains(text.at(lastSolid)))
            --lastSolid;
        const bool allBlank = firstSolid >= run.end();
        // Each end reaches from the run's edge to its first solid character, that one included.
        // For "{ab}" at 10 the leading end is character 10 and the trailing end is 13. A run of
        // blanks has no solid character, so both ends are the whole run; it is hidden, and no
        // shape is painted.
        const Range leading = allBlank ? run : Range(run.location, firstSolid - run.location + 1);
        const Range trailing = allBlank ? run : Range(lastSolid, run.end() - lastSolid);

        painter.save();
        for (const Range end : {leading, trailing}) {
            const Range characters = plat::intersection(end, drawnCharacters);
            if (characters.length <= 0)
                continue;
            const Range glyphs = glyphRangeForCharacterRange(characters);
            // An end is replaced only if it holds nothing but brackets and blanks. A block without
            // brackets, such as "ab", has a letter at each end and keeps its text in full.
            bool allBrackets = true;
            for (qsizetype i = characters.location; i < characters.end() && allBrackets; ++i)
                allBrackets = MACRO_BRACKET_CSET.contains(text.at(i));
            if (!allBrackets)
                continue;
            hidden.push_back(glyphs);
            for (qsizetype i = characters.location; i < characters.end(); ++i) {
                const QChar c = text.at(i);
                if (BLANK.contains(c))
                    continue;
                const QRectF r = rectFor(glyphRangeForCharacterRange(Range(i, 1)), origin);
                // A task uses the fixed line height from the settings, measured up from the bottom
                // of the glyph. With the bottom at 130 and a height of 20 the shape runs from 111
                // to 128, the same as the bordered band in drawTextBlock, so the two calculations
                // have to change together.
                const qreal h = task && m_settings ? m_settings->editorRichLineHeight() : r.height();
                const qreal top = bottom(r) - h + 1.0;
                const qreal height = h - 3.0;
                QPainterPath outline;
                if (c == u'<' || c == u'[' || c == u'{') {
                    // The opening end starts 4 units in and reaches one unit past the glyph, where
                    // the band begins: a glyph from 0 to 10 gives 4 to 11. The closing end below
                    // mirrors this by starting one unit before its glyph, except at the left edge,
                    // where it starts at 0.
                    const QRectF shape(r.x() + 4.0, top, r.width() - 3.0, height);
                    ZQBezierPath::drawRoundCornerAt(outline, ZQBezierPath::MinXMaxY | ZQBezierPath::MinXMinY, 4.0,
                                                    shape, ZQBezierPath::MaxXMaxY, ZQBezierPath::MaxXMinY);
                } else if (c == u'>' || c == u']' || c == u'}') {
                    const qreal x = r.x() > 0 ? r.x() - 1.0 : 0.0;
                    const QRectF shape(x, top, r.width() - 4.0, height);
                    ZQBezierPath::drawRoundCornerAt(outline, ZQBezierPath::MaxXMinY | ZQBezierPath::MaxXMaxY, 4.0,
                                                    shape, ZQBezierPath::MinXMinY, ZQBezierPath::MinXMaxY);
                } else {
                    continue;
                }
                const bool selected = selection.contains(i);
                // The fill takes a closed copy and the stroke the outline as it was built, so that
                // closing the shape adds no border line on the side that meets the band.
                QPainterPath closed = outline;
                closed.closeSubpath();
                painter.fillPath(closed, selected ? colors[2] : colors[0]);
                painter.strokePath(outline, selected ? colors[3] : colors[1], 1.0);
            }
        }
        painter.restore();
    });
}

void ZQLayoutManager::drawTextBlock(Range glyphRange, QPointF origin, plat::Painter& painter)
{
    const auto& storage = textStorage();
    const QString& text = storage->string();
    // The selection is converted to glyph indexes here because the pieces below are cut in glyphs.
    const Range selection = glyphRangeForCharacterRange(selectedCharacterRange());
    walkRuns(glyphRange, getterFor(ZQAttr::TextBlock), [&](const Value& value, Range glyphs, Range) {
        const auto colors = getColors(value);
        const bool task = isTask(value);
        // A link loses its top and bottom border when the settings turn its brackets off. Its band
        // then covers the full height, since d becomes 0.
        const bool borders = !(isLink(value) && m_settings && !m_settings->renderLinkWithBracketInRich());
        const qreal d = borders ? 1.0 : 0.0;
        // With no fill the border lines stop 0.8 short of both ends of the band; with a fill they
        // reach 0.2 beyond them.
        const qreal inset = colors[0] == QColor(Qt::transparent) ? 0.8 : -0.2;

        painter.save();
        qsizetype start = glyphs.location;
        while (start < glyphs.end()) {
            Range line;
            lineFragmentRectForGlyphAtIndex(start, &line);
            // A band never spans two lines: it stops at the end of the line fragment or of the
            // run, whichever comes first. If the layout gives no usable end, the rest of the run
            // is taken so that the loop still advances.
            qsizetype end = std::min(line.length > 0 ? line.end() : glyphs.end(), glyphs.end());
            if (end <= start)
                end = glyphs.end();
            // Keeps the position after the newline, because end may step back before it. Without
            // it, a line holding just a newline would leave start where it was and the loop would
            // not end.
            const qsizetype next = end;
            if (end < text.size() && text.at(characterRangeForGlyphRange(Range(end - 1, 1)).location) == u'\n')
                --end; // the line's newline gets no band
            Range piece(start, end - start);
            bool selected = false;
            // Cuts the piece where the selection starts or ends, one part per pass. For a piece
            // from 10 to 30 and a selection from 15 to 20, the passes give 10 to 15 normal, 15 to
            // 20 selected and 20 to 30 normal.
            if (selection.length > 0 && plat::intersection(selection, piece).length > 0) {
                if (selection.location > piece.location) {
                    piece.length = selection.location - piece.location;
                } else {
                    piece.length = std::min(selection.end(), piece.end()) - piece.location;
                    selected = true;
                }
            }
            start = piece.end() < end ? piece.end() : next;
            if (piece.length <= 0)
                continue;
            const QRectF r = rectFor(piece, origin);
            const qreal h = task && m_settings ? m_settings->editorRichLineHeight() : r.height();
            const qreal top = bottom(r) - h + d;
            const QRectF band(r.x(), top, r.width(), (bottom(r) - 2 * d) - top);
            painter.fillRect(band, selected ? colors[2] : colors[0]);
            if (borders) {
                const QColor border = selected ? colors[3] : colors[1];
                QPainterPath edges;
                edges.moveTo(r.x() + inset, band.top());
                edges.lineTo(r.x() + r.width() - inset, band.top());
                edges.moveTo(r.x() + inset, band.bottom());
                edges.lineTo(r.x() + r.width() - inset, band.bottom());
                painter.strokePath(edges, border, 1.0);
            }
        }
        painter.restore();
    });
}

std::array<QColor, 4> ZQLayoutManager::getColors(const Value& value) const
{
    const QColor clear(Qt::transparent);
    if (auto block = value.toObject<ZQTextBlockStyle>()) {
        const QColor fill = colorOf(block->bkColor());
        const QColor border = colorOf(block->borderColor());
        // The selected pair repeats the normal pair, so a block keeps its colours under the
        // selection. A value that is not a text block style gets four transparent colours and
        // paints nothing visible.
        return {fill, border, fill, border};
    }
    return {clear, clear, clear, clear};
}

bool ZQLayoutManager::isTask(const Value& value)
{
    auto block = value.toObject<ZQTextBlockStyle>();
    return block && block->name() == ZQAttr::FilterTask;
}

bool ZQLayoutManager::isLink(const Value& value)
{
    auto block = value.toObject<ZQTextBlockStyle>();
    return block && block->name() == ZQAttr::FilterLink;
}

// --- Backgrounds -------------------------------------------------------------------

void ZQLayoutManager::drawBackgroundForGlyphRange(Range glyphRange, QPointF origin, plat::Painter& painter)
{
    plat::LayoutManager::drawBackgroundForGlyphRange(glyphRange, origin, painter);
    drawCodeBlockBackground(glyphRange, origin, painter, ZQAttr::FilterCodeBlock);
    drawCodeBlockBackground(glyphRange, origin, painter, ZQAttr::IndentBlock);
    // Again, so that the selection and other backgrounds lie over the code fills.
    plat::LayoutManager::drawBackgroundForGlyphRange(glyphRange, origin, painter);
}

void ZQLayoutManager::drawCodeBlockBackground(Range glyphRange, QPointF origin, plat::Painter& painter,
                                              const QString& attribute)
{
    const QColor color = colorOf(isMarkup() ? m_textTheme->mkCodeBlockBackgroundColor()
                                            : m_textTheme->richCodeBlockBackgroundColor());
    // Without settings the width is 0 and no background is filled.
    const qreal width = m_settings ? (isMarkup() ? m_settings->editorMarkdownLineWidth()
                                                 : m_settings->editorRichLineWidth())
                                   : 0.0;
    walkRuns(glyphRange, getterFor(attribute), [&](const Value& value, Range glyphs, Range) {
        const QRectF r = rectFor(glyphs, origin);
        qreal height = r.height() + 1.0;
        if (m_editorType == ZQEditorType::Rich && value.toString() == QLatin1String("E"))
            height = r.height() * 0.5 + 1.0;
        // Starts at the origin instead of the first glyph, so indented code still gets a
        // background of full line width. Source mode replaces what is underneath, including what
        // the base class has just drawn there, which is why drawBackgroundForGlyphRange calls the
        // base class again afterwards.
        painter.fillRect(QRectF(origin.x(), r.y(), width, height), color, QPainter::CompositionMode_Source);
    });
}

void ZQLayoutManager::fillBackgroundRectArray(const QList<QRectF>& rects, Range characterRange, const QColor& color,
                                              plat::Painter& painter)
{
    // The same call fills background-colour runs: only the selection's
    // colour is replaced, so that a highlighted span never looks selected.
    if (color != selectedTextBackgroundColor()) {
        plat::LayoutManager::fillBackgroundRectArray(rects, characterRange, color, painter);
        return;
    }
    // The fill colour is all that tells the selection from other backgrounds here. Source-over
    // blends, so a translucent selection colour lets the code background show through.
    const QColor selection =
        colorOf(isMarkup() ? m_textTheme->mdSelectionColor() : m_textTheme->editorSelectionColor());
    for (const QRectF& rect : rects)
        painter.fillRect(rect, selection, QPainter::CompositionMode_SourceOver);
}

QImage ZQLayoutManager::imageForAttachment(const Value& attachment, qsizetype characterIndex) const
{
    // An attachment of this type without a cell or a picture gives an empty image and does not
    // fall back to the base class, which handles other attachment types.
    if (const auto rich = attachment.toObject<ZSTextAttachment>()) {
        const auto& cell = rich->attachmentCell();
        return cell && cell->image() ? cell->image()->qimage() : QImage();
    }
    return plat::LayoutManager::imageForAttachment(attachment, characterIndex);
}
