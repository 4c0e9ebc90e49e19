#pragma once
// Editable text that collects its changes in batches: nested begin/end editing,
// the kinds of change (EditedAttributes, EditedCharacters), the union of the
// edited ranges in final coordinates and the total change in length. At the
// outermost end it processes the batch once: attributes of the edited
// paragraphs are fixed and the delegate and observers are told. An edit outside
// a batch is a batch of its own.

#include "platform/text/AttributedString.h"
#include "platform/text/CallbackList.h"

#include <vector>

namespace plat {

class TextStorage;
class TextEditJournal;

class TextStorageDelegate {
public:
    virtual ~TextStorageDelegate() = default;
    // Before attribute fixing: changes made here are fixed and reported with the batch.
    virtual void textStorageWillProcessEditing(TextStorage&, unsigned /*editedMask*/, Range /*editedRange*/,
                                               qsizetype /*changeInLength*/) {}
    virtual void textStorageDidProcessEditing(TextStorage&, unsigned /*editedMask*/, Range /*editedRange*/,
                                              qsizetype /*changeInLength*/) {}
};

class TextStorage : public MutableAttributedString {
public:
    TextStorage() = default;
    explicit TextStorage(const AttributedString& text) : MutableAttributedString(text) {}
    TextStorage(const TextStorage&) = delete;
    TextStorage& operator=(const TextStorage&) = delete;

    void beginEditing() override;
    void endEditing() override;
    bool isEditing() const { return m_editingDepth > 0; }

    // Records a change: range is what it replaced in the text as it was.
    void edited(unsigned editedMask, Range range, qsizetype changeInLength) override;
    // The batch so far; the range is notFound() while nothing was edited.
    unsigned editedMask() const { return m_editedMask; }
    Range editedRange() const { return m_editedRange; }
    qsizetype changeInLength() const { return m_changeInLength; }

    // Marks the attribute edits made while it lives as changing only how the
    // text is drawn (the colours a code highlighter applies): views lay them
    // out again, but they are nobody's edit, so whatever follows edits to
    // restyle or recolour them leaves such a batch alone.
    class DisplayOnlyEdits {
    public:
        // A plain attributed string has no batches to mark: then it does nothing.
        explicit DisplayOnlyEdits(MutableAttributedString& text) : m_storage(dynamic_cast<TextStorage*>(&text))
        {
            if (m_storage)
                ++m_storage->m_displayOnlyDepth;
        }
        ~DisplayOnlyEdits()
        {
            if (m_storage)
                --m_storage->m_displayOnlyDepth;
        }
        DisplayOnlyEdits(const DisplayOnlyEdits&) = delete;
        DisplayOnlyEdits& operator=(const DisplayOnlyEdits&) = delete;

    private:
        TextStorage* m_storage; // not owned; outlives the guard
    };
    // While a batch is processed: it holds display-only edits alone.
    bool batchIsDisplayOnly() const { return m_processingDisplayOnly; }

    // Not owned; the delegate must outlive its registration.
    TextStorageDelegate* delegate() const { return m_delegate; }
    void setDelegate(TextStorageDelegate* delegate) { m_delegate = delegate; }

    enum class Phase { WillProcessEditing, DidProcessEditing };
    using Observers = CallbackList<TextStorage&, Phase>;
    using ObserverId = Observers::Id;
    ObserverId addObserver(Observers::Observer observer) { return m_observers.add(std::move(observer)); }
    void removeObserver(ObserverId id) { m_observers.remove(id); }

protected:
    virtual void processEditing();
    void willEdit(Range range) override;

private:
    friend class TextEditJournal; // registers itself while it lives

    int m_editingDepth = 0;
    int m_displayOnlyDepth = 0;
    // An edit of the batch changed characters, or was made outside DisplayOnlyEdits.
    bool m_batchHasOwnEdits = false;
    bool m_processingDisplayOnly = false;
    bool m_processing = false;
    unsigned m_editedMask = 0;
    Range m_editedRange = Range::notFound();
    qsizetype m_changeInLength = 0;
    TextStorageDelegate* m_delegate = nullptr;
    Observers m_observers;
    std::vector<TextEditJournal*> m_journals;
};

} // namespace plat
