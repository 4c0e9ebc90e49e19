/*
 * Keeps a string's characters and its run list in step: the runs' lengths are to add up to the
 * text's length. Readers look positions up in the run list or walk it with cursors. Edits check
 * their arguments, call willEdit, change the characters, the runs or both, and then call didEdit,
 * which raises m_version. A walk compares that version after each block, so a block may edit the
 * string it is being shown. fixAttributes builds on both sides: it reads paragraphs from the
 * characters and repairs the runs through the ordinary attribute edits.
 */
#include "platform/text/AttributedString.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>

namespace plat {

namespace {

// Widens a range to the whole paragraphs it touches, each with its terminator. In "ab\ncd\n" the
// empty range at 4 steps back to 3, just after the first line feed, and forward to the one at 5,
// giving Range(3, 3).
Range paragraphRange(const QString& text, Range range)
{
    qsizetype start = range.location;
    while (start > 0 && !MutableAttributedString::endsParagraph(text, start - 1))
        --start;
    // The search for the end begins at the range's last character, not after it, so a range that
    // already ends in a terminator does not take in the next paragraph: Range(0, 3) of "ab\ncd\n"
    // stays as it is.
    qsizetype end = range.length > 0 ? range.end() - 1 : range.location;
    while (end < text.size() && !MutableAttributedString::endsParagraph(text, end))
        ++end;
    // Takes the terminator in; the last paragraph may have none, and then end is already the
    // text's size and must not pass it.
    end = std::min(end + 1, text.size());
    return Range(start, std::max(end, range.end()) - start);
}

// Tells walk that a key stands for a missing attribute, which is what allows it to step over runs
// by name bit.
bool isAbsent(const Value& value)
{
    return value.isNull();
}

// Lets walk compile for whole dictionaries too; these are compared as they are, even when empty,
// and give no licence to skip.
bool isAbsent(const Attributes&)
{
    return false;
}

// Whether runs' lengths add up to the range's, compared without adding past
// it, so that forged lengths cannot overflow.
bool runsFill(Range range, std::span<const AttributeRun> runs)
{
    qsizetype total = 0;
    for (const AttributeRun& run : runs) {
        // total stays within the range's length, so the subtraction cannot go negative. For a
        // range of 10 and runs of 6 and 5, the second is refused because 5 exceeds the 4 left.
        if (run.length < 0 || run.length > range.length - total)
            return false;
        total += run.length;
    }
    // Runs that fall short are refused as well; an empty list fills only an empty range.
    return total == range.length;
}

} // namespace

AttributedString::AttributedString(const QString& string, const Attributes& attributes) : m_string(string)
{
    // One run covers the whole text. For an empty string its length is 0, and splice drops empty
    // runs, so the list stays empty.
    m_runs.splice(0, 0, AttributeRun{string.size(), attributes});
}

void AttributedString::checkIndex(qsizetype index, const char* where) const
{
    // The index just past the last character is refused too, since no run holds it.
    if (index < 0 || index >= length())
        throw RangeError(std::string(where) + ": index " + std::to_string(index) + " out of bounds "
                         + std::to_string(length()));
}

Attributes AttributedString::attributesAtIndex(qsizetype index, Range* effectiveRange) const
{
    checkIndex(index, "attributesAtIndex");
    const AttributeRuns::Found run = m_runs.find(index);
    if (effectiveRange)
        *effectiveRange = run.range;
    // Returned by value: the pointer from find is good only until the runs change, while the
    // caller may keep the result across edits.
    return *run.attributes;
}

Value AttributedString::attributeAtIndex(const QString& name, qsizetype index, Range* effectiveRange) const
{
    checkIndex(index, "attributeAtIndex");
    const AttributeRuns::Found run = m_runs.find(index);
    if (effectiveRange)
        *effectiveRange = run.range;
    // The effective range reported is that of the whole run. A neighbouring run that differs in
    // some other attribute may hold the same value for this name, so the range need not be the
    // longest one.
    return run.attributes->value(name);
}

Value AttributedString::attributeAtIndexLongestEffectiveRange(const QString& name, qsizetype index,
                                                             Range* longestRange, Range inRange) const
{
    checkIndex(index, "attributeAtIndexLongestEffectiveRange");
    checkRange(inRange, length(), "attributeAtIndexLongestEffectiveRange");
    if (!inRange.contains(index))
        throw RangeError("attributeAtIndexLongestEffectiveRange: index outside the range");
    // Looks outward from the index in both directions, run by run, while the value stays equal.
    // With bold on the runs [0, 3) and [3, 5) but not on [5, 9), index 4 gives end 5 and start 0;
    // within inRange [1, 4) that is cut to Range(1, 3).
    AttributeRuns::Cursor forward(m_runs, index, true);
    const Value value = forward.attributes().value(name);
    if (!longestRange)
        return value;
    qsizetype end = forward.end();
    // Stops once end reaches the limit, so a long text is not walked further than the answer
    // needs. A whole run is taken at a time, so end may overshoot and is cut afterwards.
    for (forward.advance(); forward.isValid() && end < inRange.end() && forward.attributes().value(name) == value;
         forward.advance())
        end = forward.end();
    AttributeRuns::Cursor backward(m_runs, index, false);
    qsizetype start = backward.start();
    for (backward.advance(); backward.isValid() && start > inRange.location && backward.attributes().value(name) == value;
         backward.advance())
        start = backward.start();
    start = std::max(start, inRange.location);
    *longestRange = Range(start, std::min(end, inRange.end()) - start);
    return value;
}

Attributes AttributedString::attributesAtIndexLongestEffectiveRange(qsizetype index, Range* longestRange,
                                                                     Range inRange) const
{
    checkIndex(index, "attributesAtIndexLongestEffectiveRange");
    checkRange(inRange, length(), "attributesAtIndexLongestEffectiveRange");
    if (!inRange.contains(index))
        throw RangeError("attributesAtIndexLongestEffectiveRange: index outside the range");
    // Runs are maximal, so a run is the longest range of its dictionary.
    const AttributeRuns::Found run = m_runs.find(index);
    if (longestRange)
        *longestRange = intersection(run.range, inRange);
    return *run.attributes;
}

// Walks range run by run in the options' direction, joining neighbours whose
// keys are equal when merge is set. The block may edit the text: the walk then
// finds its place again by position.
template <typename Key, typename Visit>
void AttributedString::walk(Range range, unsigned options, bool merge, const Key& key, const Visit& visit,
                            quint64 nameBit) const
{
    checkRange(range, length(), "enumerate");
    const bool reverse = options & EnumerationReverse;
    // low and high bound what is still to be visited: a forward walk raises low, a reverse one
    // lowers high, and it ends when they meet.
    qsizetype low = range.location;
    qsizetype high = range.end();
    if (low >= high)
        return;
    // In reverse the walk starts in the run holding the last position of the range; high itself
    // lies outside it and may be the text's end.
    AttributeRuns::Cursor run(m_runs, reverse ? high - 1 : low, !reverse);
    while (low < high) {
        // Plain auto drops the reference key returns, so value is a copy and outlives the runs if
        // the block edits them.
        const auto value = key(run.attributes());
        // When the name is absent here, runs lacking its bit are sure to be absent as well and can
        // join this stretch without a lookup.
        const bool skipping = nameBit != 0 && isAbsent(value);
        qsizetype from = std::max(run.start(), low);
        qsizetype to = std::min(run.end(), high);
        // From here on the cursor stands one run ahead of the stretch being gathered, ready to
        // begin the next stretch without a new descent.
        run.advance();
        while (merge && run.isValid() && run.end() > low && run.start() < high) {
            if (skipping && !run.mayHold(nameBit)) {
                // No run before the next one that may hold the name holds it.
                const qsizetype next = m_runs.nextRunWithName(nameBit, reverse ? run.end() : run.start(), !reverse);
                if (reverse) {
                    // In reverse, next is the end of the nearest earlier run that may hold the
                    // name, or 0, so everything from there up to the current stretch lacks it.
                    from = std::max(next, low);
                    if (next <= low)
                        break;
                    // next is an end and so lies outside the run wanted; the run's last position
                    // is next - 1.
                    run.seek(next - 1);
                } else {
                    to = std::min(next, high);
                    if (next >= high)
                        break;
                    run.seek(next);
                }
                // The run reached only may hold the name, as different names can share a bit, so
                // it goes round again to have its real value compared.
                continue;
            }
            if (!(key(run.attributes()) == value))
                break;
            // Taking the minimum and maximum of both bounds lets the same two lines extend the
            // stretch in either direction.
            from = std::min(from, std::max(run.start(), low));
            to = std::max(to, std::min(run.end(), high));
            run.advance();
        }
        const quint64 version = m_version;
        bool stop = false;
        visit(value, Range(from, to - from), &stop);
        if (stop)
            return;
        // The block may have shortened the text below from, hence the cut to the present length.
        if (reverse)
            high = std::min(from, length());
        else
            low = to;
        // An edit makes the cursor invalid, so a new one is set at the position reached. low and
        // high are not shifted by the edit; high is only cut back to the new length.
        if (m_version != version) {
            high = std::min(high, length());
            if (low < high)
                run = AttributeRuns::Cursor(m_runs, reverse ? high - 1 : low, !reverse);
        }
    }
}

void AttributedString::enumerateAttribute(const QString& name, Range range, unsigned options,
                                          const AttributeBlock& block) const
{
    // Stretches without the attribute are visited too, with a null value, so blocks have to check
    // for it. Without merging, neighbouring runs with an equal value are reported one by one.
    walk(
        range, options, !(options & EnumerationLongestEffectiveRangeNotRequired),
        [&](const Attributes& attributes) -> const Value& { return attributes.value(name); }, block,
        AttributeRuns::nameBit(name));
}

void AttributedString::enumerateAttributes(Range range, unsigned options, const AttributesBlock& block) const
{
    // No merging is asked for because neighbouring runs already differ in their dictionaries, and
    // a name bit of 0 turns skipping off.
    walk(
        range, options, false, [](const Attributes& attributes) -> const Attributes& { return attributes; }, block, 0);
}

void AttributedString::enumerateRunsMayHolding(std::initializer_list<QString> names, Range range,
                                               const AttributesBlock& block) const
{
    readRunsMayHolding(names, range, [&block](const Attributes& attributes, Range run) {
        bool stop = false;
        block(attributes, run, &stop);
        return !stop;
    });
}

AttributedString AttributedString::attributedSubstring(Range range) const
{
    checkRange(range, length(), "attributedSubstring");
    AttributedString result;
    result.m_string = m_string.mid(range.location, range.length);
    // The runs are cut with the same range as the characters, the first and last run being
    // shortened where the range falls inside them.
    result.m_runs.splice(0, 0, m_runs, range);
    return result;
}

bool AttributedString::isEqual(const AttributedString& other) const
{
    return m_string == other.m_string && m_runs == other.m_runs;
}

// An empty hook that didEdit calls when the characters and runs are already in their new state.
void MutableAttributedString::edited(unsigned, Range, qsizetype) {}

// Closes each edit. range is in positions from before the edit and changeInLength is the new
// length minus the old: replacing 3 characters by 5 passes a range of length 3 and a change of 2.
// The version goes up before edited runs, so the hook already sees the new one.
void MutableAttributedString::didEdit(unsigned editedMask, Range range, qsizetype changeInLength)
{
    ++m_version;
    edited(editedMask, range, changeInLength);
}

void MutableAttributedString::replaceCharacters(Range range, const QString& string)
{
    checkRange(range, length(), "replaceCharacters");
    if (range.isEmpty() && string.isEmpty())
        return;
    Attributes inherited;
    // New text takes the attributes of the first character it replaces. A pure insertion takes
    // those of the character before it, or at the very start those of the first character; in an
    // empty text it gets an empty dictionary. This has to be read before the runs change.
    if (range.length > 0 || range.location > 0)
        inherited = attributesAtIndex(range.length > 0 ? range.location : range.location - 1);
    else if (length() > 0)
        inherited = attributesAtIndex(0);
    willEdit(range);
    m_string.replace(range.location, range.length, string);
    // For a deletion this run has length 0 and vanishes, so the removed stretch simply closes up.
    m_runs.splice(range.location, range.length, AttributeRun{string.size(), inherited});
    didEdit(EditedCharacters, range, string.size() - range.length);
}

void MutableAttributedString::replaceCharacters(Range range, const AttributedString& string)
{
    checkRange(range, length(), "replaceCharacters");
    if (range.isEmpty() && string.length() == 0)
        return;
    // Read now because string may be this object, whose length changes below.
    const qsizetype added = string.length();
    willEdit(range);
    if (range.location == 0 && range.length == length()) {
        // The whole text replaced (a page opened into its storage): its runs are
        // already merged, so they are taken as they are instead of rebuilt.
        if (&string != this) {
            m_runs = string.m_runs;
            m_string = string.m_string;
        }
        // Replacing the string by itself changes nothing but is still reported as an edit.
        didEdit(EditedCharacters | EditedAttributes, range, added - range.length);
        return;
    }
    // The replacement may be this string: its runs are read before any changes.
    m_runs.splice(range.location, range.length, string.m_runs, Range(0, added));
    // Shares the old characters until m_string changes; when string is this object, the
    // replacement then reads the text as it was before the edit.
    const QString text = string.m_string;
    m_string.replace(range.location, range.length, text);
    didEdit(EditedCharacters | EditedAttributes, range, added - range.length);
}

// Replaces characters together with ready-made runs. The runs must add up to exactly
// string.size(); otherwise the result is false and nothing has changed, whereas a range outside
// the text throws.
bool MutableAttributedString::replaceCharacters(Range range, const QString& string, std::span<const AttributeRun> runs)
{
    checkRange(range, length(), "replaceCharacters");
    qsizetype total = 0;
    for (const AttributeRun& run : runs) {
        // Compared without adding past the text's length, so forged lengths cannot overflow.
        if (run.length < 0 || run.length > string.size() - total)
            return false;
        total += run.length;
    }
    if (total != string.size())
        return false;
    // Nothing to replace and nothing to insert counts as success, with no edit reported.
    if (range.isEmpty() && string.isEmpty())
        return true;
    willEdit(range);
    m_runs.splice(range.location, range.length, runs);
    m_string.replace(range.location, range.length, string);
    didEdit(EditedCharacters | EditedAttributes, range, string.size() - range.length);
    return true;
}

void MutableAttributedString::insert(const AttributedString& string, qsizetype index)
{
    replaceCharacters(Range(index, 0), string);
}

void MutableAttributedString::append(const AttributedString& string)
{
    replaceCharacters(Range(length(), 0), string);
}

void MutableAttributedString::append(const AttributedString& string, Range range)
{
    checkRange(range, string.length(), "append");
    if (range.isEmpty())
        return;
    const Range end(length(), 0);
    willEdit(end);
    // Only the runs over range are copied in, with no temporary substring. They go in before the
    // characters, while string's own runs can still be read if it is this object.
    m_runs.splice(end.location, 0, string.m_runs, range);
    // The view below points into this copy and not into m_string, whose buffer append may have to
    // reallocate while reading from it.
    const QString text = string.m_string;
    m_string.append(QStringView(text).mid(range.location, range.length));
    didEdit(EditedCharacters | EditedAttributes, end, range.length);
}

void MutableAttributedString::deleteCharacters(Range range)
{
    replaceCharacters(range, QString());
}

void MutableAttributedString::setAttributedString(const AttributedString& string)
{
    // Covers the whole text, so a nonempty replacement takes the branch that copies the run list
    // as it is.
    replaceCharacters(Range(0, length()), string);
}

void MutableAttributedString::setAttributedString(AttributedString&& string)
{
    // Moving the string onto itself would empty it, so it is left alone, and unlike the copying
    // form this reports no edit.
    if (&string == this)
        return;
    const Range all(0, length());
    const qsizetype added = string.length();
    if (all.isEmpty() && added == 0)
        return;
    willEdit(all);
    // A page's runs are a few megabytes: moved, not copied and then freed.
    m_runs = std::exchange(string.m_runs, AttributeRuns());
    // Characters and runs both leave the source, which ends as a consistent empty string.
    m_string = std::exchange(string.m_string, QString());
    // The source has changed as well: a walk in progress over it sees the new version, cuts its
    // bounds to length 0 and ends.
    ++string.m_version;
    didEdit(EditedCharacters | EditedAttributes, all, added - all.length);
}

bool MutableAttributedString::setAttributeRuns(std::span<const AttributeRun> runs)
{
    return setAttributeRuns(Range(0, length()), runs);
}

// Replaces the dictionaries over range and leaves the characters alone. Runs that do not fill the
// range exactly give false, before anything is touched.
bool MutableAttributedString::setAttributeRuns(Range range, std::span<const AttributeRun> runs)
{
    checkRange(range, length(), "setAttributeRuns");
    if (!runsFill(range, runs))
        return false;
    willEdit(range);
    m_runs.splice(range.location, range.length, runs);
    didEdit(EditedAttributes, range, 0);
    return true;
}

bool MutableAttributedString::takeAttributeRuns(std::span<AttributeRun> runs)
{
    return takeAttributeRuns(Range(0, length()), runs);
}

// Works like setAttributeRuns but may move the dictionaries out of runs, so after true the caller
// must not rely on what they hold. After false they are untouched.
bool MutableAttributedString::takeAttributeRuns(Range range, std::span<AttributeRun> runs)
{
    checkRange(range, length(), "takeAttributeRuns");
    if (!runsFill(range, runs))
        return false;
    willEdit(range);
    m_runs.spliceTaking(range.location, range.length, runs);
    didEdit(EditedAttributes, range, 0);
    return true;
}

// Takes over the run list of a string of equal length and keeps this string's characters. On false
// both strings are unchanged; on success with a nonempty text, source is left empty.
bool MutableAttributedString::takeAttributeRuns(AttributedString&& source)
{
    if (&source == this || source.length() != length())
        return false;
    if (length() == 0)
        return true;
    const Range all(0, length());
    willEdit(all);
    m_runs = std::exchange(source.m_runs, AttributeRuns());
    source.m_string = QString();
    ++source.m_version;
    didEdit(EditedAttributes, all, 0);
    return true;
}

void MutableAttributedString::setAttributes(const Attributes& attributes, Range range)
{
    checkRange(range, length(), "setAttributes");
    if (range.isEmpty())
        return;
    willEdit(range);
    // One run stands in for all those in the range, so attributes not named in the new dictionary
    // are lost there rather than kept.
    m_runs.splice(range.location, range.length, AttributeRun{range.length, attributes});
    didEdit(EditedAttributes, range, 0);
}

void MutableAttributedString::setAttributes(std::span<const AttributeStretch> stretches)
{
    // A gap of more runs than this ends one edit and starts the next.
    constexpr int joinedRuns = 16;
    // All stretches are checked before the first edit, so one that is out of order throws with the
    // text still unchanged. Stretches that touch are allowed.
    qsizetype previousEnd = 0;
    for (const AttributeStretch& stretch : stretches) {
        checkRange(stretch.range, length(), "setAttributes");
        if (stretch.range.location < previousEnd)
            throw RangeError("setAttributes: stretches out of order or overlapping");
        previousEnd = stretch.range.end();
    }
    std::size_t first = 0;
    while (first < stretches.size()) {
        std::size_t last = first;
        // Gathers stretches into one edit as long as the gaps between them are small. If the gaps
        // after the first and second of three stretches hold 3 and 40 runs, the first two are set
        // together and the third in an edit of its own.
        while (last + 1 < stretches.size()) {
            const qsizetype gapStart = stretches[last].range.end();
            const qsizetype gapEnd = stretches[last + 1].range.location;
            int runs = 0;
            // Counting gives up at 17, one past the limit, so a wide gap is not walked to its end.
            // Touching stretches count no runs and are joined.
            for (AttributeRuns::Cursor c(m_runs, gapStart, true);
                 gapStart < gapEnd && c.isValid() && c.start() < gapEnd && runs <= joinedRuns; c.advance())
                ++runs;
            if (runs > joinedRuns)
                break;
            ++last;
        }
        // The reported range runs from the first stretch to the last and includes the gaps, whose
        // runs assign writes back unchanged.
        const Range covered(stretches[first].range.location,
                            stretches[last].range.end() - stretches[first].range.location);
        if (covered.length > 0) {
            willEdit(covered);
            m_runs.assign(stretches.subspan(first, last - first + 1));
            didEdit(EditedAttributes, covered, 0);
        }
        // Setting attributes leaves the length alone, so the positions of the remaining stretches
        // still fit after this edit.
        first = last + 1;
    }
}

// Serves the methods that alter dictionaries instead of replacing them. It does not check the
// range, so callers must have done so. The change is made on copies cut to the range, and putting
// them back in one splice joins neighbours that have become equal.
void MutableAttributedString::changeAttributes(Range range, const std::function<void(Attributes&)>& change)
{
    if (range.isEmpty())
        return;
    std::vector<AttributeRun> runs = m_runs.runsIn(range);
    for (AttributeRun& run : runs)
        change(run.attributes);
    willEdit(range);
    m_runs.splice(range.location, range.length, runs);
    didEdit(EditedAttributes, range, 0);
}

void MutableAttributedString::addAttribute(const QString& name, const Value& value, Range range)
{
    checkRange(range, length(), "addAttribute");
    changeAttributes(range, [&](Attributes& attributes) { attributes.set(name, value); });
}

void MutableAttributedString::addAttributeWhereAbsent(const QString& name, const Value& value, Range range)
{
    const MarkedRange marked{range, value};
    addAttributeWhereAbsent(name, std::span<const MarkedRange>(&marked, 1));
}

void MutableAttributedString::addAttributeWhereAbsent(const QString& name, std::span<const MarkedRange> ranges)
{
    // These starting values leave from >= to when there is no nonempty range, and the method then
    // returns without an edit.
    qsizetype from = length(), to = 0, previousEnd = 0;
    for (const MarkedRange& marked : ranges) {
        checkRange(marked.range, length(), "addAttributeWhereAbsent");
        if (marked.range.isEmpty())
            continue;
        if (marked.range.location < previousEnd)
            throw RangeError("addAttributeWhereAbsent: ranges out of order");
        previousEnd = marked.range.end();
        from = std::min(from, marked.range.location);
        to = marked.range.end();
    }
    if (from >= to)
        return;

    // Marked runs mostly share a few dictionaries, and ranges a few values
    // (a code span's tags and body alternate two): each pair is extended once.
    struct Extended {
        // Identifies a dictionary by its table's address. That holds because the runs, and so the
        // tables, stay as they are until the splice at the end.
        const void* source;
        std::size_t range;
        Attributes result;
    };
    std::array<Extended, 4> extended;
    std::size_t extendedCount = 0, nextSlot = 0;
    const auto markedFrom = [&](const Attributes& attributes, std::size_t k) {
        // A value already present wins over the marked one, so the dictionary goes back unchanged.
        if (!attributes.value(name).isNull())
            return attributes;
        // Only filled slots are searched. A null table address, which an empty dictionary may
        // have, thus cannot match a slot not yet written.
        for (std::size_t e = 0; e < extendedCount; ++e) {
            const Extended& known = extended[e];
            if (known.source == attributes.tableIdentity()
                && (known.range == k || ranges[known.range].value == ranges[k].value))
                return known.result;
        }
        Attributes result = attributes;
        result.set(name, ranges[k].value);
        extended[nextSlot] = Extended{attributes.tableIdentity(), k, result};
        // The slots are used in a ring: the fifth new pair overwrites the oldest.
        nextSlot = (nextSlot + 1) % extended.size();
        extendedCount = std::min(extendedCount + 1, extended.size());
        return result;
    };
    std::vector<AttributeRun> runs;
    std::size_t k = 0;
    // Cuts each run at the borders of the ranges. For one run [0, 10) and ranges [2, 4) and [6,
    // 8), from is 2 and to is 8, and the pieces are marked 2, plain 2 and marked 2, which add up
    // to the 6 positions replaced.
    for (AttributeRuns::Cursor c(m_runs, from, true); c.isValid() && c.start() < to; c.advance()) {
        qsizetype position = std::max(c.start(), from);
        const qsizetype runEnd = std::min(c.end(), to);
        while (position < runEnd) {
            // Runs and ranges are both in text order, so k only moves forward and the two lists
            // are passed through once together.
            while (k < ranges.size() && ranges[k].range.end() <= position)
                ++k;
            if (k == ranges.size() || ranges[k].range.location >= runEnd) {
                runs.push_back(AttributeRun{runEnd - position, c.attributes()});
                position = runEnd;
            } else if (ranges[k].range.location > position) {
                runs.push_back(AttributeRun{ranges[k].range.location - position, c.attributes()});
                position = ranges[k].range.location;
            } else {
                // A range reaching over several runs gives a piece in each, extended from that
                // run's own dictionary.
                const qsizetype pieceEnd = std::min(runEnd, ranges[k].range.end());
                runs.push_back(AttributeRun{pieceEnd - position, markedFrom(c.attributes(), k)});
                position = pieceEnd;
            }
        }
    }
    const Range range(from, to - from);
    willEdit(range);
    m_runs.splice(range.location, range.length, runs);
    didEdit(EditedAttributes, range, 0);
}

void MutableAttributedString::addAttributes(const Attributes& attributes, Range range)
{
    checkRange(range, length(), "addAttributes");
    changeAttributes(range, [&](Attributes& runAttributes) { runAttributes.add(attributes); });
}

void MutableAttributedString::removeAttribute(const QString& name, Range range)
{
    checkRange(range, length(), "removeAttribute");
    changeAttributes(range, [&](Attributes& attributes) { attributes.remove(name); });
}

// Measures every run against the style of the first one. True only means the full walk is needed,
// since paragraphs may rightly differ in style. The text must not be empty, because position 0 is
// looked up.
bool MutableAttributedString::anyRunNeedsFixing() const
{
    const Value style = m_runs.find(0).attributes->value(ParagraphStyleAttribute);
    static const quint64 attachmentBit = Attributes::nameBit(AttachmentAttribute);
    // A styled page's dictionaries hold the very name string: found by its
    // address before a search by name.
    const QChar* const styleName = ParagraphStyleAttribute.constData();
    return anyRunAttributes([&](const Attributes& attributes) {
        const Value* own = nullptr;
        for (const auto& [name, value] : attributes) {
            // Equal addresses mean the same shared string data. A name stored as a separate copy
            // is missed here and found by the lookup after the loop.
            if (name.constData() == styleName) {
                own = &value;
                break;
            }
        }
        // The mask is a cheap first test; as other names may share the bit, the value itself
        // decides.
        return (own ? *own : attributes.value(ParagraphStyleAttribute)) != style
            || ((attributes.nameMask() & attachmentBit) && !attributes.value(AttachmentAttribute).isNull());
    });
}

// Makes two repairs over the paragraphs touched: each paragraph gets the style of its first
// character throughout, and attachments are taken off characters other than the object replacement
// character.
void MutableAttributedString::fixAttributes(Range range)
{
    checkRange(range, length(), "fixAttributes");
    if (length() == 0)
        return;
    const Range paragraphs = paragraphRange(m_string, range);
    // A whole page just styled mostly holds one paragraph style in every run
    // and no attachment: one pass over the run table, each dictionary shared
    // by neighbours asked once, tells there is nothing to fix, where the walk
    // below steps through every run and paragraph.
    if (paragraphs.length == length() && !anyRunNeedsFixing())
        return;
    // A page's paragraphs mostly end in LF alone: when no other separator
    // occurs, each end is found by the library's vectorized search for LF
    // instead of a test per character (a whole page is walked on opening).
    const QStringView walked = QStringView(m_string).mid(paragraphs.location, paragraphs.length);
    // The shortcut agrees with paragraphRange only while this list names each separator besides LF
    // that endsParagraph accepts; a new one has to be added here too.
    const bool lineFeedsOnly = !walked.contains(QChar(0x000D)) && !walked.contains(QChar(0x0085))
                            && !walked.contains(QChar(0x2029));
    // start must be the start of a paragraph, as the fast branch does not look back. In "ab\ncd",
    // start 0 finds the line feed at 2 and gives Range(0, 3); start 3 finds none and gives the
    // rest, Range(3, 2).
    const auto paragraphAt = [&](qsizetype start) {
        if (!lineFeedsOnly)
            return paragraphRange(m_string, Range(start, 0));
        const qsizetype lineFeed = m_string.indexOf(QChar(0x000A), start);
        return Range(start, (lineFeed < 0 ? m_string.size() : lineFeed + 1) - start);
    };

    // One cursor walks the runs forward through all paragraphs; it is set
    // anew only after an edit, which the paragraphs of a sound text never need.
    std::optional<AttributeRuns::Cursor> run;
    // The dictionary the style was read from and one more found to hold an
    // equal style: a page's runs share a few dictionaries, whose style is
    // then not looked up run after run. Known only while the runs stay as
    // they are (a dictionary freed by an edit may leave its address to another).
    // An empty dictionary may have no table: each is known by a flag too.
    const Value* style = nullptr; // null: none read since the runs last changed
    const void* styleTable = nullptr;
    const void* sameTable = nullptr;
    bool sameKnown = false;
    const auto holdsStyle = [&](const Attributes& attributes) {
        const void* table = attributes.tableIdentity();
        if (table == styleTable || (sameKnown && table == sameTable))
            return true;
        if (attributes.value(ParagraphStyleAttribute) != *style)
            return false;
        sameTable = table;
        sameKnown = true;
        return true;
    };
    for (qsizetype start = paragraphs.location; start < paragraphs.end();) {
        const Range paragraph = paragraphAt(start);
        if (!run) {
            run.emplace(m_runs, start, true);
            style = nullptr;
        }
        // The loop below moves on only from a run that ends before the paragraph does, so the
        // cursor cannot already be past this start.
        while (run->end() <= start)
            run->advance();
        // The style stays valid while the cursor moves on: the runs do not
        // change until an edit, after which the cursor is set anew.
        if (!style || run->attributes().tableIdentity() != styleTable) {
            style = &run->attributes().value(ParagraphStyleAttribute);
            styleTable = run->attributes().tableIdentity();
            // The second table was matched against the previous style and says nothing about this
            // one.
            sameKnown = false;
        }
        // Everything from the paragraph's start up to same is known to hold its style.
        qsizetype same = run->end();
        while (same < paragraph.end()) {
            run->advance();
            if (!run->isValid() || !holdsStyle(run->attributes()))
                break;
            same = run->end();
        }
        if (same < paragraph.end()) {
            // Sets the style on the whole rest in one edit, without looking at the runs behind the
            // first mismatch. The value is copied first because style points into a dictionary
            // held by the runs being replaced.
            addAttribute(ParagraphStyleAttribute, Value(*style), Range(same, paragraph.end() - same));
            run.reset();
        }
        start = paragraph.end();
    }

    // Strays are collected first and removed afterwards, so the walk is not disturbed by edits and
    // need not find its place again.
    std::vector<Range> strayAttachments;
    enumerateAttribute(AttachmentAttribute, paragraphs, 0, [&](const Value& value, Range run, bool*) {
        if (value.isNull())
            return;
        for (qsizetype i = run.location; i < run.end(); ++i) {
            if (m_string[i].unicode() == ObjectReplacementCharacter)
                continue;
            // Adjacent strays grow one range, sparing an edit per character. An attachment over
            // [3, 6) whose only object replacement character is at 4 leaves Range(3, 1) and
            // Range(5, 1).
            if (!strayAttachments.empty() && strayAttachments.back().end() == i)
                ++strayAttachments.back().length;
            else
                strayAttachments.emplace_back(i, 1);
        }
    });
    for (const Range& stray : strayAttachments)
        removeAttribute(AttachmentAttribute, stray);
}

} // namespace plat
