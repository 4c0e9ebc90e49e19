/*
 * Computes ranges, line bounds, indentation widths and attribute sets for styled text. The range
 * helpers build on one another: getFirstValidSelectRange collects protected runs with
 * getRichRawRanges, cuts them out with rangeSubstrcts, which orders its holes through sortRanges,
 * and trims what is left. The two functions for rich lines share lastRunEnd to find where a line's
 * prefix stops and its content starts. The escape functions write into the text they are given,
 * while the other text helpers read it and return new values. Nothing is remembered between calls
 * except constant tables built on first use.
 */
#include "kit/model/ZSUtils.h"

#include "kit/foundation/Exs.h"
#include "kit/model/ZQAttributedString.h"
#include "kit/foundation/ZQShared.h"
#include "kit/model/ZSSettings.h"
#include "kit/model/ZSTextTheme.h"
#include "kit/model/ZQAttributeNames.h"
#include "kit/model/ZQStyles.h"
#include "platform/foundation/Regex.h"
#include "platform/text/TextView.h"

#include <QDebug>

#include <algorithm>
#include <array>
#include <map>

using plat::Attributes;
using plat::AttributedString;
using plat::CharacterSet;
using plat::Range;

namespace {

// The prefixes that a rich line's content begins after.
const std::array<const QString*, 3>& containerNames()
{
    static const std::array<const QString*, 3> names = {&ZQAttr::FilterList, &ZQAttr::FilterQuote,
                                                        &ZQAttr::InListIndent};
    return names;
}

// The end of the last run within line that carries the attribute and ends
// at or before limit; -1 when there is none.
qsizetype lastRunEnd(const AttributedString& text, const QString& name, Range line, qsizetype limit)
{
    // The walk goes backwards, so the first run accepted is the furthest one and the search can
    // stop. A run reaching past limit is skipped rather than clipped: with limit 5, runs ending at
    // 3 and 8 give 3.
    qsizetype end = -1;
    text.enumerateAttribute(name, line, plat::EnumerationReverse, [&](const plat::Value& value, Range run, bool* stop) {
        if (!value.isNull() && run.end() <= limit) {
            end = run.end();
            *stop = true;
        }
    });
    return end;
}

// The runs come back last first, because the walk is reversed; a caller that needs text order has
// to sort them.
std::vector<Range> runsCarrying(const AttributedString& text, const QString& name, Range range)
{
    std::vector<Range> runs;
    text.enumerateAttribute(name, range, plat::EnumerationReverse, [&](const plat::Value& value, Range run, bool*) {
        if (!value.isNull())
            runs.push_back(run);
    });
    return runs;
}

} // namespace

// --- Range algebra ------------------------------------------------------------------

bool ZSUtils::intersect(Range range, Range typingRange)
{
    if (typingRange.isNotFound())
        return false;
    // An empty typing range is a caret, and both edges of range count for it: {2, 3} is met by a
    // caret at 2 to 5.
    if (typingRange.length == 0)
        return range.location <= typingRange.location && typingRange.location <= range.end();
    // Touching counts on one side only. {2, 3} meets typing range {5, 2}, because it ends where
    // typing begins, but {7, 1} does not, because it starts where typing ends.
    return range.end() == typingRange.location
           || (range.location < typingRange.end() && typingRange.location < range.end());
}

bool ZSUtils::isRangeBorder(Range range, qsizetype pos)
{
    // The second border is the last character, not the position after it: {4, 3} has borders 4 and
    // 6. An empty range has its location as sole border.
    return pos == range.location || (range.length > 0 && pos == range.end() - 1);
}

bool ZSUtils::rangeContain(Range range, Range contain)
{
    // An empty range at either edge is contained: {2, 3} contains {5, 0}.
    return range.location <= contain.location && range.end() >= contain.end();
}

std::vector<Range> ZSUtils::sortRanges(const std::vector<Range>& ranges, bool reverse)
{
    std::vector<Range> sorted = ranges;
    // The stable sort and strict comparisons keep ranges with equal locations in their given
    // order, in both directions.
    std::stable_sort(sorted.begin(), sorted.end(), [reverse](Range a, Range b) {
        return reverse ? a.location > b.location : a.location < b.location;
    });
    return sorted;
}

// Returns the parts of range outside the given holes, in text order. The holes may overlap and
// come in any order: {0, 10} without {4, 4} and {2, 3} gives {0, 2} and {8, 2}.
std::vector<Range> ZSUtils::rangeSubstrcts(Range range, const std::vector<Range>& substrcts)
{
    if (substrcts.empty())
        return {range};
    if (range.length == 0) {
        // An empty range has nothing to cut, so it either survives whole or vanishes. A hole's end
        // lies outside the hole: {5, 0} survives {3, 2}.
        const bool covered = std::any_of(substrcts.begin(), substrcts.end(),
                                         [&](Range s) { return s.location <= range.location && range.location < s.end(); });
        return covered ? std::vector<Range>{} : std::vector<Range>{range};
    }
    std::vector<Range> pieces;
    // The cursor marks where the next surviving piece would begin; all text before it is already
    // kept or cut.
    qsizetype cursor = range.location;
    const qsizetype end = range.end();
    for (const Range s : sortRanges(substrcts, false)) {
        if (s.location < cursor) {
            // The cursor moves forward only if this hole reaches further than the earlier ones; a
            // hole nested in an earlier one must not pull it back and bring cut text to life
            // again.
            if (s.end() > cursor) {
                cursor = s.end();
                if (cursor >= end)
                    break;
            }
        } else if (s.location > cursor) {
            // A hole starting exactly at end still goes on: it closes the last piece and puts the
            // cursor at or past end, so the tail is not added a second time after the loop.
            if (s.location > end)
                break;
            pieces.push_back(Range(cursor, s.location - cursor));
            cursor = s.end();
        } else {
            cursor = s.end();
        }
    }
    if (cursor < end)
        pieces.push_back(Range(cursor, end - cursor));
    return pieces;
}

// --- Rich lines ------------------------------------------------------------------------

Range ZSUtils::containerLineRangeForRich(const AttributedString& text, qsizetype position)
{
    const Range line = ZQAttributedString::lineRange(text, Range(position, 0));
    // A prefix ending after position is ignored, so the result does not start beyond position. For
    // a line at 10 with a prefix ending at 13, position 20 gives start 13 and position 11 gives
    // start 10; the -1 of a missing prefix loses to the line's start.
    qsizetype start = line.location;
    for (const QString* name : containerNames())
        start = std::max(start, lastRunEnd(text, *name, line, position));
    return Range(start, line.end() - start);
}

std::vector<Range> ZSUtils::lineRangesOfContainerBlock(const AttributedString& text, Range range)
{
    std::vector<Range> lines;
    ZQAttributedString::enumerateLinesRangeUsingBlock(
        text,
        [&](Range line, bool*) {
            // The limit here is the line's end, not a caret, so the furthest prefix on the line
            // counts. A result still at -1 means no prefix, and the line is kept whole.
            qsizetype prefixEnd = -1;
            for (const QString* name : containerNames())
                prefixEnd = std::max(prefixEnd, lastRunEnd(text, *name, line, line.end()));
            lines.push_back(prefixEnd < 0 ? line : Range(prefixEnd, line.end() - prefixEnd));
        },
        range);
    return lines;
}

std::vector<Range> ZSUtils::lineRanges(const AttributedString& text, Range range)
{
    std::vector<Range> lines;
    ZQAttributedString::enumerateLinesRangeUsingBlock(text, [&](Range line, bool*) { lines.push_back(line); }, range);
    return lines;
}

// --- Indentation and tabs -------------------------------------------------------------

qsizetype ZSUtils::locationAfterTabExpansion(QStringView text, qsizetype originalLocation)
{
    if (originalLocation <= 0)
        return originalLocation;
    plat::checkRange(Range(originalLocation, 0), text.size(), "locationAfterTabExpansion");
    const CharacterSet& newline = CharacterSet::newline();
    qsizetype column = 0;
    qsizetype widened = 0;
    for (qsizetype i = 0; i < originalLocation; ++i) {
        const QChar c = text[i];
        if (newline.contains(c)) {
            // Columns start again on each line, while widened keeps adding up over the whole text
            // before the location.
            column = 0;
        } else if (c == u'\t') {
            // A tab fills up to the next multiple of four and already counts as one character, so
            // extra holds only the added columns. In "ab\tc" the tab stands at column 2 and adds
            // 1, which moves location 3 to 4.
            const qsizetype extra = 3 - column % 4;
            widened += extra;
            column += extra + 1;
        } else {
            ++column;
        }
    }
    return originalLocation + widened;
}

qsizetype ZSUtils::getLineIndentAt(qsizetype position, const QString& content)
{
    // A position at the very end of the content gives 0 as well, even when the last line is
    // indented.
    if (position < 0 || position >= content.size())
        return 0;
    qsizetype width = 0;
    // Counting starts at the line's start, wherever position lies in it. A tab is a flat four
    // here, unlike in locationAfterTabExpansion: a space and a tab give 5.
    for (qsizetype i = ZQAttributedString::lineRange(content, Range(position, 0)).location; i < content.size(); ++i) {
        if (content[i] == u' ')
            width += 1;
        else if (content[i] == u'\t')
            width += 4;
        else
            break;
    }
    return width;
}

AttributedString ZSUtils::getIndentForLine(const QString& line, const Attributes& withAttributes, bool increase)
{
    // The last character of the existing indentation decides the unit to add or remove: one tab,
    // or four spaces. Without indentation, increasing starts with a tab and decreasing leaves it
    // empty.
    QString indent = line.left(ZQShared::lengthByLeadingCharactersInSet(line, CharacterSet::whitespace()));
    if (indent.isEmpty()) {
        if (increase)
            indent = QStringLiteral("\t");
    } else if (indent.back() == u'\t') {
        if (increase)
            indent += u'\t';
        else
            indent.chop(1);
    } else {
        if (increase)
            indent += QStringLiteral("    ");
        else
            indent.chop(std::min<qsizetype>(4, indent.size()));
    }
    return AttributedString(indent, withAttributes);
}

// --- Attributes -----------------------------------------------------------------------

Attributes ZSUtils::attributesAtInsertionPoint(qsizetype position, const AttributedString& content,
                                               ZQEditorType editType)
{
    // In a line whose first character carries the heading attribute, the attributes of that
    // character win as a whole over those at the position.
    std::optional<Attributes> heading;
    try {
        const Attributes lineStart =
            content.attributesAtIndex(ZQAttributedString::lineRange(content, Range(position, 0)).location);
        if (lineStart.contains(ZQAttr::FilterHeading))
            heading = lineStart;
    } catch (const plat::RangeError& e) {
        qWarning().noquote() << "Unable to get line exception" << e.what();
    }
    Attributes here;
    try {
        // The end of the text has no character of its own, so the one before it is read. If the
        // index is out of range, the settings' typing attributes are used, or an empty set when
        // there are no settings.
        here = content.attributesAtIndex(position >= content.length() ? std::max<qsizetype>(position - 1, 0) : position);
    } catch (const plat::RangeError&) {
        const std::shared_ptr<ZSSettings> settings = ZSSettings::sharedSettings();
        return settings ? settings->defaultTypingAttribute(editType) : Attributes();
    }
    return heading ? *heading : here;
}

qint64 ZSUtils::textAttributesTokeycode(const Attributes& attributes)
{
    static const std::map<QString, qint64> flags = {
        {ZQAttr::FilterItalic, 0x200},  {plat::StrikethroughAttribute, 0x800}, {ZQAttr::FilterCode, 0x400},
        {ZQAttr::FilterLink, 0x8000},   {ZQAttr::MacroFootnote, 0x100000},     {ZQAttr::MacroImage, 0x200000},
        {ZQAttr::MacroTag, 0x800000},
    };
    qint64 mask = 0;
    for (const auto& [name, value] : attributes) {
        if (name == plat::FontAttribute) {
            if (const plat::FontPtr font = value.toObject<plat::Font>()) {
                // Italic can come from the font or from its own attribute; both set the same bit,
                // so having both changes nothing.
                if (Exs::isBold(*font))
                    mask |= 0x100;
                if (Exs::isItalic(*font))
                    mask |= 0x200;
            }
        } else if (name == ZQAttr::FilterHeading) {
            // A heading sets 0x2 and one bit for its level: level 1 adds 0x4, level 3 adds 0x10
            // and level 6 adds 0x80, just below the bold bit. Other levels leave 0x2 alone.
            mask |= 0x2;
            const auto style = value.toObject<ZQHeadingStyle>();
            if (style && style->level() >= 1 && style->level() <= 6)
                mask |= qint64(0x4) << (style->level() - 1);
        } else if (const auto flag = flags.find(name); flag != flags.end()) {
            mask |= flag->second;
        }
    }
    return mask;
}

bool ZSUtils::canBeMarkerChar(const AttributedString& text, qsizetype pos)
{
    // At the end of the text the last character decides, as no character follows.
    const Attributes attributes = text.attributesAtIndex(pos == text.length() ? pos - 1 : pos);
    return !attributes.contains(ZQAttr::Raw) && !attributes.contains(ZQAttr::Readonly);
}

std::vector<Range> ZSUtils::getRichRawRanges(const AttributedString& text, Range range)
{
    // Raw runs come first, then readonly ones, each group last first. A stretch carrying both
    // attributes appears twice, so the result is neither sorted nor free of overlaps;
    // rangeSubstrcts copes with both.
    std::vector<Range> runs = runsCarrying(text, ZQAttr::Raw, range);
    const std::vector<Range> readonly = runsCarrying(text, ZQAttr::Readonly, range);
    runs.insert(runs.end(), readonly.begin(), readonly.end());
    return runs;
}

Range ZSUtils::getFirstValidSelectRange(const AttributedString& text, Range range, ZQEditorType, ZQMarkupType)
{
    Range candidate = range;
    if (const std::vector<Range> protectedRuns = getRichRawRanges(text, range); !protectedRuns.empty()) {
        const std::vector<Range> pieces = rangeSubstrcts(range, protectedRuns);
        // Everything in the range is protected, so there is nothing to select.
        if (pieces.empty())
            return Range::notFound();
        // The pieces are in text order, so this is the earliest one. Later pieces are not tried,
        // even if this one turns out to be blank.
        candidate = pieces.front();
    }
    const QString& s = text.string();
    const CharacterSet& blanks = CharacterSet::whitespaceAndNewline();
    const CharacterSet& newline = CharacterSet::newline();
    // Leading blanks are skipped across line ends, then the selection stops at the next line end
    // and loses its trailing blanks. "  \n ab c \nd" gives {4, 4}, which is "ab c".
    const qsizetype from = candidate.location + ZQShared::lengthByLeadingCharactersInSet(s, blanks, candidate);
    qsizetype to = from;
    while (to < candidate.end() && !newline.contains(s[to]))
        ++to;
    return ZQShared::rangeOfTrimCharactersInSet(s, blanks, Range(from, to - from));
}

void ZSUtils::escapeAttributedString(plat::MutableAttributedString& text, const plat::TextCheckingResult& withMatchResult,
                                     ZQEditorType editorType)
{
    const Range whole = withMatchResult.range();
    const Range group = withMatchResult.numberOfRanges() > 1 ? withMatchResult.rangeAtIndex(1) : Range::notFound();
    if (group.isNotFound()) {
        escapeAttributedString(text, whole, editorType);
        return;
    }
    // Only the text around the first group is marked, not the group itself: for "**ab**" with
    // group {2, 2} that is {0, 2} and {4, 2}.
    escapeAttributedString(text, Range(whole.location, group.location - whole.location), editorType);
    escapeAttributedString(text, Range(group.end(), whole.end() - group.end()), editorType);
}

void ZSUtils::escapeAttributedString(plat::MutableAttributedString& text, Range inRange, ZQEditorType editorType)
{
    // A group that touches an edge of its match leaves an empty side, which ends here.
    if (inRange.length == 0)
        return;
    const ZSTextThemePtr theme = ZSTextTheme::sharedTheme();
    const plat::ColorPtr color = editorType == ZQEditorType::Markup ? theme->mkEscapeColor() : theme->richEscapeColor();
    // A theme without the colour leaves the text's own colour alone.
    if (color)
        text.addAttribute(plat::ForegroundColorAttribute, plat::Value(color), inRange);
    // Set whether or not the theme had a colour, so escaped text can be recognised without one.
    text.addAttribute(ZQAttr::Escaped, QStringLiteral("esacped"), inRange);
}

const plat::ValueMap& ZSUtils::expandableTextAttribute()
{
    // Each name maps to itself. The map is built on the first call and shared by reference
    // afterwards.
    static const plat::ValueMap names = [] {
        // "ZQFilterMacro" has no constant among the attribute names.
        const QString list[] = {ZQAttr::Raw,          ZQAttr::TextBlock,     ZQAttr::FilterCode,
                                ZQAttr::FilterItalic, ZQAttr::MacroFootnote, ZQAttr::MacroTag,
                                ZQAttr::MacroImage,   ZQAttr::FilterQuote,   QStringLiteral("ZQFilterMacro"),
                                ZQAttr::FilterList,   ZQAttr::FilterLink,    ZQAttr::FilterHeading,
                                ZQAttr::FilterDivider, ZQAttr::FilterCodeBlock, ZQAttr::FilterTask};
        plat::ValueMap map;
        for (const QString& name : list)
            map.emplace(name, plat::Value(name));
        return map;
    }();
    return names;
}

ZQEditorType ZSUtils::getEditorType(const plat::TextView& textView)
{
    return editorTypeFromStored(textView.editorType());
}
