/*
 * Collects edits into a batch and processes it when the outermost endEditing() is reached, or at
 * once outside a batch. willEdit() lets the journals copy the old text before a change, and
 * edited() then records mask, range and change in length. Edits made during processing join the
 * running batch and do not start another.
 */
#include "platform/text/TextStorage.h"

#include "platform/text/TextEditJournal.h"

#include <algorithm>

namespace plat {

void TextStorage::beginEditing()
{
    ++m_editingDepth;
}

void TextStorage::endEditing()
{
    if (m_editingDepth == 0)
        return;
    if (--m_editingDepth == 0 && m_editedMask != 0 && !m_processing)
        processEditing();
}

void TextStorage::willEdit(Range range)
{
    for (TextEditJournal* journal : m_journals)
        journal->willEdit(*this, range);
}

void TextStorage::edited(unsigned editedMask, Range range, qsizetype changeInLength)
{
    for (TextEditJournal* journal : m_journals)
        journal->didEdit(range, changeInLength);
    m_editedRange = touchedRangeAfterEdit(m_editedRange, range, changeInLength);
    m_editedMask |= editedMask;
    m_changeInLength += changeInLength;
    if (m_displayOnlyDepth == 0 || (editedMask & EditedCharacters) || changeInLength != 0)
        m_batchHasOwnEdits = true;
    if (m_editingDepth == 0 && !m_processing)
        processEditing();
}

void TextStorage::processEditing()
{
    // Clears the batch in a destructor, so it also happens when a delegate or observer throws;
    // otherwise m_processing would stay set and block later batches.
    struct Reset {
        TextStorage& storage;
        ~Reset()
        {
            storage.m_processing = false;
            storage.m_editedMask = 0;
            storage.m_batchHasOwnEdits = false;
            storage.m_processingDisplayOnly = false;
            storage.m_editedRange = Range::notFound();
            storage.m_changeInLength = 0;
        }
    } reset{*this};
    m_processing = true;
    // Fixing attributes below edits too; the batch is what was recorded before.
    m_processingDisplayOnly = !m_batchHasOwnEdits;

    if (m_delegate)
        m_delegate->textStorageWillProcessEditing(*this, m_editedMask, m_editedRange, m_changeInLength);
    m_observers.notify(*this, Phase::WillProcessEditing);
    // Both ends are clipped to the current length: {8, 5} in a text of 10 becomes {8, 2}.
    const qsizetype start = std::min(m_editedRange.location, length());
    fixAttributes(Range(start, std::min(m_editedRange.end(), length()) - start));
    if (m_delegate)
        m_delegate->textStorageDidProcessEditing(*this, m_editedMask, m_editedRange, m_changeInLength);
    m_observers.notify(*this, Phase::DidProcessEditing);
}

} // namespace plat
