#pragma once
// The block editor of a link: its address, title and, for a reference-style
// link, its reference label, edited live in the link payload of the storage
// the host hands it; buttons to open the address and to remove the link.

#include "app/editor/ZQBlockEditorContainer.h"
#include "app/editor/ZQBlockEditorHost.h"
#include "kit/model/ZQAttachedStorage.h"
#include "kit/model/ZQEditorTypes.h"

#include <QWidget>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class ZQLinkTintImageButton;
class ZQTextField;
class ZSSettings;
class ZSTextTheme;

class ZQLinkPanelView : public QWidget, public ZQLinkPanel {
    Q_OBJECT
public:
    explicit ZQLinkPanelView(QWidget* parent = nullptr);

    // Keeps the storage and shows its link; edits go into that link from now on.
    void setStorage(ZQAttachedStoragePtr storage) override;
    const ZQAttachedStoragePtr& storage() const { return m_storage; }

    // The page editor hosting the panel; not owned, it outlives the panel.
    ZQBlockEditorHost* ownerView() const { return m_ownerView; }
    void setOwnerView(ZQBlockEditorHost* owner) { m_ownerView = owner; }
    void setOwnerView(ZQAbstractEditor* owner) override;
    QWidget* panelView() override { return this; }

    // A field's text as typed goes into the payload (the address, title or
    // label field) and the hosting editor is told the page changed.
    void controlTextDidChange(const QLineEdit* sender);
    // The switch: enables the label field and sets the reference kind (a change too).
    void tickAsLinkRef();
    // Opens the trimmed address in the default browser; errors are presented.
    void openURL();
    void removeLink();
    void gainFocus() override;
    void updateControlColor(ZQEditorType type) override;

    ZQTextField* linkUrlField() const { return m_linkUrlField; }
    ZQTextField* linkTitleField() const { return m_linkTitleField; }
    ZQTextField* linkRefLabelField() const { return m_linkRefLabelField; }
    QCheckBox* linkRefBtn() const { return m_linkRefBtn; }
    QPushButton* isLinkRefLabel() const { return m_isLinkRefLabel; }
    ZQLinkTintImageButton* openBtn() const { return m_openBtn; }
    ZQLinkTintImageButton* removeLinkBtn() const { return m_removeLinkBtn; }
    QLabel* urlLabel() const { return m_urlLabel; }
    QLabel* titleLabel() const { return m_titleLabel; }
    QLabel* linkRefLabel() const { return m_linkRefLabel; }

private:
    ZQAttachedLinkObjectPtr link() const;

    std::shared_ptr<ZSSettings> m_settings;
    std::shared_ptr<ZSTextTheme> m_theme;
    ZQAttachedStoragePtr m_storage;
    ZQBlockEditorHost* m_ownerView = nullptr;

    ZQTextField* m_linkUrlField = nullptr;
    ZQTextField* m_linkTitleField = nullptr;
    ZQTextField* m_linkRefLabelField = nullptr;
    QCheckBox* m_linkRefBtn = nullptr;
    QPushButton* m_isLinkRefLabel = nullptr;
    ZQLinkTintImageButton* m_openBtn = nullptr;
    ZQLinkTintImageButton* m_removeLinkBtn = nullptr;
    QLabel* m_urlLabel = nullptr;
    QLabel* m_titleLabel = nullptr;
    QLabel* m_linkRefLabel = nullptr;
};
