/*
 * Wraps an editor widget in the face a window drives it through, and gives windows a factory for
 * such faces. Calls on the face go on to the widget. Edits travel the other way: typed changes
 * arrive through a text observer, a link panel's changes through the window link, and both end in
 * the one handler given to setTextEditedHandler. The window link is a member of the face, so the
 * widget must not keep its pointer to it once the face is gone.
 */
#include "app/editor/ZQEditorFaces.h"

#include "app/editor/ZQBlockEditorContainer.h"
#include "app/editor/ZQEditor.h"
#include "app/editor/ZQEditorWindowLink.h"
#include "app/editor/ZQMDEditor.h"
#include "platform/foundation/UndoManager.h"

#include <QPointer>

namespace {

// The window as the editor sees it, filled in by the window.
class FaceWindowLink final : public ZQEditorWindowLink {
public:
    bool isEditorWindow() const override { return editorWindow; }
    void recordSelection(plat::Range range) override
    {
        // Calling an empty std::function throws, so the call is skipped when the window gave no
        // recorder.
        if (record)
            record(range);
    }
    // A link panel's edit changes the page as a typed one does.
    void documentChanged() override
    {
        if (changed)
            changed();
    }
    ZQStyleContextPopover* stylePopoverController() override { return stylePopover; }

    // The face's constructor sets changed; the other three keep these defaults until
    // setWindowServices fills them.
    bool editorWindow = false;
    std::function<void()> changed;
    ZQStyleContextPopover* stylePopover = nullptr;
    std::function<void(plat::Range)> record;
};

class StyledEditorFace final : public ZQEditorFace {
public:
    StyledEditorFace(ZQEditorType type, QWidget* parent)
    {
        // Every type but Markup gets a ZQEditor, which is told its type so that Block can differ
        // from Rich.
        if (type == ZQEditorType::Markup)
            m_editor = new ZQMDEditor(parent);
        else
            m_editor = new ZQEditor(parent, type);
        m_editor->setUndoManager(std::make_shared<plat::UndoManager>());
        // Footnotes, links and images open their block editors from these.
        m_editor->setBlockEditorContainer(std::make_shared<ZQBlockEditorContainer>(m_editor));
        // The handler is looked up when an edit happens, not when this is connected, so the window
        // may set or replace it at any time after construction.
        m_link.changed = [this] {
            if (m_edited)
                m_edited();
        };
        m_editor->addTextDidChangeObserver([this](plat::TextView&) {
            if (m_edited)
                m_edited();
        });
    }
    // The link dies with this face, so the editor has to let go of it first; the comparison leaves
    // a link that somebody else installed in place. If the Qt parent has already deleted the
    // widget, the QPointer reads null and both steps are skipped.
    ~StyledEditorFace() override
    {
        // The widget belongs to its Qt parent; one without a parent is ours.
        if (m_editor && m_editor->windowLink() == &m_link)
            m_editor->setWindowLink(nullptr);
        if (m_editor && !m_editor->parent())
            delete m_editor.data();
    }

    ZSAbstractTextView& textView() override { return *m_editor; }
    QWidget* widget() override { return m_editor; }
    void setEditable(bool editable) override { m_editor->setEditable(editable); }
    bool isEditable() const override { return m_editor->isEditable(); }
    void replaceTextStorage(std::shared_ptr<plat::TextStorage> storage) override
    {
        // Each page shown brings its own undo history.
        m_editor->setUndoManager(std::make_shared<plat::UndoManager>());
        m_editor->replaceTextStorage(std::move(storage));
    }
    void closeBlockEditor() override
    {
        // With no block editor's macro open there is nothing to close and the call does nothing.
        if (const auto macro = m_editor->openBlockEditorMacro())
            m_editor->closeEditorBlockForMacro(*macro, m_editor->openBlockEditorRange());
    }
    void setMarkdownEditorVisible(bool visible) override { m_editor->setIsMarkdownEditorVisible(visible); }
    void setTextEditedHandler(std::function<void()> handler) override { m_edited = std::move(handler); }
    void setMarkupRender(std::shared_ptr<ZQRender> render) override { m_editor->setMarkupRender(std::move(render)); }
    void setWordCountObserver(ZQWordCountObserverPtr observer) override
    {
        m_editor->setWordCountObserver(std::move(observer));
    }
    void countWords() override { m_editor->countWords(); }
    void cleanWordCounts() override { m_editor->cleanWordCounts(); }
    void menuShortcutForAction(quint64 action) override { m_editor->menuShortcutForAction(action); }
    void setWindowServices(bool isEditorWindow, ZQStyleContextPopover* stylePopover,
                           std::function<void(plat::Range)> recordSelection) override
    {
        // The fields are filled before the link is handed over, so the editor finds them complete
        // from its first question. A later call updates the same link object.
        m_link.editorWindow = isEditorWindow;
        m_link.stylePopover = stylePopover;
        m_link.record = std::move(recordSelection);
        m_editor->setWindowLink(&m_link);
    }

private:
    QPointer<ZQAbstractEditor> m_editor;
    std::function<void()> m_edited;
    FaceWindowLink m_link;
};

} // namespace

ZQEditorFactory styledEditorFactory()
{
    return [](ZQEditorType type, QWidget* parent) -> std::shared_ptr<ZQEditorFace> {
        return std::make_shared<StyledEditorFace>(type, parent);
    };
}
