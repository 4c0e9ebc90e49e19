#pragma once
// What a stretch of edits to a text storage replaced, kept edit by edit while
// the journal lives, so that the text as it was before them can be rebuilt
// over the range they touched, without a copy of the whole text.

#include "platform/text/AttributedString.h"

#include <vector>

namespace plat {

class TextStorage;

class TextEditJournal {
public:
    // The storage must outlive the journal.
    explicit TextEditJournal(TextStorage& storage);
    ~TextEditJournal();
    TextEditJournal(const TextEditJournal&) = delete;
    TextEditJournal& operator=(const TextEditJournal&) = delete;

    // The range of the text as it is now that holds every edit made since the
    // journal began; notFound() while nothing was edited.
    Range touchedRange() const { return m_touched; }
    // What touchedRange() held before those edits.
    AttributedString textBefore() const;

private:
    friend class TextStorage;
    void willEdit(const TextStorage& storage, Range range);
    void didEdit(Range range, qsizetype changeInLength);

    struct Entry {
        qsizetype location;
        qsizetype newLength;
        AttributedString old;
    };
    TextStorage& m_storage;
    std::vector<Entry> m_entries;
    Range m_touched = Range::notFound();
};

} // namespace plat
