// What the editors' layout manager paints, recorded as data: markers hidden
// but keeping their advance, their decorations, text-block bands split at the
// selection, code backgrounds and the selection colour; the typesetter's line
// gaps and whole read-only runs; the line metrics written into the settings.

#include "EditorFixtures.h"

#include "kit/model/ZQAttributeNames.h"
#include "kit/model/ZQStyles.h"
#include "kit/model/ZSTextAttachment.h"
#include "platform/text/Color.h"
#include "platform/text/Font.h"
#include "platform/ui/Painter.h"

#include <gtest/gtest.h>
#include <set>

using editortest::EditorStage;
using plat::Range;
using plat::RecordingPainter;
using Kind = plat::RecordingPainter::Kind;

namespace {

// Holds a divider, a quote, a fenced block with a language word and a tag, so one page exercises
// each kind of hidden marker checked below. Conversion may change the text: the tag typed as
// "+writing+" is looked up as "<writing>". Positions must therefore be searched in the stage's
// text, not counted in this literal.
const QString RichPage = QStringLiteral("Intro\n\n***\n\n> quoted\n\n```js\nlet a;\n```\n\nA tag +writing+ here\n");

// A null theme colour becomes transparent, so comparisons with recorded colours need no null check
// of their own.
QColor themeColor(const plat::ColorPtr& color)
{
    return color ? color->toQColor() : QColor(Qt::transparent);
}

// Lays out and paints the whole text's glyphs (and decorations).
RecordingPainter paintGlyphs(EditorStage& stage)
{
    // The text's length serves as the glyph count, here and in the other helpers: the tests use
    // character positions and glyph positions interchangeably.
    const Range all(0, stage.text().size());
    stage.manager->ensureLayoutForGlyphRange(all);
    RecordingPainter painter;
    stage.manager->drawGlyphsForGlyphRange(all, QPointF(0, 0), painter);
    return painter;
}

// Records the background pass in a painter of its own, so the code and selection fills found in it
// can't be confused with bands and bars filled while drawing glyphs.
RecordingPainter paintBackground(EditorStage& stage)
{
    const Range all(0, stage.text().size());
    stage.manager->ensureLayoutForGlyphRange(all);
    RecordingPainter painter;
    stage.manager->drawBackgroundForGlyphRange(all, QPointF(0, 0), painter);
    return painter;
}

// Expands the character range of each recorded glyph run into single positions. A character is
// hidden when no run covers it, which is how the tests tell hidden from shown.
std::set<qsizetype> drawnCharacters(const RecordingPainter& painter)
{
    std::set<qsizetype> drawn;
    for (const auto& call : painter.callsOf(Kind::GlyphRun))
        for (qsizetype i = call.characters.location; i < call.characters.end(); ++i)
            drawn.insert(i);
    return drawn;
}

// The x where the run that starts at index draws its first glyph.
std::optional<qreal> runStartX(const RecordingPainter& painter, qsizetype index)
{
    // Only a run that begins exactly at the index counts. An index in the middle of a run yields
    // nullopt, so a caller also learns whether the run was split there.
    for (const auto& call : painter.callsOf(Kind::GlyphRun))
        if (call.characters.location == index && !call.glyphX.isEmpty())
            return call.origin.x() + call.glyphX.first();
    return std::nullopt;
}

// Picks out a decoration by its kind and exact colour. Decorations of one kind that share a colour
// come back together, in the order they were painted, so callers that need one of them must also
// look at its position.
QList<RecordingPainter::Call> callsIn(const RecordingPainter& painter, Kind kind, const QColor& color)
{
    QList<RecordingPainter::Call> found;
    for (const auto& call : painter.callsOf(kind))
        if (call.color == color)
            found << call;
    return found;
}

} // namespace

// Paints the page once and reads everything from that one recording: which characters were drawn,
// where the text after a marker starts, and which decorations stand in for the markers.
TEST(ZQLayoutManager, RichMarkersAreHiddenKeepTheirWidthAndAreDecorated)
{
    EditorStage stage(ZQEditorType::Rich);
    stage.showRich(RichPage);
    const auto& theme = *stage.editor->textTheme();
    const RecordingPainter painter = paintGlyphs(stage);
    const std::set<qsizetype> drawn = drawnCharacters(painter);

    const qsizetype divider = stage.indexOf("***");
    const qsizetype quote = stage.indexOf("> ");
    const qsizetype open = stage.indexOf("```");
    // The search starts past the opening fence's three characters, otherwise it would find the
    // same fence again.
    const qsizetype close = stage.indexOf("```", open + 3);
    // "<writing>" is nine characters long: the opening bracket is at tag, the word at tag + 1 to
    // tag + 7 and the closing bracket at tag + 8.
    const qsizetype tag = stage.indexOf("<writing>");
    struct Marker {
        const char* what;
        Range range;
    };
    // Each marker must pass two checks that pull against each other: none of its characters may be
    // drawn, yet its range must still have a width. Removing the glyphs from the layout would pass
    // the first and fail the second.
    for (const Marker& hidden : {Marker{"divider", Range(divider, 3)}, Marker{"quote", Range(quote, 2)},
                                 Marker{"open fence", Range(open, 3)}, Marker{"close fence", Range(close, 3)},
                                 Marker{"tag opening", Range(tag, 1)}, Marker{"tag closing", Range(tag + 8, 1)}}) {
        for (qsizetype i = hidden.range.location; i < hidden.range.end(); ++i)
            EXPECT_FALSE(drawn.count(i)) << hidden.what << " at " << i;
        EXPECT_GT(stage.manager->boundingRectForGlyphRange(hidden.range).width(), 0) << hidden.what;
    }
    // Guards against the opposite mistake: a painter that drew nothing at all would satisfy the
    // checks for hidden characters.
    for (const QString& shown : {QString("quoted"), QString("let a;"), QString("writing"), QString("Intro")})
        EXPECT_TRUE(drawn.count(stage.indexOf(shown))) << shown.toStdString();

    // The text after a hidden marker stands where it would stand after the marker.
    for (const auto& [marker, after] : {std::pair{Range(quote, 2), stage.indexOf("quoted")},
                                        std::pair{Range(tag, 1), tag + 1}}) {
        const auto x = runStartX(painter, after);
        // A value here means that a new run starts right after the marker; its x must then match
        // the marker's right edge within half a unit.
        ASSERT_TRUE(x.has_value()) << after;
        EXPECT_NEAR(*x, stage.manager->boundingRectForGlyphRange(marker).right(), 0.5) << after;
    }

    // Decorations: two rules, the fence marker, one quote bar, two pill ends.
    const QRectF dividerLine = stage.manager->boundingRectForGlyphRange(Range(divider, 3));
    // Strokes are chosen by their vertical centre lying inside the divider's line, so strokes
    // belonging to other lines don't disturb the count.
    QList<RecordingPainter::Call> rules;
    for (const auto& call : painter.callsOf(Kind::StrokePath))
        if (call.rect.center().y() > dividerLine.top() && call.rect.center().y() < dividerLine.bottom())
            rules << call;
    ASSERT_EQ(rules.size(), 2);
    EXPECT_EQ(rules[0].color, themeColor(theme.richDividerColor()));
    EXPECT_DOUBLE_EQ(rules[0].value, 0.8);
    EXPECT_NEAR(rules[0].rect.center().y(), dividerLine.center().y(), 0.01);
    EXPECT_EQ(rules[1].color, themeColor(theme.richDividerColorBackground()));
    // The background rule is drawn second and one unit lower than the first. The order of the two
    // calls matters to this check as well as their colours.
    EXPECT_NEAR(rules[1].rect.center().y(), dividerLine.center().y() + 1.0, 0.01);
    const auto images = painter.callsOf(Kind::Image);
    // Both fences are hidden, but just one image is expected for the pair.
    ASSERT_EQ(images.size(), 1);
    EXPECT_DOUBLE_EQ(images.first().value, 0.8);
    const auto bars = callsIn(painter, Kind::FillRect, themeColor(theme.richQuoteColor()));
    ASSERT_EQ(bars.size(), 1);
    // The bar takes 40 percent of the width of the ">" alone, without the blank after it: a ">" 10
    // wide gives a bar 4 wide.
    EXPECT_NEAR(bars.first().rect.width(), stage.manager->boundingRectForGlyphRange(Range(quote, 1)).width() * 0.4,
                0.01);
    EXPECT_EQ(painter.callsOf(Kind::FillPath).size(), 2);
}

// A page's image is an attachment whose cell holds the picture: it is drawn
// at its size and takes its width in the line.
TEST(ZQLayoutManager, ImageOfAnAttachmentCellIsDrawnAtItsSize)
{
    // The file wrapper is null, so the picture can only come from the attachment's cell. The text
    // is "A ", the replacement character and " b", which puts the attachment at position 2 with
    // length 1.
    EditorStage stage(ZQEditorType::Rich);
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::red);
    auto attachment = ZSTextAttachment::initWithFileWrapper(nullptr);
    attachment->setAttachmentCell(ZSTextAttachmentCell::initImageCell(plat::Image::fromQImage(picture)));
    plat::MutableAttributedString text(QStringLiteral("A ") + QChar(plat::ObjectReplacementCharacter) + " b");
    text.addAttributes(plat::Attributes{{plat::AttachmentAttribute, plat::Value(attachment)}}, Range(2, 1));
    stage.editor->textStorage()->setAttributedString(text);

    const RecordingPainter painter = paintGlyphs(stage);
    const auto images = painter.callsOf(Kind::Image);
    ASSERT_EQ(images.size(), 1);
    EXPECT_DOUBLE_EQ(images.first().rect.width(), 40);
    EXPECT_DOUBLE_EQ(images.first().rect.height(), 30);
    // Checks the layout as well as the painting: the replacement character's own advance has to be
    // the picture's 40, or the text after it would overlap the image.
    EXPECT_NEAR(stage.manager->boundingRectForGlyphRange(Range(2, 1)).width(), 40, 0.5);
}

// The flag is set on the style object fetched from the storage, and the attribute is not written
// back. The test thus relies on the layout manager seeing that same object when it paints.
TEST(ZQLayoutManager, InvalidQuoteIsNeitherHiddenNorDrawn)
{
    EditorStage stage(ZQEditorType::Rich);
    stage.showRich("> quoted\n");
    const qsizetype quote = stage.indexOf(">");
    auto style = stage.editor->textStorage()->attributeAtIndex(ZQAttr::FilterQuote, quote).toObject<ZQQuoteStyle>();
    ASSERT_TRUE(style);
    style->setIsInvalid(true);
    const RecordingPainter painter = paintGlyphs(stage);
    // Hiding and decorating must switch off together. A marker hidden without its bar, or a bar
    // painted over a visible marker, fails one of these two checks.
    EXPECT_TRUE(drawnCharacters(painter).count(quote));
    EXPECT_TRUE(callsIn(painter, Kind::FillRect, themeColor(stage.editor->textTheme()->richQuoteColor())).isEmpty());
}

TEST(ZQLayoutManager, MarkupEditorHidesNothingButFillsCodeAndSelection)
{
    EditorStage stage(ZQEditorType::Markup);
    const QString page = "Intro\n\n***\n\n> quoted\n\n```js\nlet a;\n```\n\nA tag +writing+ here";
    // Markup is shown as it is written, so positions in the page literal are also positions in the
    // editor's text, and the loop below can index both alike.
    stage.showMarkup(page);
    const RecordingPainter painter = paintGlyphs(stage);
    const std::set<qsizetype> drawn = drawnCharacters(painter);
    for (qsizetype i = 0; i < page.size(); ++i) {
        // Line ends are skipped because they need no visible glyph; all other characters, blanks
        // included, must be covered by a run.
        if (page.at(i) != u'\n') {
            EXPECT_TRUE(drawn.count(i)) << i;
        }
    }
    EXPECT_TRUE(painter.callsOf(Kind::StrokePath).isEmpty());
    EXPECT_TRUE(painter.callsOf(Kind::FillPath).isEmpty());
    EXPECT_TRUE(painter.callsOf(Kind::Image).isEmpty());

    // The selection covers "Intro", away from the code block, so its fill and the code fill lie on
    // different lines.
    stage.editor->setSelectedRange(Range(0, 5));
    const RecordingPainter background = paintBackground(stage);
    const auto& theme = *stage.editor->textTheme();
    const auto code = callsIn(background, Kind::FillRect, themeColor(theme.mkCodeBlockBackgroundColor()));
    ASSERT_FALSE(code.isEmpty());
    // Source mode replaces the pixels beneath instead of blending with them. The width is compared
    // with the line width from the settings, since the fill spans the whole line and not just the
    // code's glyphs.
    EXPECT_EQ(code.first().mode, QPainter::CompositionMode_Source);
    EXPECT_DOUBLE_EQ(code.first().rect.width(), stage.settings->editorMarkdownLineWidth());
    EXPECT_FALSE(callsIn(background, Kind::FillRect, themeColor(theme.mdSelectionColor())).isEmpty());
}

// Runs the same page through both editors, because the half height belongs to the rich editor
// alone; the markup editor fills the closing fence's full line.
TEST(ZQLayoutManager, ClosingFenceGetsHalfALineOfCodeBackgroundInTheRichEditor)
{
    for (const ZQEditorType type : {ZQEditorType::Rich, ZQEditorType::Markup}) {
        EditorStage stage(type);
        const QString page = "```\ncode\n```";
        if (type == ZQEditorType::Rich) {
            stage.showRich(page);
        } else {
            stage.showMarkup(page);
        }
        const qsizetype close = stage.text().lastIndexOf("```");
        const RecordingPainter background = paintBackground(stage);
        const QRectF closeLine = stage.manager->boundingRectForGlyphRange(Range(close, 3));
        const auto& theme = *stage.editor->textTheme();
        const auto fills = callsIn(background, Kind::FillRect,
                                   themeColor(type == ZQEditorType::Rich ? theme.richCodeBlockBackgroundColor()
                                                                          : theme.mkCodeBlockBackgroundColor()));
        // Without this flag the test would pass when no fill starts at the closing fence, since
        // the loop would then skip all the fills.
        bool found = false;
        for (const auto& fill : fills) {
            // The code lines above are filled in the same colour, so the closing fence's fill is
            // recognised by its top edge.
            if (qAbs(fill.rect.top() - closeLine.top()) > 0.01)
                continue;
            found = true;
            const qreal expected =
                type == ZQEditorType::Rich ? closeLine.height() * 0.5 + 1.0 : closeLine.height() + 1.0;
            EXPECT_NEAR(fill.rect.height(), expected, 0.01) << int(type);
        }
        EXPECT_TRUE(found) << int(type);
    }
}

TEST(ZQLayoutManager, TextBlockBandIsSplitAtTheSelection)
{
    EditorStage stage(ZQEditorType::Rich);
    stage.showRich("A tag +writing+ here\n");
    const qsizetype tag = stage.indexOf("<writing>");
    // "A tag " takes six characters, so tag is 6 and cut is 10, just before the "t" of "writing".
    // The selection runs from 10 to 20, past the closing bracket, which leaves "wri" outside it
    // and "ting" inside.
    const qsizetype cut = tag + 4; // inside "writing"
    stage.editor->setSelectedRange(Range(cut, 20 - cut));
    const RecordingPainter painter = paintGlyphs(stage);
    auto block = stage.editor->textStorage()->attributeAtIndex(ZQAttr::TextBlock, tag).toObject<ZQTextBlockStyle>();
    ASSERT_TRUE(block);
    const auto bands = callsIn(painter, Kind::FillRect, themeColor(block->bkColor()));
    // The two bands must meet at the left edge of the first selected character, with neither a gap
    // nor an overlap beyond the tolerance.
    ASSERT_EQ(bands.size(), 2);
    const qreal cutX = stage.manager->boundingRectForGlyphRange(Range(cut, 1)).left();
    EXPECT_NEAR(bands[0].rect.right(), cutX, 0.5);
    EXPECT_NEAR(bands[1].rect.left(), cutX, 0.5);
    // The band covers the visible text only: the hidden brackets carry pills.
    EXPECT_NEAR(bands[0].rect.left(), stage.manager->boundingRectForGlyphRange(Range(tag + 1, 1)).left(), 0.5);
    EXPECT_NEAR(bands[1].rect.right(), stage.manager->boundingRectForGlyphRange(Range(tag + 7, 1)).right(), 0.5);
}

TEST(ZQLayoutManager, OnlyTheSelectionTakesTheThemeSelectionColour)
{
    EditorStage stage(ZQEditorType::Rich);
    stage.showRich("plain text");
    RecordingPainter painter;
    const QList<QRectF> rects{QRectF(0, 0, 10, 10)};
    // Both calls pass the same rectangles and the same range, so only the colour argument can
    // decide whether the theme's selection colour is used. The second call shows that another
    // colour goes through unchanged.
    stage.manager->fillBackgroundRectArray(rects, Range(0, 2), stage.manager->selectedTextBackgroundColor(), painter);
    stage.manager->fillBackgroundRectArray(rects, Range(0, 2), QColor(Qt::yellow), painter);
    const auto fills = painter.callsOf(Kind::FillRect);
    ASSERT_EQ(fills.size(), 2);
    EXPECT_EQ(fills[0].color, themeColor(stage.editor->textTheme()->editorSelectionColor()));
    EXPECT_EQ(fills[1].color, QColor(Qt::yellow));
}

// Measures the same three lines with gaps of zero and then with known gaps. Comparing the
// differences keeps the test independent of the font's own metrics.
TEST(ZQEditorTypeSetting, CodeBodyLinesTakeTheCodeGapFenceLinesTheTextGap)
{
    EditorStage stage(ZQEditorType::Rich);
    stage.showRich("Intro\n\n```\ncode\n```\n\nafter");
    const qsizetype intro = 0;
    const qsizetype body = stage.indexOf("code");
    const qsizetype fence = stage.indexOf("```");
    auto measure = [&] {
        // The cached layout has to be dropped first, so that the lines are laid out again with the
        // gaps now in the settings.
        stage.manager->invalidateAllLayouts();
        std::map<qsizetype, std::pair<qreal, qreal>> lines; // height, baseline below the line top
        const RecordingPainter painter = paintGlyphs(stage);
        for (const qsizetype index : {intro, body, fence}) {
            const QRectF line = stage.manager->lineFragmentRectForGlyphAtIndex(index);
            qreal baseline = -1;
            // The fence's characters are hidden, so no run may contain its index; a run starting
            // within the next three positions is accepted instead. The baseline stays -1 if
            // nothing matches. For the intro and body lines, missing runs in both measurements
            // would give a difference of 0 and fail the checks for 3 and 1.
            for (const auto& call : painter.callsOf(Kind::GlyphRun))
                if (call.characters.contains(index) || (index == fence && call.characters.location > fence
                                                        && call.characters.location < fence + 4))
                    baseline = call.baseline - line.top();
            lines[index] = {line.height(), baseline};
        }
        return lines;
    };
    stage.settings->setEditorRichLineGap(0);
    stage.settings->setEditorCodeBlockRichLineGap(0);
    const auto plain = measure();
    // The two gaps differ so that a line using the wrong one is noticed: intro and fence lines
    // must grow by 6, the code line by 2.
    stage.settings->setEditorRichLineGap(6);
    stage.settings->setEditorCodeBlockRichLineGap(2);
    const auto gapped = measure();
    EXPECT_NEAR(gapped.at(intro).first - plain.at(intro).first, 6, 0.01);
    EXPECT_NEAR(gapped.at(fence).first - plain.at(fence).first, 6, 0.01);
    EXPECT_NEAR(gapped.at(body).first - plain.at(body).first, 2, 0.01);
    // Half of the gap goes above the baseline: a gap of 6 lowers it by 3, and a gap of 2 lowers it
    // by 1.
    EXPECT_NEAR(gapped.at(intro).second - plain.at(intro).second, 3, 0.01);
    EXPECT_NEAR(gapped.at(body).second - plain.at(body).second, 1, 0.01);
    // Recomputes the gaps from the line spacings, replacing the values set by hand above so that
    // they don't stay in the settings.
    stage.manager->calculateLayoutLineHeight();
}

TEST(ZQEditorTypeSetting, ReadOnlyRunAtTheMarginWrapsWhole)
{
    EditorStage stage(ZQEditorType::Rich);
    stage.editor->textStorage()->setAttributedString(
        plat::AttributedString("aaaa bbbb cccc dddd eeee", stage.settings->defaultTypingAttribute(ZQEditorType::Rich)));
    // "cccc" starts at 10, and the nine characters from there are "cccc dddd", the run made
    // read-only below.
    const qsizetype run = stage.indexOf("cccc");
    // A width that ends inside "dddd": the plain break falls between the run's words.
    stage.manager->setContainerWidth(1e6);
    stage.manager->ensureLayoutForGlyphRange(Range(0, 24));
    // The container is first made wide enough for one line, so the right edge of 17 characters is
    // a true text width. Those 17 end after "dd", so "dddd" doesn't fit and the plain break falls
    // before position 15, between the run's two words.
    const qreal width = stage.manager->boundingRectForGlyphRange(Range(0, 17)).right();
    stage.manager->setContainerWidth(width);
    stage.manager->ensureLayoutForGlyphRange(Range(0, 24));
    Range line;
    stage.manager->lineFragmentRectForGlyphAtIndex(run, &line);
    ASSERT_TRUE(line.contains(run));
    ASSERT_FALSE(line.contains(run + 5)) << "the fixture must break inside the run";

    // Now a break inside positions 10 to 18 is not allowed, so the line holding "cccc" must hold
    // "dddd" too. Layout isn't invalidated by hand here: changing the attribute has to cause it.
    stage.editor->textStorage()->addAttribute(ZQAttr::Readonly, plat::Value(QStringLiteral("tag")), Range(run, 9));
    stage.manager->ensureLayoutForGlyphRange(Range(0, 24));
    stage.manager->lineFragmentRectForGlyphAtIndex(run, &line);
    EXPECT_TRUE(line.containsRange(Range(run, 9)));
}

TEST(ZQLayoutManager, LineMetricsGoIntoTheSettingsOfTheEditorType)
{
    for (const ZQEditorType type : {ZQEditorType::Rich, ZQEditorType::Markup}) {
        EditorStage stage(type);
        ZSSettings& s = *stage.settings;
        const bool markup = type == ZQEditorType::Markup;
        for (const double spacing : {1.0, 1.5}) {
            if (markup) {
                s.setEditorMarkdownLineSpacing(spacing);
                // Code gets a spacing 0.5 larger than text, so swapping the two settings would
                // show up in the results.
                s.setEditorCodeBlockMarkdownLineSpacing(spacing + 0.5);
            } else {
                s.setEditorRichLineSpacing(spacing);
                s.setEditorCodeBlockRichLineSpacing(spacing + 0.5);
            }
            // The spacings only take effect in the gaps, line heights and caret heights once this
            // has run, so it must follow the setters and precede the checks.
            stage.manager->calculateLayoutLineHeight();
            const qreal lh = plat::LayoutManager::defaultLineHeightForFont(*s.defaultFont(type));
            const qreal codeLh = plat::LayoutManager::defaultLineHeightForFont(*s.defaultCodeBlockFont(type));
            // A spacing of 1 means no gap. With a font line height of 20, a spacing of 1.5 gives a
            // gap of 10 and a line and caret height of 30; the code spacing is then 2, so its gap
            // equals the code font's whole line height.
            const qreal gap = (spacing - 1) * lh;
            const qreal codeGap = (spacing + 0.5 - 1) * codeLh;
            EXPECT_DOUBLE_EQ(markup ? s.editorMarkdownLineGap() : s.editorRichLineGap(), gap) << spacing;
            EXPECT_DOUBLE_EQ(markup ? s.editorMarkdownLineHeight() : s.editorRichLineHeight(), lh + gap);
            EXPECT_DOUBLE_EQ(markup ? s.caretMarkdownHeight() : s.caretRichHeight(), lh + gap);
            EXPECT_DOUBLE_EQ(markup ? s.editorCodeBlockMarkdownLineGap() : s.editorCodeBlockRichLineGap(), codeGap);
            EXPECT_DOUBLE_EQ(markup ? s.caretCodeBlockMarkdownHeight() : s.caretCodeBlockRichHeight(),
                             codeLh + codeGap);
        }
        // Back to the stored spacings for the tests that follow.
        s.setEditorRichLineSpacing(1.0);
        s.setEditorMarkdownLineSpacing(1.0);
        s.setEditorCodeBlockRichLineSpacing(1.0);
        s.setEditorCodeBlockMarkdownLineSpacing(1.0);
        // Resetting the spacings leaves the derived gaps and heights as they were, so they are
        // computed once more.
        stage.manager->calculateLayoutLineHeight();
    }
}

TEST(ZQLayoutManager, LinksWithoutBracketsStayVisibleAndTasksUseTheLineHeight)
{
    EditorStage stage(ZQEditorType::Rich);
    // Set before the page is converted and painted, and put back at the end of the test because
    // other tests use the bracketed form.
    stage.settings->setRenderLinkWithBracketInRich(false);
    stage.showRich("a [link](https://example.com) b\n\n- [ ] task\n");
    const qsizetype link = stage.indexOf("link");
    const qsizetype task = stage.indexOf("[ ]");
    auto styleAt = [&](qsizetype index) {
        return stage.editor->textStorage()->attributeAtIndex(ZQAttr::TextBlock, index).toObject<ZQTextBlockStyle>();
    };
    ASSERT_TRUE(styleAt(link));
    ASSERT_TRUE(styleAt(task));
    const RecordingPainter painter = paintGlyphs(stage);
    const std::set<qsizetype> drawn = drawnCharacters(painter);
    for (qsizetype i = link; i < link + 4; ++i)
        EXPECT_TRUE(drawn.count(i)) << i;
    // Only the task's two brackets are checked as hidden, at task and task + 2; the link's four
    // letters must all be drawn.
    EXPECT_FALSE(drawn.count(task));
    EXPECT_FALSE(drawn.count(task + 2));

    // The link's band: no border strokes, from bottom - H to the bottom.
    const QRectF linkRect = stage.manager->boundingRectForGlyphRange(Range(link, 4));
    bool linkBand = false;
    // Other blocks may be painted in the link's colour, so bands are matched by their left edge,
    // and the flag makes sure that at least one did match.
    for (const auto& call : callsIn(painter, Kind::FillRect, themeColor(styleAt(link)->bkColor()))) {
        if (qAbs(call.rect.left() - linkRect.left()) > 0.5)
            continue;
        linkBand = true;
        EXPECT_NEAR(call.rect.bottom(), linkRect.bottom(), 0.01);
        EXPECT_NEAR(call.rect.height(), linkRect.height(), 0.01);
    }
    EXPECT_TRUE(linkBand);
    // The link's rectangle is shrunk by one unit on each side, so a stroke that merely touches its
    // edge isn't taken for a border.
    for (const auto& stroke : painter.callsOf(Kind::StrokePath))
        EXPECT_FALSE(stroke.rect.intersects(linkRect.adjusted(1, 1, -1, -1))) << "border on the link";

    // The task's band and pill ends take the rich line height, not the glyphs'.
    const qreal lineHeight = stage.settings->editorRichLineHeight();
    const auto taskBands = callsIn(painter, Kind::FillRect, themeColor(styleAt(task)->bkColor()));
    ASSERT_FALSE(taskBands.isEmpty());
    // Painting follows the text, and the task comes after the link, so the last band is the task's
    // even if both share a colour. Its height is the rich line height less 3: a line height of 20
    // gives 17.
    EXPECT_NEAR(taskBands.last().rect.height(), lineHeight - 3.0, 0.01);
    const auto pills = painter.callsOf(Kind::FillPath);
    // Exactly two pill ends means both belong to the task; a link shown without brackets adds
    // none.
    ASSERT_EQ(pills.size(), 2);
    EXPECT_NEAR(pills.first().rect.height(), lineHeight - 3.0, 0.01);
    stage.settings->setRenderLinkWithBracketInRich(true);
}

TEST(ZQAbstractEditor, PopoverTakesTheThemeColourOfItsEditor)
{
    for (const ZQEditorType type : {ZQEditorType::Rich, ZQEditorType::Markup}) {
        EditorStage stage(type);
        // The popover's style is refreshed explicitly, then compared with the theme of the stage's
        // own editor. The two editor types read different theme colours, while the corner radius
        // and the empty arrow are common to both.
        stage.editor->popoverStyleUpdatedRequired();
        const auto& theme = *stage.editor->textTheme();
        const QColor expected = themeColor(type == ZQEditorType::Markup ? theme.mdBlockEditorBackgroundColor()
                                                                         : theme.editorBlockEditorBackgroundColor());
        EXPECT_EQ(stage.editor->editorPopover().color(), expected) << int(type);
        EXPECT_DOUBLE_EQ(stage.editor->editorPopover().cornerRadius(), 5.0);
        EXPECT_EQ(stage.editor->editorPopover().arrowSize(), QSizeF(0, 0));
    }
}

TEST(ZQLayoutManager, EveryPrefixOfAPagePaintsWithinItsText)
{
    // Pages cut anywhere leave constructs half made; each must paint, and the
    // drawing must stay inside the text whatever the selection.
    EditorStage stage(ZQEditorType::Rich);
    // Adds a task, a footnote reference and its definition to the shared page, so the cuts also
    // fall inside these constructs.
    QString page = RichPage + "- [ ] open task\n\nA note[^1].\n\n[^1]: body\n";
    for (qsizetype cut = 1; cut <= page.size(); ++cut) {
        stage.showRich(page.left(cut));
        // Conversion can change the length, so the bounds come from the converted text and not
        // from cut.
        const qsizetype length = stage.text().size();
        // Selects the middle third: 30 characters give 10 to 20. A text of one or two characters
        // gives an empty selection at the start, so painting with a bare caret is covered too.
        stage.editor->setSelectedRange(Range(length / 3, length / 3));
        RecordingPainter painter = paintGlyphs(stage);
        stage.manager->drawBackgroundForGlyphRange(Range(0, length), QPointF(0, 0), painter);
        // The range's end is exclusive, so a run may end exactly at the text's length but not
        // beyond it.
        for (const auto& call : painter.callsOf(Kind::GlyphRun))
            ASSERT_LE(call.characters.end(), length) << "cut " << cut;
    }
}
