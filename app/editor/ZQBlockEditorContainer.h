#pragma once
// The block editors of one page editor, shown in turn in its popover: the
// footnote editor (a small rich editor over the footnote's own text), the
// link panel and the image panel. The container answers which one edits a
// macro. The panels are views of their own; the host reaches them through the
// small interfaces below.

#include "kit/model/ZQEditorTypes.h"

#include <QFrame>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>

class ZQAbstractEditor;
class ZQAttachedStorage;
class ZQEditor;

// What the host asks of a link or image panel.
class ZQBlockEditorPanel {
public:
    virtual ~ZQBlockEditorPanel() = default;
    // The panel's widget, shown in the popover.
    virtual QWidget* panelView() = 0;
    // The panel takes the keyboard.
    virtual void gainFocus() = 0;
    // The colours of the editor type that hosts it.
    virtual void updateControlColor(ZQEditorType type) = 0;
    // The page editor that hosts it.
    virtual void setOwnerView(ZQAbstractEditor* owner) = 0;
};

// Edits the link's storage in place.
class ZQLinkPanel : public ZQBlockEditorPanel {
public:
    virtual void setStorage(std::shared_ptr<ZQAttachedStorage> storage) = 0;
};

// Edits a copy of the image's storage, written back when the panel closes.
class ZQImagePanel : public ZQBlockEditorPanel {
public:
    virtual void setAttachedStorage(std::shared_ptr<ZQAttachedStorage> storage) = 0;
    // The kept storage, after the panel wrote its fields into it.
    virtual std::shared_ptr<ZQAttachedStorage> getAttachedStorage() = 0;
    // Whether a field or the picture changed since the storage was set.
    virtual bool edited() const = 0;
};

// Holds the footnote editor and fills it with the block editor background.
class ZQBlockEditorScrollView : public QFrame {
    Q_OBJECT
public:
    explicit ZQBlockEditorScrollView(QWidget* parent = nullptr);

    ZQAbstractEditor* ownerView() const { return m_ownerView; }
    void setOwnerView(ZQAbstractEditor* owner) { m_ownerView = owner; }
    // The editor it shows, filling it.
    void setDocumentView(QWidget* view);
    // The markup theme's background while the window shows the markup editor.
    QColor backgroundColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<ZQAbstractEditor> m_ownerView;
    QPointer<QWidget> m_documentView;
};

// One block editor: the footnote editor, or the frame of a link or image panel.
class ZQBlockEditorViewController : public QWidget {
    Q_OBJECT
public:
    enum class Kind { Footnote, Link, Image };

    // The footnote kind builds its editor at once, sized from the settings.
    ZQBlockEditorViewController(Kind kind, ZQAbstractEditor* ownerView);
    ~ZQBlockEditorViewController() override;

    Kind kind() const { return m_kind; }
    // "Footnote" or "Link"; the image controller has none.
    QString title() const;
    ZQAbstractEditor* ownerView() const { return m_ownerView; }
    // The footnote's editor; none for the panels.
    ZQEditor* blockeditor() const { return m_blockeditor; }
    ZQBlockEditorScrollView* blockeditorScrollView() const { return m_scrollView; }

    // The panel shown (link or image kind); it becomes a child of this view.
    ZQBlockEditorPanel* panel() const { return m_panel; }
    ZQLinkPanel* linkPanel() const;
    ZQImagePanel* imagePanel() const;
    void setPanel(ZQBlockEditorPanel* panel);

    // The block editor or the panel takes the keyboard.
    void gainFocus();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    Kind m_kind;
    QPointer<ZQAbstractEditor> m_ownerView;
    ZQBlockEditorScrollView* m_scrollView = nullptr; // children of this view
    ZQEditor* m_blockeditor = nullptr;
    ZQBlockEditorPanel* m_panel = nullptr;
};

class ZQBlockEditorContainer {
public:
    explicit ZQBlockEditorContainer(ZQAbstractEditor* ownerView);
    ~ZQBlockEditorContainer();
    ZQBlockEditorContainer(const ZQBlockEditorContainer&) = delete;
    ZQBlockEditorContainer& operator=(const ZQBlockEditorContainer&) = delete;

    ZQBlockEditorViewController* footnoteEditor() const { return m_footnoteEditor.get(); }
    ZQBlockEditorViewController* linkEditor() const { return m_linkEditor.get(); }
    ZQBlockEditorViewController* imageEditor() const { return m_imageEditor.get(); }

    // "ZQMacroFootnote", "ZQFilterLink" or "ZQMacroImage"; none for any other name.
    ZQBlockEditorViewController* viewControllerFor(const QString& macroName) const;
    // Renews the editors' style for the hosting editor's type.
    void resetStyleForMarkdown(ZQEditorType type);

private:
    std::unique_ptr<ZQBlockEditorViewController> m_footnoteEditor;
    std::unique_ptr<ZQBlockEditorViewController> m_linkEditor;
    std::unique_ptr<ZQBlockEditorViewController> m_imageEditor;
};
