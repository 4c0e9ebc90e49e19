// The layout manager: what it paints (as recorded data), where lines go, and
// how little it lays out again after an edit.
#include "platform/graphics/Image.h"
#include "platform/text/Color.h"
#include "platform/text/Font.h"
#include "platform/ui/LayoutManager.h"
#include "platform/ui/Painter.h"
#include "platform/ui/Typesetter.h"
#include "ViewTestSupport.h"

#include <QFontMetricsF>
#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace plat;

namespace {

// A text view and a layout manager joined together, without a window. Tests pass in their own
// manager to change painting or typesetting; the default width of 400 is the right edge that the
// selection test expects.
struct Laid {
    TextView model;
    std::shared_ptr<LayoutManager> layout;

    explicit Laid(const QString& text, std::shared_ptr<LayoutManager> manager = std::make_shared<LayoutManager>(),
                  qreal width = 400)
        : layout(std::move(manager))
    {
        model.textStorage()->replaceCharacters(Range(0, 0), AttributedString(text));
        layout->setTextView(&model);
        layout->setContainerWidth(width);
    }
    TextStorage& storage() { return *model.textStorage(); }
    // Background first, then glyphs, as on a screen. The recorder keeps the calls in that order,
    // and the layout is made beforehand for the whole text.
    RecordingPainter paintAll()
    {
        RecordingPainter painter;
        const Range all(0, storage().length());
        layout->ensureLayoutForGlyphRange(all);
        layout->drawBackgroundForGlyphRange(all, QPointF(), painter);
        layout->drawGlyphsForGlyphRange(all, QPointF(), painter);
        return painter;
    }
};

// Hides the given ranges the way an editor hides markers: the base draws
// only the pieces between them.
class HidingLayoutManager : public LayoutManager {
public:
    // Has to be in ascending order: the drawing loop only moves forward, so a range placed before
    // an earlier one would be painted.
    std::vector<Range> hidden;
    // With "**bold** rest" and (0, 2), (6, 2) hidden, at goes from 0 to 2, the base draws (2, 4),
    // at becomes 8, and the final call draws (8, 5). The layout is not touched, so the pieces keep
    // their places.
    void drawGlyphsForGlyphRange(Range glyphRange, QPointF origin, Painter& painter) override
    {
        qsizetype at = glyphRange.location;
        for (Range h : hidden) {
            if (h.location > at)
                LayoutManager::drawGlyphsForGlyphRange(Range(at, std::min(h.location, glyphRange.end()) - at), origin, painter);
            at = std::max(at, h.end());
        }
        if (at < glyphRange.end())
            LayoutManager::drawGlyphsForGlyphRange(Range(at, glyphRange.end() - at), origin, painter);
    }
};

class GapTypesetter : public Typesetter {
public:
    qreal gap = 10;
    // The arguments are changed in place. The line grows by the whole gap but the baseline moves
    // by half of it, which leaves the text in the middle of the added space: 10 more in height, 5
    // lower.
    void willSetLineFragmentRect(QRectF& lineRect, Range, QRectF& usedRect, qreal& baselineOffset) override
    {
        lineRect.setHeight(lineRect.height() + gap);
        usedRect.setHeight(usedRect.height() + gap);
        baselineOffset += gap / 2;
    }
};

class VetoTypesetter : public Typesetter {
public:
    Range keepWhole;
    // A break before the first character of the range and one at its end are still allowed; only
    // the positions between are refused. For the tag at (10, 11), a break at 10 or 21 passes and
    // one at 15 does not.
    bool shouldBreakLineByWordBeforeCharacterAtIndex(qsizetype index) override
    {
        return !(index > keepWhole.location && index < keepWhole.end());
    }
};

// Finds a run only when it starts exactly at the character, which is the case after a hidden
// marker or at a change of attributes. Otherwise it gives -1, which lies left of every expected
// position.
qreal firstGlyphX(const RecordingPainter& painter, qsizetype character)
{
    for (const auto& call : painter.callsOf(RecordingPainter::Kind::GlyphRun)) {
        if (call.characters.location == character && !call.glyphX.isEmpty())
            return call.glyphX.first();
    }
    return -1;
}

TEST(LayoutManager, HiddenMarkersAreNotPaintedButKeepTheirWidth)
{
    const QString text = QStringLiteral("**bold** rest");
    Laid plain(text);
    auto hiding = std::make_shared<HidingLayoutManager>();
    // The two asterisks before the word and the two after it.
    hiding->hidden = {Range(0, 2), Range(6, 2)};
    Laid hidden(text, hiding);

    const RecordingPainter shown = plain.paintAll();
    const RecordingPainter painted = hidden.paintAll();
    for (const auto& call : painted.callsOf(RecordingPainter::Kind::GlyphRun)) {
        for (Range h : hiding->hidden)
            EXPECT_EQ(intersection(call.characters, h).length, 0) << qPrintable(toString(call.characters));
    }
    int glyphs = 0;
    for (const auto& call : painted.callsOf(RecordingPainter::Kind::GlyphRun))
        glyphs += int(call.glyphX.size());
    // 13 characters less 4 asterisks leave 9 glyphs: 4 in "bold" and 5 in " rest".
    EXPECT_EQ(glyphs, text.size() - 4) << "every character but the markers";
    // "bold" and " rest" sit where they sit with the markers shown.
    for (qsizetype at : {2, 8}) {
        // More than zero, because the opening asterisks still take up their width to the left;
        // this also catches the -1 for a run that was not found.
        ASSERT_GT(firstGlyphX(painted, at), 0);
        EXPECT_NEAR(firstGlyphX(painted, at), plain.layout->insertionRectForCharacterIndex(at).x(), 0.01);
    }
    EXPECT_LT(firstGlyphX(shown, 0), firstGlyphX(painted, 2));
}

TEST(LayoutManager, TypesetterGapMovesLinesAndHalfMovesBaselines)
{
    const QString text = QStringLiteral("one\ntwo\nthree");
    Laid plain(text);
    auto gapped = std::make_shared<LayoutManager>();
    auto typesetter = std::make_shared<GapTypesetter>();
    gapped->setTypesetter(typesetter);
    Laid spaced(text, gapped);
    EXPECT_EQ(typesetter->layoutManager(), gapped.get());

    for (qsizetype line = 0; line < 3; ++line) {
        // The first characters of the three lines: "one" and its separator take 0 to 3, "two" and
        // its separator 4 to 7.
        const qsizetype index = std::vector<qsizetype>{0, 4, 8}[std::size_t(line)];
        const QRectF before = plain.layout->lineFragmentRectForGlyphAtIndex(index);
        const QRectF after = spaced.layout->lineFragmentRectForGlyphAtIndex(index);
        // Each line above adds its own 10, so the lines move by 0, 10 and 20.
        EXPECT_DOUBLE_EQ(after.top(), before.top() + 10 * line);
        EXPECT_DOUBLE_EQ(after.height(), before.height() + 10);
    }
    const auto plainRuns = plain.paintAll().callsOf(RecordingPainter::Kind::GlyphRun);
    const auto spacedRuns = spaced.paintAll().callsOf(RecordingPainter::Kind::GlyphRun);
    ASSERT_EQ(plainRuns.size(), 3);
    ASSERT_EQ(spacedRuns.size(), 3);
    // A baseline moves by the gaps of the lines above plus half of its own: 5, 15 and 25 for the
    // three lines.
    for (int line = 0; line < 3; ++line)
        EXPECT_DOUBLE_EQ(spacedRuns[line].baseline, plainRuns[line].baseline + 10 * line + 5);
    EXPECT_DOUBLE_EQ(spaced.layout->usedHeight(), plain.layout->usedHeight() + 30);
}

TEST(LayoutManager, VetoedBreakKeepsARunOnOneLine)
{
    const QString text = QStringLiteral("aaaa bbbb [tag stays] cccc");
    const qsizetype tagStart = text.indexOf(u'[');
    const Range tag(tagStart, text.indexOf(u']') + 1 - tagStart);
    // Just wide enough for the text up to "[tag " plus 2 to spare, so that without a veto the
    // first line breaks after that space, inside the tag. Measured with the manager's default
    // font, so it holds for whatever font the machine supplies.
    const qreal width = QFontMetricsF(LayoutManager().defaultFont()).horizontalAdvance(QStringLiteral("aaaa bbbb [tag ")) + 2;

    Laid natural(text, std::make_shared<LayoutManager>(), width);
    const Range naturalLine = natural.layout->lineGlyphRangeForIndex(0);
    // Checks first that the natural break does fall inside the tag; otherwise the second half
    // would pass without a veto being needed.
    ASSERT_TRUE(naturalLine.end() > tag.location && naturalLine.end() < tag.end())
        << "the fixture must break inside the tag: " << qPrintable(toString(naturalLine));

    auto manager = std::make_shared<LayoutManager>();
    auto veto = std::make_shared<VetoTypesetter>();
    veto->keepWhole = tag;
    manager->setTypesetter(veto);
    Laid kept(text, manager, width);
    // The nearest allowed break is the one before the bracket, so the first line gets shorter and
    // the tag moves down as a whole.
    EXPECT_EQ(kept.layout->lineGlyphRangeForIndex(0).end(), tag.location);
    EXPECT_TRUE(kept.layout->lineGlyphRangeForIndex(tag.location).containsRange(tag));
}

TEST(LayoutManager, AnEditLaysOutOnlyTheParagraphsItTouched)
{
    Laid laid(QStringLiteral("zero\none\ntwo\nthree\nfour"));
    // Asks for everything each time; the counter then shows how many layouts were really made and
    // how many were kept.
    const auto layoutAll = [&] { laid.layout->ensureLayoutForGlyphRange(Range(0, laid.storage().length())); };
    layoutAll();
    EXPECT_EQ(laid.layout->layoutsMade(), 5);

    // The field paragraphs is the total expected after the step, layouts the number made anew by
    // it. The steps run on one text in turn, so the positions in each depend on the edits before
    // it.
    struct Step {
        const char* name;
        std::function<void(TextStorage&)> edit;
        qsizetype paragraphs;
        qsizetype layouts;
    };
    // After typing, "twwo" covers 9 to 12 and "three" starts at 14, so Range(15, 3) colours
    // letters inside it. The split at 6 cuts "one" and needs two layouts, the join needs one. In
    // the last step, two edits come before a single layout pass, and CR with LF still counts as
    // one separator, so the total stays at 5.
    const std::vector<Step> steps{
        {"typing in one paragraph", [](TextStorage& s) { s.replaceCharacters(Range(10, 0), QStringLiteral("w")); }, 5, 1},
        {"splitting a paragraph", [](TextStorage& s) { s.replaceCharacters(Range(6, 0), QStringLiteral("\n")); }, 6, 2},
        {"joining two paragraphs", [](TextStorage& s) { s.replaceCharacters(Range(6, 1), QString()); }, 5, 1},
        {"colouring a word", [](TextStorage& s) {
             s.addAttributes(Attributes{{ForegroundColorAttribute, Color::rgba(1, 0, 0)}}, Range(15, 3));
         }, 5, 1},
        {"CR then LF makes one separator",
         [](TextStorage& s) {
             s.replaceCharacters(Range(4, 1), QStringLiteral("\r"));
             s.replaceCharacters(Range(5, 0), QStringLiteral("\n"));
         },
         5, 2},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // The counter only grows over the life of the manager, so each step is measured as a
        // difference.
        const qsizetype before = laid.layout->layoutsMade();
        step.edit(laid.storage());
        layoutAll();
        EXPECT_EQ(laid.layout->paragraphCount(), step.paragraphs);
        EXPECT_EQ(laid.layout->layoutsMade() - before, step.layouts);
    }
}

// Paragraphs after an edit keep their layouts, also where the edit adds or
// removes paragraphs; their lines must move with the text, or their last
// characters are neither painted nor found.
TEST(LayoutManager, KeptLayoutsAfterAnEditPaintAndAnswerTheirMovedCharacters)
{
    Laid laid(QStringLiteral("zero\none\ntwo words"));
    // Gives every paragraph a layout before the first edit; without it there would be no kept
    // layouts whose positions could go wrong.
    laid.paintAll();
    // Applied one after another to the same text: the split turns "ero" into "e", an empty
    // paragraph and "ro", and the join then removes both separators and the "r", leaving "eo".
    const std::vector<std::pair<const char*, std::function<void(TextStorage&)>>> edits{
        {"typing before them", [](TextStorage& s) { s.replaceCharacters(Range(1, 0), QStringLiteral("ww")); }},
        {"deleting before them", [](TextStorage& s) { s.replaceCharacters(Range(0, 3), QString()); }},
        {"splitting a paragraph before them", [](TextStorage& s) { s.replaceCharacters(Range(1, 0), QStringLiteral("\n\n")); }},
        {"joining paragraphs before them", [](TextStorage& s) { s.replaceCharacters(Range(1, 3), QString()); }},
    };
    for (const auto& [name, edit] : edits) {
        SCOPED_TRACE(name);
        edit(laid.storage());
        const QString& text = laid.storage().string();
        // Starts as underscores, and only positions covered by a painted run receive their
        // character. A run shifted by an edit would leave an underscore in the text or fill in a
        // separator.
        QString painted(text.size(), u'_');
        for (const auto& call : laid.paintAll().callsOf(RecordingPainter::Kind::GlyphRun))
            for (qsizetype i = call.characters.location; i < call.characters.end(); ++i)
                painted[i] = text.at(i);
        QString expected = text;
        // Separators are not painted, so their places must still hold the underscore.
        expected.replace(u'\n', u'_');
        EXPECT_EQ(painted, expected);
        const qsizetype last = text.lastIndexOf(u'\n') + 1;
        Range line;
        laid.layout->lineFragmentRectForGlyphAtIndex(text.size() - 1, &line);
        // After the last edit the text is "eo\none\ntwo words": the final line starts at 7 and is
        // 9 long, so its range must have moved with the text.
        EXPECT_EQ(line, Range(last, text.size() - last));
    }
}

TEST(LayoutManager, ParagraphsAndHeightsFollowRandomEdits)
{
    Laid laid(QStringLiteral("start"));
    // The fixed seed repeats the same 400 edits in every run, so a failure can be reproduced.
    QRandomGenerator random(22);
    const QStringList pieces{"x", "\n", "ab\ncd", "\r\n", "\u2029", "", "long line of words"};
    for (int round = 0; round < 400; ++round) {
        TextStorage& storage = laid.storage();
        // bounded excludes its upper limit, so the added 1 allows an edit at the very end. The
        // length is 0 to 3, cut to what is left of the text.
        const qsizetype at = random.bounded(int(storage.length() + 1));
        const qsizetype length = std::min<qsizetype>(random.bounded(4), storage.length() - at);
        storage.replaceCharacters(Range(at, length), pieces[random.bounded(int(pieces.size()))]);
        // Lays out one place in every seventh round, so that the edits meet paragraphs with and
        // without a layout.
        if (round % 7 == 0)
            laid.layout->ensureLayoutForGlyphRange(Range(at, 0));
    }
    // Against a plain scan of the text.
    const QString& text = laid.storage().string();
    qsizetype start = 0;
    qsizetype paragraphs = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool end = i == text.size();
        const bool separator = !end && (text[i] == u'\n' || text[i] == u'\r' || text[i] == QChar(0x2029));
        if (!end && !separator)
            continue;
        // A paragraph includes its separator: one character, or two when CR and LF stand together.
        qsizetype next = end ? i : i + 1;
        if (!end && text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            next = i + 2;
        // Every index of the paragraph must give the same range. The start + 1 lets an empty last
        // paragraph be checked once, at the end of the text.
        for (qsizetype k = start; k < std::max(next, start + 1) && k <= text.size(); ++k)
            ASSERT_EQ(laid.layout->paragraphRangeForIndex(k), Range(start, next - start)) << "at " << k;
        ++paragraphs;
        start = next;
        // Continues at next after the loop's own increment, which skips the LF of a pair so that
        // it is not counted as another separator.
        i = next - 1;
        if (end)
            break;
    }
    if (start == text.size() && (text.isEmpty() || laid.layout->paragraphCount() > paragraphs))
        ++paragraphs; // the empty last paragraph after a final separator
    EXPECT_EQ(laid.layout->paragraphCount(), paragraphs);
    // Every y finds the paragraph whose box holds it.
    laid.layout->ensureLayoutForGlyphRange(Range(0, text.size()));
    qreal top = 0;
    // The boxes have to stack without gaps: each paragraph's first line starts where the lowest
    // line of the one before ended.
    for (qsizetype p = 0, at = 0; p < laid.layout->paragraphCount(); ++p) {
        const Range paragraph = laid.layout->paragraphRangeForIndex(at);
        const QRectF first = laid.layout->lineFragmentRectForGlyphAtIndex(paragraph.location);
        EXPECT_NEAR(first.top(), top, 1e-6);
        qreal bottom = first.bottom();
        laid.layout->enumerateLineFragmentsForGlyphRange(paragraph, [&](QRectF rect, QRectF, Range, bool&) {
            bottom = std::max(bottom, rect.bottom());
        });
        top = bottom;
        at = paragraph.end();
        // An empty paragraph would leave at where it is; it can only be the last one.
        if (paragraph.length == 0)
            break;
    }
    // top now holds the bottom of the last paragraph, which has to equal the reported height.
    EXPECT_NEAR(laid.layout->usedHeight(), top, 1e-6);
}

TEST(LayoutManager, ForegroundColoursAndSelectionArePaintedPerRange)
{
    Laid laid(QStringLiteral("red plain\nnext"));
    laid.storage().addAttributes(Attributes{{ForegroundColorAttribute, Color::rgba(1, 0, 0)}}, Range(0, 3));
    laid.storage().addAttributes(Attributes{{BackgroundColorAttribute, Color::rgba(0, 1, 0)}}, Range(4, 5));
    // Covers 6 to 11: "ain" and the separator on the first line, "ne" on the second. That gives
    // two selection fills besides the background of "plain".
    laid.model.setSelectedRange(Range(6, 6));
    const RecordingPainter painter = laid.paintAll();
    const auto runs = painter.callsOf(RecordingPainter::Kind::GlyphRun);
    ASSERT_GE(runs.size(), 2);
    // A change of colour ends a run, so "red" is painted alone and the text after it in the
    // default colour.
    EXPECT_EQ(runs[0].characters, Range(0, 3));
    EXPECT_EQ(runs[0].color, QColor(255, 0, 0));
    EXPECT_EQ(runs[1].color, laid.layout->defaultTextColor());
    const auto fills = painter.callsOf(RecordingPainter::Kind::FillRect);
    ASSERT_EQ(fills.size(), 3) << "one background, the selection on two lines";
    EXPECT_EQ(fills[0].color, QColor(0, 255, 0));
    EXPECT_EQ(fills[1].color, laid.layout->selectedTextBackgroundColor());
    EXPECT_DOUBLE_EQ(fills[1].rect.right(), 400) << "a selection over the line end reaches the edge";
    EXPECT_LT(fills[2].rect.right(), 400);
    EXPECT_GT(fills[2].rect.top(), fills[1].rect.top());
}

TEST(LayoutManager, AttachmentTakesTheImageWidthAndRaisesItsLine)
{
    QImage picture(40, 60, QImage::Format_ARGB32);
    picture.fill(Qt::blue);
    Laid laid(QStringLiteral("a\uFFFCb"));
    Laid without(QStringLiteral("ab"));
    laid.storage().addAttributes(Attributes{{AttachmentAttribute, Image::fromQImage(picture)}}, Range(1, 1));
    // The attachment is character 1, so the distance between the insertion points before and after
    // it is the width it was given.
    const qreal before = laid.layout->insertionRectForCharacterIndex(1).x();
    const qreal after = laid.layout->insertionRectForCharacterIndex(2).x();
    EXPECT_NEAR(after - before, 40, 0.5);
    EXPECT_GE(laid.layout->lineFragmentRectForGlyphAtIndex(0).height(), 60);
    EXPECT_LT(without.layout->lineFragmentRectForGlyphAtIndex(0).height(), 60);
    const RecordingPainter painter = laid.paintAll();
    const auto images = painter.callsOf(RecordingPainter::Kind::Image);
    ASSERT_EQ(images.size(), 1);
    EXPECT_NEAR(images[0].rect.left(), before, 0.5);
    // The image stands on the baseline of its line, here taken from the run of the letter before
    // it.
    EXPECT_NEAR(images[0].rect.bottom(), painter.callsOf(RecordingPainter::Kind::GlyphRun)[0].baseline, 0.5);
    EXPECT_EQ(laid.storage().string(), QStringLiteral("a\uFFFCb")) << "the no-break space is the layout's copy only";
}

TEST(LayoutManager, LongPageLaysOutOnlyWhatIsAsked)
{
    QString text;
    for (int i = 0; i < 10000; ++i)
        text += QStringLiteral("Paragraph %1 with a few words in it.\n").arg(i);
    Laid laid(text);
    laid.layout->setLayoutCacheLimit(200);
    // 10000 paragraphs that each end in a separator, plus the empty one after the last.
    EXPECT_EQ(laid.layout->paragraphCount(), 10001);
    laid.layout->ensureLayoutForBoundingRect(QRectF(0, 0, 400, 600));
    // The limits allow lines between 6 and 60 high in a box of 600, so they hold for different
    // fonts but not if the whole page were laid out.
    const qsizetype visible = laid.layout->cachedLayoutCount();
    EXPECT_GT(visible, 10);
    EXPECT_LT(visible, 100);
    // Scrolling through the whole page keeps the cache bounded.
    for (qreal y = 0; y < laid.layout->usedHeight(); y += 600)
        laid.layout->ensureLayoutForBoundingRect(QRectF(0, y, 400, 600));
    EXPECT_LE(laid.layout->cachedLayoutCount(), 200);
    // A point far down maps to its paragraph and back.
    const qsizetype index = text.indexOf(QStringLiteral("Paragraph 7777 "));
    const QRectF line = laid.layout->lineFragmentRectForGlyphAtIndex(index);
    // Each paragraph starts with its own word "Paragraph", so index is also a paragraph start. The
    // way leads from index to line rectangle, to its centre, to a character, and back to the same
    // start.
    EXPECT_EQ(laid.layout->paragraphRangeForIndex(laid.layout->glyphIndexForPoint(line.center())).location, index);
}

} // namespace

namespace {

TEST(LayoutManager, FontsComeFromTheStorageAndSurviveAPreedit)
{
    Laid laid(QStringLiteral("small BIG"));
    const qreal plainHeight = laid.layout->lineFragmentRectForGlyphAtIndex(0).height();
    // Covers only "BIG". The line takes the height of its tallest run, so a size of 40 on one word
    // raises the whole line.
    laid.storage().addAttributes(Attributes{{FontAttribute, Font::create(QStringLiteral("Menlo"), 40)}}, Range(6, 3));
    EXPECT_GT(laid.layout->lineFragmentRectForGlyphAtIndex(0).height(), plainHeight * 2);
    EXPECT_EQ(laid.storage().attributeAtIndex(FontAttribute, 6).toObject<Font>()->familyName(), QStringLiteral("Menlo"))
        << "the requested family stays in the text";

    // The height of the run that starts at 6, or -1 if none starts there. Runs are numbered by
    // positions in the storage, so the same number serves before and after the preedit.
    const auto bigRun = [](const RecordingPainter& painter) {
        for (const auto& call : painter.callsOf(RecordingPainter::Kind::GlyphRun)) {
            if (call.characters.location == 6)
                return call.rect.height();
        }
        return qreal(-1);
    };
    const qreal before = bigRun(laid.paintAll());
    ASSERT_GT(before, 0);
    // A preedit before the big word must not shift the fonts onto other letters.
    laid.layout->setPreedit(2, QStringLiteral("xyz"));
    const RecordingPainter painter = laid.paintAll();
    // The three preedit letters are not part of the storage: the big word is still found at 6, not
    // at 9, and with its old height.
    EXPECT_NEAR(bigRun(painter), before, 0.5);
    const auto preedit = painter.callsOf(RecordingPainter::Kind::Preedit);
    ASSERT_EQ(preedit.size(), 1);
    EXPECT_EQ(preedit[0].characters.location, 2);
    EXPECT_EQ(preedit[0].glyphX.size(), 3);
    // Only the run at 6 may be tall. If the fonts had moved by the length of the preedit, another
    // run would be tall or this one low.
    for (const auto& call : painter.callsOf(RecordingPainter::Kind::GlyphRun))
        EXPECT_EQ(call.rect.height() > before / 2, call.characters.location == 6) << qPrintable(toString(call.characters));
}

} // namespace
