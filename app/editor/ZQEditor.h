#pragma once
// The rich text editor: the page editor of a window (markup typed here is
// styled while the user types) or, as a block editor, the small editor of a
// footnote's body. Keys go to the render engine first; live styling runs on
// key release.

#include "app/editor/ZQAbstractEditor.h"
#include "kit/model/ZQEditorTypes.h"
#include "platform/text/TextStorage.h"

#include <QPointer>
#include <memory>

class ZQAttachedStorage;
class ZQEditTracker;

class ZQEditor : public ZQAbstractEditor, private plat::TextStorageDelegate {
    Q_OBJECT
public:
    // type: Rich for the page editor, Block for a block editor.
    explicit ZQEditor(QWidget* parent = nullptr, ZQEditorType type = ZQEditorType::Rich);
    ~ZQEditor() override;

    // Return closes a block editor instead of inserting a line.
    bool singleLineMode() const { return m_singleLineMode; }
    void setSingleLineMode(bool on) { m_singleLineMode = on; }

    // A block editor's macro in its parent's text and the storage it edits;
    // set by the parent when it opens the block editor.
    const QString& blockEditorMacroName() const { return m_blockEditorMacroName; }
    void setBlockEditorMacroName(const QString& name) { m_blockEditorMacroName = name; }
    plat::Range blockEditorMacroRange() const { return m_blockEditorMacroRange; }
    void setBlockEditorMacroRange(plat::Range range) { m_blockEditorMacroRange = range; }
    const std::shared_ptr<ZQAttachedStorage>& blockEditorAttachedStorage() const { return m_blockEditorAttachedStorage; }
    void setBlockEditorAttachedStorage(std::shared_ptr<ZQAttachedStorage> storage)
    {
        m_blockEditorAttachedStorage = std::move(storage);
    }
    ZQAbstractEditor* blockEditorParent() const { return m_blockEditorParent; }
    void setBlockEditorParent(ZQAbstractEditor* parent) { m_blockEditorParent = parent; }

    // Closes a block editor; else closes the typing pop-up, or opens it with
    // the macros matching a name typed after "{" and the resume-typing row.
    void handleEsc() override;
    // Inserts the chosen macro over "{" and the typed name, or resets the typing style.
    void selectContextMenuItem(const ZQMenuItemPtr& item) override;
    // Visible styling: bold or italic font, strike-through, underline, a
    // link, or a colour other than the theme's text colour.
    bool hasStyledAttributes(const plat::Attributes& attributes) const;

    bool keyDown(QKeyEvent* event, const plat::KeyPress& press) override;
    void keyUp(QKeyEvent* event, const plat::KeyPress& press) override;

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    // Offers the resume-typing row when the text at location or the typing
    // attributes are styled; true when it did.
    bool retrieveRunningActions(qsizetype location);
    void closeAsBlockEditor();
    void textStorageReplaced() override;
    void codeBlocksSentForColouring() override;
    void textStorageDidProcessEditing(plat::TextStorage& storage, unsigned editedMask, plat::Range editedRange,
                                      qsizetype changeInLength) override;
    void textDidChange();
    ZQRender& render() const;

    bool m_singleLineMode = false;
    QString m_blockEditorMacroName;
    plat::Range m_blockEditorMacroRange = plat::Range::notFound();
    std::shared_ptr<ZQAttachedStorage> m_blockEditorAttachedStorage;
    QPointer<ZQAbstractEditor> m_blockEditorParent;
    std::shared_ptr<plat::TextStorage> m_delegatedStorage;
    // What changed since code blocks were last sent for colouring.
    std::unique_ptr<ZQEditTracker> m_codeEdits;
};
