/*
 * Registers with the storage, which calls willEdit() before a change, while the old text can still
 * be copied, and didEdit() after it, so that textBefore() can put the old pieces back over a copy
 * of the touched range.
 */
#include "platform/text/TextEditJournal.h"

#include "platform/text/TextStorage.h"

#include <algorithm>

namespace plat {

TextEditJournal::TextEditJournal(TextStorage& storage) : m_storage(storage)
{
    m_storage.m_journals.push_back(this);
}

TextEditJournal::~TextEditJournal()
{
    std::erase(m_storage.m_journals, this);
}

void TextEditJournal::willEdit(const TextStorage& storage, Range range)
{
    m_entries.push_back({range.location, range.length, storage.attributedSubstring(range)});
}

void TextEditJournal::didEdit(Range range, qsizetype changeInLength)
{
    Q_ASSERT(!m_entries.empty() && m_entries.back().location == range.location);
    // Three characters replaced by five arrive as length 3 and change 2, giving 5: the stretch
    // textBefore() must replace.
    m_entries.back().newLength = range.length + changeInLength;
    m_touched = touchedRangeAfterEdit(m_touched, range, changeInLength);
}

AttributedString TextEditJournal::textBefore() const
{
    if (m_touched.isNotFound())
        return AttributedString();
    // Nothing before the touched range moved, so each edit, undone from the
    // last, sits at the same offset from its start.
    MutableAttributedString text(m_storage.attributedSubstring(m_touched));
    for (auto entry = m_entries.rbegin(); entry != m_entries.rend(); ++entry)
        text.replaceCharacters(Range(entry->location - m_touched.location, entry->newLength), entry->old);
    return text;
}

} // namespace plat
