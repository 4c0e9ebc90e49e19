/*
 * Builds the three small editors that a page editor shows for its macros, and picks one by macro
 * name. The container makes one frame per kind: the footnote frame builds its own text editor
 * straight away, while the link and image frames stay empty until setPanel gives them a panel.
 * Focus and size then pass from the frame down to whatever it holds. Frames keep their editor and
 * panel as plain pointers and leave the deletion of the widgets to Qt's parent and child tree.
 */
#include "app/editor/ZQBlockEditorContainer.h"

#include "app/editor/ZQEditor.h"
#include "app/editor/ZQEditorSettings.h"
#include "app/editor/ZQImagePanelView.h"
#include "app/editor/ZQLinkPanelView.h"
#include "kit/model/ZSSettings.h"
#include "kit/model/ZSTextTheme.h"
#include "kit/render/ZQRender.h"
#include "platform/text/Color.h"

#include <QPainter>
#include <QPalette>
#include <cmath>

namespace {

const QString FootnoteMacro = QStringLiteral("ZQMacroFootnote");
const QString LinkMacro = QStringLiteral("ZQFilterLink");
const QString ImageMacro = QStringLiteral("ZQMacroImage");

} // namespace

ZQBlockEditorScrollView::ZQBlockEditorScrollView(QWidget* parent) : QFrame(parent)
{
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(false);
}

void ZQBlockEditorScrollView::setDocumentView(QWidget* view)
{
    m_documentView = view;
    if (!view)
        return;
    view->setParent(this);
    view->setGeometry(rect());
}

QColor ZQBlockEditorScrollView::backgroundColor() const
{
    const auto& theme = ZSTextTheme::sharedTheme();
    if (!theme)
        return Qt::white;
    return themeColor(m_ownerView && m_ownerView->isMarkdownEditorVisible() ? theme->mdBlockEditorBackgroundColor()
                                                                             : theme->editorBlockEditorBackgroundColor(),
                      Qt::white);
}

void ZQBlockEditorScrollView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), backgroundColor());
    QPen pen(palette().color(QPalette::Highlight));
    pen.setWidthF(2.0);
    painter.setPen(pen);
    // The pen is 2 wide and centred on the line, so moving the rectangle in by 1 keeps the whole
    // border inside. At a width of 100 the sides run at 1 and 99 and cover 0 to 2 and 98 to 100.
    painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
}

void ZQBlockEditorScrollView::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    // The document view follows the scroll view's frame.
    if (m_documentView)
        m_documentView->setGeometry(rect());
}

ZQBlockEditorViewController::ZQBlockEditorViewController(Kind kind, ZQAbstractEditor* ownerView)
    : m_kind(kind), m_ownerView(ownerView)
{
    if (kind != Kind::Footnote)
        return;
    const auto& settings = editorSharedSettings();
    // Taken once: later line-width or line-height changes do not resize it.
    const double width = settings ? settings->editorRichLineWidth() - 64.0 - 10.0 : 300.0;
    // A line height of 17.6 gives 70.4 + 13 = 83.4, cut to 83. Without settings the frame is 300
    // by 100.
    const double height = settings ? std::trunc(settings->editorRichLineHeight() * 4.0 + 5.0 + 8.0) : 100.0;
    m_scrollView = new ZQBlockEditorScrollView(this);
    m_scrollView->setOwnerView(ownerView);
    // Made without a parent; setDocumentView below puts it under the scroll view, which then
    // deletes it.
    m_blockeditor = new ZQEditor(nullptr, ZQEditorType::Block);
    // With a markup render set, ZQEditor::render() uses this one and not the paste render.
    m_blockeditor->setMarkupRender(std::make_shared<ZQRender>());
    // Keeps Return from closing the editor, as ZQEditor::keyDown would do in single-line mode.
    m_blockeditor->setSingleLineMode(false);
    m_scrollView->setDocumentView(m_blockeditor);
    resize(int(width), int(height));
}

ZQBlockEditorViewController::~ZQBlockEditorViewController() = default;

QString ZQBlockEditorViewController::title() const
{
    switch (m_kind) {
    case Kind::Footnote: return QStringLiteral("Footnote");
    case Kind::Link: return QStringLiteral("Link");
    case Kind::Image: break;
    }
    return QString();
}

// Null for another kind, before a panel is set, or when the panel is of another class, so callers
// have to test it.
ZQLinkPanel* ZQBlockEditorViewController::linkPanel() const
{
    return m_kind == Kind::Link ? dynamic_cast<ZQLinkPanel*>(m_panel) : nullptr;
}

ZQImagePanel* ZQBlockEditorViewController::imagePanel() const
{
    return m_kind == Kind::Image ? dynamic_cast<ZQImagePanel*>(m_panel) : nullptr;
}

// Does nothing for the footnote kind. The frame keeps only a pointer to the panel; setting null
// forgets it without deleting or hiding its view.
void ZQBlockEditorViewController::setPanel(ZQBlockEditorPanel* panel)
{
    if (m_kind == Kind::Footnote)
        return;
    m_panel = panel;
    if (!panel)
        return;
    if (m_kind == Kind::Link)
        panel->setOwnerView(m_ownerView);
    if (QWidget* view = panel->panelView()) {
        view->setParent(this);
        // The panel's own size decides the frame's, so the frame is resized first and the view
        // then laid over it. setParent hides a widget, hence the show() at the end.
        resize(view->size());
        view->setGeometry(rect());
        view->show();
    }
}

void ZQBlockEditorViewController::gainFocus()
{
    if (m_blockeditor)
        m_blockeditor->gainFocus();
    else if (m_panel)
        m_panel->gainFocus();
}

void ZQBlockEditorViewController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_scrollView)
        m_scrollView->setGeometry(rect());
    else if (m_panel && m_panel->panelView())
        m_panel->panelView()->setGeometry(rect());
}

ZQBlockEditorContainer::ZQBlockEditorContainer(ZQAbstractEditor* ownerView)
    : m_footnoteEditor(std::make_unique<ZQBlockEditorViewController>(ZQBlockEditorViewController::Kind::Footnote,
                                                                       ownerView)),
      m_linkEditor(
          std::make_unique<ZQBlockEditorViewController>(ZQBlockEditorViewController::Kind::Link, ownerView)),
      m_imageEditor(
          std::make_unique<ZQBlockEditorViewController>(ZQBlockEditorViewController::Kind::Image, ownerView))
{
    // The panels become children of their frames.
    m_linkEditor->setPanel(new ZQLinkPanelView);
    m_imageEditor->setPanel(new ZQImagePanelView);
}

ZQBlockEditorContainer::~ZQBlockEditorContainer() = default;

ZQBlockEditorViewController* ZQBlockEditorContainer::viewControllerFor(const QString& macroName) const
{
    if (macroName == FootnoteMacro)
        return m_footnoteEditor.get();
    if (macroName == LinkMacro)
        return m_linkEditor.get();
    if (macroName == ImageMacro)
        return m_imageEditor.get();
    return nullptr;
}

// Recolours the two panels and hands the hosting type's typing attributes to the footnote editor.
// Missing settings or a missing theme skip just their own step, so the earlier value stays.
void ZQBlockEditorContainer::resetStyleForMarkdown(ZQEditorType type)
{
    for (ZQBlockEditorViewController* controller : {m_imageEditor.get(), m_linkEditor.get()}) {
        if (ZQBlockEditorPanel* panel = controller->panel()) {
            panel->updateControlColor(type);
            if (QWidget* view = panel->panelView())
                view->update();
        }
    }
    if (ZQEditor* editor = m_footnoteEditor->blockeditor()) {
        if (const auto& settings = editorSharedSettings())
            editor->setTypingAttributes(settings->defaultTypingAttribute(type));
        if (const auto& theme = ZSTextTheme::sharedTheme())
            editor->setInsertionPointColor(themeColor(theme->editorCaretColor(), Qt::black));
        m_footnoteEditor->update();
    }
}
