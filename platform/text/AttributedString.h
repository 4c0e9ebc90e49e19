#pragma once
// Attributed text: a QString plus maximal runs of attribute dictionaries.
// Positions are UTF-16 units; positions or ranges outside the text throw
// RangeError. Copies share the dictionaries' value objects.

#include "platform/foundation/Range.h"
#include "platform/text/AttributeRuns.h"
#include "platform/text/Attributes.h"

#include <algorithm>
#include <functional>
#include <initializer_list>

namespace plat {

enum EnumerationOption : unsigned {
    EnumerationReverse = 1u << 1,
    // Runs of one attribute may come in pieces instead of merged.
    EnumerationLongestEffectiveRangeNotRequired = 1u << 20,
};

// What an edit changed, as text storage collects it.
enum EditAction : unsigned {
    EditedAttributes = 1,
    EditedCharacters = 2,
};

class AttributedString {
public:
    AttributedString() = default;
    explicit AttributedString(const QString& string, const Attributes& attributes = {});
    AttributedString(const AttributedString&) = default;
    AttributedString(AttributedString&&) = default;
    AttributedString& operator=(const AttributedString&) = default;
    AttributedString& operator=(AttributedString&&) = default;
    virtual ~AttributedString() = default;

    const QString& string() const { return m_string; }
    qsizetype length() const { return m_string.size(); }
    // How many runs of whole dictionaries enumerateAttributes visits over the whole text.
    qsizetype runCount() const { return m_runs.runCount(); }

    // The dictionary at index; effectiveRange gets its run, which may be shorter
    // than the longest range with that dictionary.
    Attributes attributesAtIndex(qsizetype index, Range* effectiveRange = nullptr) const;
    // The value of one attribute (null when absent) and the run it came from.
    Value attributeAtIndex(const QString& name, qsizetype index, Range* effectiveRange = nullptr) const;
    // The same with the longest range around index over which the value stays
    // equal, cut to inRange, which must hold index.
    Value attributeAtIndexLongestEffectiveRange(const QString& name, qsizetype index, Range* longestRange,
                                                Range inRange) const;
    Attributes attributesAtIndexLongestEffectiveRange(qsizetype index, Range* longestRange, Range inRange) const;

    using AttributeBlock = std::function<void(const Value& value, Range range, bool* stop)>;
    using AttributesBlock = std::function<void(const Attributes& attributes, Range range, bool* stop)>;
    // Visits the ranges over which the attribute keeps one value (null where
    // absent), neighbours with equal values merged, forward or with
    // EnumerationReverse from the end. In reverse the block may change the text
    // at and after the range it was given.
    void enumerateAttribute(const QString& name, Range range, unsigned options, const AttributeBlock& block) const;
    // Visits the runs of whole dictionaries in range.
    void enumerateAttributes(Range range, unsigned options, const AttributesBlock& block) const;
    // Visits forward, cut to range, only the runs whose dictionaries may hold
    // one of names: the others are stepped over without being looked at, so a
    // pass over a rare attribute costs little on a long text. A run visited
    // may still hold none of them. The block must not change the text.
    void enumerateRunsMayHolding(std::initializer_list<QString> names, Range range, const AttributesBlock& block) const;
    // Visits forward the runs of whole dictionaries in range, cut to it, as
    // visit(dictionary, range). The dictionary is lent where it lies, not
    // copied, and no std::function is called per run: a pass that reads
    // every run of a long text costs little. The visit must not change the text.
    template <typename Visit>
    void readRuns(Range range, const Visit& visit) const
    {
        checkRange(range, length(), "readRuns");
        if (range.isEmpty())
            return;
        for (AttributeRuns::Cursor run(m_runs, range.location, true); run.isValid() && run.start() < range.end();
             run.advance()) {
            const qsizetype from = std::max(run.start(), range.location);
            visit(run.attributes(), Range(from, std::min(run.end(), range.end()) - from));
        }
    }
    // The same over the runs whose dictionaries may hold one of names (as
    // enumerateRunsMayHolding), visit(dictionary, range) answering whether
    // to go on: a repair that reads a page's styled runs calls no
    // std::function per run.
    template <typename Visit>
    void readRunsMayHolding(std::initializer_list<QString> names, Range range, const Visit& visit) const
    {
        checkRange(range, length(), "readRunsMayHolding");
        if (range.isEmpty())
            return;
        quint64 mask = 0;
        for (const QString& name : names)
            mask |= AttributeRuns::nameBit(name);
        // The runs without the names are stepped over by the cursor itself,
        // whole subtrees at a time, rather than found again from the root.
        AttributeRuns::Cursor run(m_runs, range.location, true);
        if (run.isValid() && !run.mayHold(mask))
            run.advanceToName(mask);
        for (; run.isValid() && run.start() < range.end(); run.advanceToName(mask)) {
            const qsizetype from = std::max(run.start(), range.location);
            if (!visit(run.attributes(), Range(from, std::min(run.end(), range.end()) - from)))
                return;
        }
    }
    // False when no run holds the attribute, found at once; true when one
    // may (a few runs without it may answer so too). A repair that looks
    // for a rare attribute asks this before walking the runs.
    bool mayHoldAttribute(const QString& name) const { return m_runs.mayHoldName(AttributeRuns::nameBit(name)); }

    // Whether test(dictionary) holds for any run of the text, the runs asked
    // in no particular order: where the order does not matter, cheaper than
    // enumerating them.
    template <typename Test>
    bool anyRunAttributes(const Test& test) const
    {
        return m_runs.anyRun(test);
    }

    AttributedString attributedSubstring(Range range) const;

    bool isEqual(const AttributedString& other) const;
    friend bool operator==(const AttributedString& a, const AttributedString& b) { return a.isEqual(b); }
    friend bool operator!=(const AttributedString& a, const AttributedString& b) { return !a.isEqual(b); }

protected:
    void checkIndex(qsizetype index, const char* where) const;

    QString m_string;
    AttributeRuns m_runs;
    // Bumped by every change, so that a walk notices when its block edited the text.
    quint64 m_version = 0;

private:
    friend class MutableAttributedString; // reads the runs of the strings it takes in

    // nameBit, when not 0, lets a merged span without a value step over the
    // runs that cannot hold the name.
    template <typename Key, typename Visit>
    void walk(Range range, unsigned options, bool merge, const Key& key, const Visit& visit, quint64 nameBit) const;
};

class MutableAttributedString : public AttributedString {
public:
    using AttributedString::AttributedString;
    MutableAttributedString(const AttributedString& other) : AttributedString(other) {}
    MutableAttributedString(AttributedString&& other) : AttributedString(std::move(other)) {}

    // New text takes the dictionary of the first replaced character; for an empty
    // range that of the character before, or at position 0 the one after.
    void replaceCharacters(Range range, const QString& string);
    void replaceCharacters(Range range, const AttributedString& string);
    // The same with the new text's dictionaries given as runs laid end to end
    // over it, in one edit and without building a run table for it first; their
    // lengths must add up to the text's length (else nothing changes and the
    // answer is false).
    bool replaceCharacters(Range range, const QString& string, std::span<const AttributeRun> runs);
    void insert(const AttributedString& string, qsizetype index);
    void append(const AttributedString& string);
    // Appends the part range of string (which may be this string), as
    // append(string.attributedSubstring(range)) does, without the copy.
    void append(const AttributedString& string, Range range);
    void deleteCharacters(Range range);
    void setAttributedString(const AttributedString& string);
    // The same taking string's text and runs instead of copying them; string
    // is left empty.
    void setAttributedString(AttributedString&& string);

    void setAttributes(const Attributes& attributes, Range range);
    // Replaces every dictionary at once by runs laid end to end from position
    // 0; their lengths must add up to the text's length (else nothing changes
    // and the answer is false).
    bool setAttributeRuns(std::span<const AttributeRun> runs);
    // The same over range only: one edit for many neighbouring stretches.
    bool setAttributeRuns(Range range, std::span<const AttributeRun> runs);
    // The same moving the runs' dictionaries out of runs rather than copying
    // them: a page's runs written whole are not copied one by one.
    bool takeAttributeRuns(std::span<AttributeRun> runs);
    bool takeAttributeRuns(Range range, std::span<AttributeRun> runs);
    // Takes every dictionary of source, a text of the same length, as one
    // edit of the whole text: its run table is moved in, not rebuilt run by
    // run, and source is left empty. False (nothing changes) when the lengths differ.
    bool takeAttributeRuns(AttributedString&& source);
    // Sets each stretch's dictionary over its range: stretches in text order,
    // not overlapping. Neighbouring stretches are written in one edit, the
    // runs between them kept; stretches far apart (many runs between) in
    // edits of their own, so that an edit records no long unchanged text.
    void setAttributes(std::span<const AttributeStretch> stretches);
    // A null value removes the attribute.
    void addAttribute(const QString& name, const Value& value, Range range);
    // Sets the attribute over the runs of range that do not hold it yet; the
    // runs that hold it keep their value.
    void addAttributeWhereAbsent(const QString& name, const Value& value, Range range);
    // The same for many ranges, each with its value, in one edit over the
    // stretch they cover: ranges in text order, not overlapping.
    struct MarkedRange {
        Range range;
        Value value;
    };
    void addAttributeWhereAbsent(const QString& name, std::span<const MarkedRange> ranges);
    void addAttributes(const Attributes& attributes, Range range);
    void removeAttribute(const QString& name, Range range);

    // Batches of edits; text storage processes them once at the outermost end.
    virtual void beginEditing() {}
    virtual void endEditing() {}

    // Whether a paragraph ends after text[i]: after LF, CR (a CR LF pair ends
    // once, after the LF), NEL or the paragraph separator; the line separator
    // U+2028 stays inside a paragraph. Asked per character: inline.
    static bool endsParagraph(const QString& text, qsizetype i)
    {
        switch (text[i].unicode()) {
        case 0x000A:
        case 0x0085:
        case 0x2029:
            return true;
        case 0x000D:
            return i + 1 >= text.size() || text[i + 1].unicode() != 0x000A;
        default:
            return false;
        }
    }

    // Over the paragraphs touching range: each paragraph takes the paragraph
    // style of its first character; the attachment attribute stays only on
    // the object replacement character.
    void fixAttributes(Range range);

protected:
    // Every change reports the range it replaced (in the text as it was) and the
    // change in length.
    virtual void edited(unsigned editedMask, Range range, qsizetype changeInLength);
    // Every change first tells the range it is about to replace.
    virtual void willEdit(Range /*range*/) {}

private:
    void changeAttributes(Range range, const std::function<void(Attributes&)>& change);
    // Whether fixAttributes could change any run of the text: some run holds
    // another paragraph style than the first, or an attachment.
    bool anyRunNeedsFixing() const;
    // Counts the change and reports it.
    void didEdit(unsigned editedMask, Range range, qsizetype changeInLength);
};

} // namespace plat
