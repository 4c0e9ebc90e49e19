// Editing roles of headings: the marker typed in the rich editor, the heading
// level commands in both editors, and Return leaving a heading.

#include "kit/filters/ZQHeadingFilter.h"

#include "kit/filters/ZQViewEditing.h"
#include "kit/model/ZQAttributedString.h"
#include "kit/foundation/Exs.h"
#include "kit/foundation/ZQShared.h"
#include "kit/model/ZSSettings.h"
#include "kit/model/ZSUtils.h"
#include "kit/model/ZQAttributeNames.h"
#include "kit/model/ZQHighlighter.h"
#include "kit/model/ZQStyles.h"
#include "kit/model/ZQRenderContext.h"
#include "platform/foundation/CharacterSet.h"
#include "platform/text/KeyEvent.h"
#include "platform/text/TextView.h"

#include <algorithm>

namespace {

// Passed as the last argument to each heading style built here, for typed markers and level
// commands alike.
constexpr quint64 MarkerHeading = 0;

// With this option "^" matches at the start of each line and not just of the whole text, so a
// pattern can be run on a line in the middle of a page.
std::shared_ptr<const plat::Regex> compile(const char* pattern)
{
    return plat::Regex::create(QString::fromLatin1(pattern), plat::RegexAnchorsMatchLines);
}

// The marker just typed, its blank the last character of the searched range.
const plat::Regex& onFlyPattern(ZQMarkupType markupType)
{
    // Group 1 is the marker without its indent and blank. Group 2, the digit, exists in this
    // dialect's pattern alone, which levelOfMarker relies on. With "\z" the blank must end the
    // searched range: "h2. " matches, "h2. a " does not.
    static const auto quorvel = compile("^ {0,3}(h([1-6])\\.)\\p{Blank}\\z");
    static const auto markdown = compile("^ {0,3}(#{1,6})\\p{Blank}\\z");
    return markupType == ZQMarkupType::QuorvelMarkup ? *quorvel : *markdown;
}

// A line's marker in the running dialect.
const plat::Regex& markerPattern(ZQMarkupType markupType)
{
    static const auto quorvel = compile("^ {0,3}(h([1-6])\\.)\\p{Blank}+");
    // The "+" takes in all blanks after the marker, so cutting the match out leaves the line's
    // text with no leading blank: "##   Title" loses five characters. "##" without a blank is not
    // a marker here.
    static const auto markdown = compile("^ {0,3}(#{1,6})\\p{Blank}+");
    return markupType == ZQMarkupType::QuorvelMarkup ? *quorvel : *markdown;
}

// The level a marker match names: the digit of "hN.", else the number of "#".
qint64 levelOfMarker(const plat::TextCheckingResult& match, const QString& text)
{
    const plat::Range marker = match.rangeAtIndex(1);
    // This test must come before group 2 is read, since the "#" patterns have no second group.
    // "###" gives its length, 3; "h3." falls through and gives its digit, 3.
    if (text.at(marker.location) == QLatin1Char('#'))
        return marker.length;
    const plat::Range digit = match.rangeAtIndex(2);
    return text.mid(digit.location, digit.length).toLongLong();
}

qint64 richLevelAt(const plat::AttributedString& text, qsizetype index)
{
    // An empty last line starts at the text's end, where there is no character to ask. The 0
    // returned there, as for plain text, equals no level from 1 to 6.
    if (index >= text.length())
        return 0;
    const auto style = text.attributeAtIndex(ZQAttr::FilterHeading, index).toObject<ZQHeadingStyle>();
    return style ? qint64(style->level()) : 0;
}

// Each line of lines in turn, its terminator included.
template <typename Visit>
void forEachLine(const plat::AttributedString& text, plat::Range lines, const Visit& visit)
{
    qsizetype position = lines.location;
    // The body runs once before the test, so an empty range, such as the caret on an empty last
    // line, still gets its one visit.
    do {
        const plat::Range line = ZQAttributedString::lineRange(text, plat::Range(position, 0));
        visit(line);
        position = line.end();
    } while (position < lines.end());
}

// The terminator's length at the end of line.
qsizetype terminatorLength(const QString& text, plat::Range line)
{
    // An empty line range, or a last line that ends with the text, has no terminator and gives 0.
    return !line.isEmpty() && plat::CharacterSet::newline().contains(text.at(line.end() - 1)) ? 1 : 0;
}

// A heading's own look leaves the line; whatever else its runs carry (links,
// footnote references, images, tags, inline faces) stays with them.
void dropHeading(plat::MutableAttributedString& line, const plat::Attributes& plain)
{
    const plat::FontPtr plainFont = plain.value(plat::FontAttribute).toObject<plat::Font>();
    // Used below to tell a run that has the heading's colour from one with a colour of its own.
    // Only the colour is read from this style, so it needs no UUID.
    const plat::Value headingColour =
        ZQHighlighter::sharedHighlighter().headingRich(1, QString(), MarkerHeading).value(plat::ForegroundColorAttribute);
    // The new attributes are gathered first and written after the walk, so that the runs do not
    // change while they are being enumerated.
    std::vector<std::pair<plat::Range, plat::Attributes>> runs;
    line.enumerateAttributes(plat::Range(0, line.length()), 0,
                             [&](const plat::Attributes& attributes, plat::Range run, bool*) {
                                 plat::Attributes kept = attributes;
                                 kept.remove(ZQAttr::FilterHeading);
                                 kept.set(plat::ParagraphStyleAttribute, plain.value(plat::ParagraphStyleAttribute));
                                 const plat::FontPtr font = attributes.value(plat::FontAttribute).toObject<plat::Font>();
                                 // The run's own font is brought to the plain size and not swapped
                                 // for the plain font, so that inline faces survive. The plain
                                 // font steps in only when one of the two is missing.
                                 if (font && plainFont)
                                     kept.set(plat::FontAttribute, plat::Value(Exs::toSize(*font, plainFont->pointSize())));
                                 else
                                     kept.set(plat::FontAttribute, plain.value(plat::FontAttribute));
                                 // A run with no colour, or with the heading's, turns plain; any
                                 // other colour, such as a link's, stays.
                                 if (!kept.contains(plat::ForegroundColorAttribute)
                                     || kept.value(plat::ForegroundColorAttribute) == headingColour)
                                     kept.set(plat::ForegroundColorAttribute, plain.value(plat::ForegroundColorAttribute));
                                 runs.emplace_back(run, std::move(kept));
                             });
    // Setting replaces a run's whole attribute set, which is what makes the removed heading key go
    // away. The text keeps its length, so the gathered ranges still fit.
    for (const auto& [run, attributes] : runs)
        line.setAttributes(attributes, run);
}

// Rich lines take the heading, or lose it when they have that level; either
// way every construct attached to the line stays, as typing a marker keeps it.
plat::MutableAttributedString headingLinesForRich(const plat::AttributedString& text, plat::Range lines, qint64 level)
{
    const plat::Attributes plain = ZSSettings::sharedSettings()->defaultTypingAttribute(ZQEditorType::Rich);
    const ZQHighlighter& highlighter = ZQHighlighter::sharedHighlighter();
    plat::MutableAttributedString result;
    forEachLine(text, lines, [&](plat::Range line) {
        const qsizetype terminator = terminatorLength(text.string(), line);
        // The terminator is cut off here and added back below, so that the heading covers the
        // line's text alone.
        plat::MutableAttributedString lineText(
            text.attributedSubstring(plat::Range(line.location, line.length - terminator)));
        // Each line is judged by its first character and on its own: with level 2 asked for, a
        // level 2 line loses its heading while a plain or level 3 line beside it gains one. Each
        // gets a fresh UUID, so neighbouring lines stay separate headings. An empty line has no
        // text to carry the style.
        if (richLevelAt(text, line.location) == level)
            dropHeading(lineText, plain);
        else if (lineText.length() > 0)
            highlighter.applyAttributes(highlighter.headingRich(quint64(level), ZSUtils::uuid(), MarkerHeading),
                                        lineText, plat::Range(0, lineText.length()));
        result.append(lineText);
        // Line ends keep the plain style, so the heading never reaches the next line.
        result.append(plat::AttributedString(text.string().mid(line.end() - terminator, terminator), plain));
    });
    return result;
}

// Markup lines get the dialect's marker in place of their own, or lose it
// when it names that level.
plat::MutableAttributedString headingLinesForMarkup(const plat::AttributedString& text, plat::Range lines, qint64 level,
                                                    ZQMarkupType markupType, plat::Range& selection)
{
    const QString markerText = markupType != ZQMarkupType::Markdown ? QStringLiteral("h%1. ").arg(level)
                                               : QString(level, QLatin1Char('#')) + QLatin1Char(' ');
    const plat::AttributedString marker(
        markerText, ZQHighlighter::sharedHighlighter().headingMarkdown(quint64(level), MarkerHeading));
    // The selection lies within lines; each end moves with the text of its line.
    const plat::Range before = selection;
    // Both ends are worked out from the old selection, which is kept in before, because the
    // parameter itself is overwritten at the end.
    qsizetype newStart = before.location;
    qsizetype newEnd = before.end();
    plat::MutableAttributedString result;
    forEachLine(text, lines, [&](plat::Range line) {
        const auto match = markerPattern(markupType).firstMatch(text.string(), line);
        const qsizetype removed = match ? match->range().length : 0;
        // A line without a marker counts as level 0, which differs from any level asked for, so it
        // gains the marker.
        const qint64 oldLevel = match ? levelOfMarker(*match, text.string()) : 0;
        // The result will stand at lines.location, so its length so far gives this line's new
        // start in the page.
        const qsizetype lineStartAfter = lines.location + result.length();
        // The old marker is dropped either way; adding none when the levels are equal is what
        // turns the heading off.
        const qsizetype added = oldLevel != level ? marker.length() : 0;
        if (added)
            result.append(marker);
        result.append(text.attributedSubstring(plat::Range(line.location + removed, line.length - removed)));
        // A position inside the old marker lands at the start of the line's text.
        const auto moved = [&](qsizetype position) {
            // For "# Title" at 0 made level 3, removed is 2 and added is 4: a caret at 4 moves to
            // 0 + 4 + 2 = 6, still before the same "t". A caret at 1, inside the old marker, would
            // give -1, is held at 0 and lands at 4.
            return lineStartAfter + added + std::max<qsizetype>(0, position - line.location - removed);
        };
        // A position at a line's end belongs to the next line's start. The last line has no next
        // one, so it takes its own end too.
        const bool lastLine = line.end() >= lines.end();
        if (before.location >= line.location && (before.location < line.end() || lastLine))
            newStart = moved(before.location);
        if (before.end() >= line.location && (before.end() < line.end() || lastLine))
            newEnd = moved(before.end());
    });
    selection = plat::Range(newStart, std::max(newStart, newEnd) - newStart);
    return result;
}

} // namespace

bool ZQHeadingFilter::filterRichOnFly(const QString& typed, qint64 position, plat::TextView& view,
                                      ZQRenderContext& context)
{
    // Only a blank can complete a marker, so other typing leaves before the line is looked up and
    // searched.
    if (!ZQShared::trim(typed).isEmpty())
        return false;
    const plat::TextStorage& storage = *view.textStorage();
    if (position <= 0 || position > storage.length())
        return false;
    const qsizetype lineStart = ZSUtils::containerLineRangeForRich(storage, position).location;
    if (lineStart >= position)
        return false;
    // The range ends at position, just after the typed blank, so text that already follows the
    // caret does not stop the match.
    const auto match = onFlyPattern(context.runningMarkupType())
                           .firstMatch(storage.string(), plat::Range(lineStart, position - lineStart));
    if (!match)
        return false;
    const qint64 level = levelOfMarker(*match, storage.string());
    if (level < 1 || level > 6)
        return false;

    const plat::Attributes heading =
        ZQHighlighter::sharedHighlighter().headingRich(quint64(level), ZSUtils::uuid(), MarkerHeading);
    const qsizetype lineEnd = ZQAttributedString::lineRange(storage, plat::Range(position, 0), true).end();
    plat::MutableAttributedString rest(storage.attributedSubstring(plat::Range(position, lineEnd - position)));
    ZQHighlighter::sharedHighlighter().applyAttributes(heading, rest, plat::Range(0, rest.length()));
    // The match starts at the indent, so up to three leading spaces go with the marker. With "##
    // Title" at 10 and position 13, the range 10 to 18 is replaced by the five characters of
    // "Title", and the caret goes to 10.
    const qsizetype start = match->range().location;
    ZQViewEditing::replace(view, plat::Range(start, lineEnd - start), rest, plat::Range(start, 0),
                           QStringLiteral("Heading"));
    // On a line with nothing after the marker the rest is empty, and these attributes alone carry
    // the heading to what is typed next. They hold the same UUID as the rest, so both belong to
    // one heading.
    view.setTypingAttributes(heading);
    return true;
}

bool ZQHeadingFilter::filterRangeOnFly(plat::Range range, quint64 tag, plat::TextView& view, ZQRenderContext& context)
{
    // The tag is made signed before the subtraction, so a tag below 20 gives a negative level,
    // turned away below, and does not wrap round to a huge number.
    const qint64 level = qint64(tag) - 20;
    if (level < 1 || level > 6)
        return false;
    const plat::TextStorage& storage = *view.textStorage();
    if (range.isNotFound() || range.location < 0 || range.end() > storage.length())
        return false;
    const plat::Range lines = ZQAttributedString::lineRange(storage, range);
    // The rich branch changes attributes but no characters, so the selection stands as given. The
    // markup branch moves it through its reference parameter as markers come and go.
    plat::Range selection = range;
    const plat::MutableAttributedString result =
        ZSUtils::getEditorType(view) == ZQEditorType::Markup
            ? headingLinesForMarkup(storage, lines, level, context.runningMarkupType(), selection)
            : headingLinesForRich(storage, lines, level);
    // Reckoned before the replacement, while storage still has its old length. A selection that
    // would reach past the new end becomes a caret there.
    const qsizetype lengthAfter = storage.length() - lines.length + result.length();
    if (selection.end() > lengthAfter)
        selection = plat::Range(lengthAfter, 0);
    ZQViewEditing::replace(view, lines, result, selection, QStringLiteral("Heading %1").arg(level));
    return true;
}

bool ZQHeadingFilter::processKeyDownEvent(quint16 keyCode, quint64 /*modifyFlag*/, plat::TextView& view,
                                          ZQRenderContext& /*context*/)
{
    // The defaults are those of the view's own editor type. Returning false leaves the key
    // unconsumed, so Return still does its usual work, now with plain typing attributes.
    if (keyCode == plat::KeyCode::Return && view.typingAttributes().contains(ZQAttr::FilterHeading))
        view.setTypingAttributes(ZSSettings::sharedSettings()->defaultTypingAttribute(ZSUtils::getEditorType(view)));
    return false;
}
