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
    const Range replacement(range.location, range.length + changeInLength);
    m_entries.back().newLength = replacement.length;
    if (m_touched.isNotFound()) {
        m_touched = replacement;
        return;
    }
    // What was touched before moves with the text around this edit.
    auto carry = [&](qsizetype position, qsizetype inside) {
        if (position <= range.location)
            return position;
        if (position >= range.end())
            return position + changeInLength;
        return inside;
    };
    const qsizetype start = std::min(carry(m_touched.location, range.location), replacement.location);
    const qsizetype end = std::max(carry(m_touched.end(), replacement.end()), replacement.end());
    m_touched = Range(start, end - start);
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
