/*
 * Runs a rich and a markup editor over one document and keeps the document in the form the shown
 * editor works on. setDocument passes a new page to forceSetDocument, which converts it where
 * needed and gives both storages to the editors through setEditorContent; switchEditorMode
 * converts it again when the user changes editor. The flag set in showEditor decides which form is
 * converted, coloured and exported. Construction builds the widgets, and windowDidLoad then picks
 * the starting editor. Edits in either editor mark the document changed and start a new word
 * count.
 */
#include "app/shell/ZQCommonWindowController.h"

#include "app/editor/ZQStyleContextPopover.h"
#include "app/editor/ZQRichScrollView.h"
#include "app/shell/ZQAppFlags.h"
#include "app/shell/ZQButtons.h"
#include "app/shell/ZQExportPopover.h"
#include "app/shell/ZQExportService.h"
#include "app/shell/ZQHelpViews.h"
#include "app/shell/ZQStatusViews.h"
#include "app/shell/ZQUsagePing.h"
#include "kit/foundation/ZQError.h"
#include "kit/model/ZQRenderContext.h"
#include "kit/model/ZSTextTheme.h"
#include "kit/render/ZQMarkupHelper.h"
#include "kit/render/ZQRender.h"
#include "kit/render/ZSTextThemeApply.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/panels/Panels.h"
#include "platform/ui/TextViewWidget.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>
#include <cmath>

ZQCommonWindowController::ZQCommonWindowController(bool isEditorWindow, const ZQEditorFactory& editorFactory,
                                                   QWidget* parent)
    : QWidget(parent), m_isEditorWindow(isEditorWindow)
{
    // The order matters: the export service is given the renderer, and buildEditorArea comes last
    // because it hands the renderer to both editors, connects to the export service and registers
    // observers on the settings.
    m_settings = ZQSetting::shared();
    m_textTheme = ZSTextTheme::sharedTheme();
    m_markupHelper = std::make_shared<ZQMarkupHelper>();
    m_markupRender = std::make_shared<ZQRender>();
    m_exportService = std::make_shared<ZQExportService>(m_markupRender);
    // Closing only hides the window; the owner of the object decides when it is destroyed.
    setAttribute(Qt::WA_DeleteOnClose, false);
    buildEditorArea(editorFactory);
}

ZQCommonWindowController::~ZQCommonWindowController()
{
    // Counts still running must not reach the label after it is gone.
    m_wordCountObserver->detach();
    cleanWordCounts();
    // The callbacks registered in buildEditorArea capture this, so they have to be withdrawn
    // before the window's members go.
    plat::NotificationCenter::defaultCenter().removeObserver(m_helpLabelObserver);
    if (m_settings) {
        m_settings->removeObserver(m_lineWidthObserver);
        m_settings->removeObserver(m_markdownLineWidthObserver);
        m_settings->removeObserver(m_markupTypeObserver);
    }
}

// Export

plat::AttributedString ZQCommonWindowController::getMarkdown()
{
    const auto& storage = visibleEditor().textView().textStorage();
    if (m_isMarkdownEditorVisible)
        return plat::AttributedString(*storage);
    // The renderer takes a mutable string, so it works on a copy and the page in the editor stays
    // as it is.
    plat::MutableAttributedString rich(*storage);
    return m_markupRender->renderRichToMarkdown(&rich);
}

QString ZQCommonWindowController::getTitle()
{
    return m_markupHelper->getCanonicalTitle(plat::AttributedString(*visibleEditor().textView().textStorage()),
                                             m_isMarkdownEditorVisible ? ZQEditorType::Markup : ZQEditorType::Rich);
}

// The exports that follow take their text from getMarkdown(), so they contain edits not saved yet,
// and a page in the rich editor is converted anew for each export.
void ZQCommonWindowController::saveMarkdown()
{
    m_exportService->saveMarkdown(getMarkdown(), getTitle(), window(), true);
}

void ZQCommonWindowController::saveHTML()
{
    m_exportService->saveHTML(getMarkdown(), getTitle(), window(), true);
}

void ZQCommonWindowController::savePDF()
{
    m_exportService->savePDF(getMarkdown(), getTitle(), window(), true);
}

void ZQCommonWindowController::prepareSlowExport()
{
    m_exportService->prepareWebExport();
}

void ZQCommonWindowController::saveRTF()
{
    m_exportService->saveRTF(getMarkdown(), getTitle(), window(), true);
}

void ZQCommonWindowController::sendSafari()
{
    m_exportService->sendSafari(getMarkdown(), getTitle());
}

void ZQCommonWindowController::sendPreview()
{
    m_exportService->sendPreview(getMarkdown());
}

void ZQCommonWindowController::sendEmail()
{
    m_exportService->sendEmail(getMarkdown());
}

void ZQCommonWindowController::sendTextEditor()
{
    m_exportService->sendTextEditor(getMarkdown(), getTitle());
}

void ZQCommonWindowController::menuForRender(quint64 tag)
{
    visibleEditor().menuShortcutForAction(tag);
}

void ZQCommonWindowController::helpPanelLabelClick(qint64 tag)
{
    // Every window hears the click; only the one the user works in acts.
    if (tag <= 0 || !window()->isActiveWindow())
        return;
    // The check above also protects this cast: a tag of -1 would become 18446744073709551615. A
    // notification whose tag is not a number arrives as 0 and is dropped there too.
    menuForRender(quint64(tag));
}

void ZQCommonWindowController::buildEditorArea(const ZQEditorFactory& editorFactory)
{
    m_mainPanel = new ZQMainPanel(this);
    m_mainPanel->setObjectName(QStringLiteral("editorPanel"));
    // The editors and their bars at the left, the help pane at the right.
    auto* panelRow = new QHBoxLayout(m_mainPanel);
    panelRow->setContentsMargins(0, 0, 0, 0);
    panelRow->setSpacing(0);
    auto* editorMainView = new QWidget(m_mainPanel);
    editorMainView->setObjectName(QStringLiteral("editorMainView"));
    // The stretch of 1 gives spare width to the editors, while the help pane, added without
    // stretch, keeps to its own size.
    panelRow->addWidget(editorMainView, 1);
    buildHelpPanel(m_mainPanel);
    panelRow->addWidget(m_rightPanel);
    auto* column = new QVBoxLayout(editorMainView);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_messageBarView = new ZQMessageBarView(m_mainPanel);
    m_messageBarView->hide();
    column->addWidget(m_messageBarView);

    m_editorStack = new QStackedWidget(m_mainPanel);
    const ZQEditorFactory factory = editorFactory;
    m_editor = factory(ZQEditorType::Rich, m_editorStack);
    m_markupEditor = factory(ZQEditorType::Markup, m_editorStack);
    m_editorStack->addWidget(m_editor->widget());
    m_editorStack->addWidget(m_markupEditor->widget());
    m_editor->setTextEditedHandler([this] { documentEdited(); });
    m_markupEditor->setTextEditedHandler([this] { documentEdited(); });
    m_editor->setMarkupRender(m_markupRender);
    m_markupEditor->setMarkupRender(m_markupRender);
    m_stylePopoverController = std::make_unique<ZQStyleContextPopover>();
    // The document is looked up when the selection changes, so one handler serves whichever page
    // is bound and does nothing when there is none. forceSetDocument reads the stored range back
    // to restore the caret.
    auto recordSelection = [this](plat::Range range) {
        if (m_document)
            m_document->setSelectionRange(range);
    };
    m_editor->setWindowServices(m_isEditorWindow, m_stylePopoverController.get(), recordSelection);
    m_markupEditor->setWindowServices(m_isEditorWindow, m_stylePopoverController.get(), recordSelection);
    m_helpLabelObserver = plat::NotificationCenter::defaultCenter().addObserver(
        ZQStyleContextPopover::clickedNotification(), nullptr, [this](const plat::Notification& note) {
            const auto tag = note.userInfo.find(QStringLiteral("tag"));
            if (tag != note.userInfo.end())
                helpPanelLabelClick(tag->second.toInteger());
        });
    // The toolbar lies over the editors' bottom edge, where the editors keep no text.
    auto* editorArea = new QGridLayout;
    editorArea->setContentsMargins(0, 0, 0, 0);
    editorArea->addWidget(m_editorStack, 0, 0);
    column->addLayout(editorArea, 1);
    // Each editor keeps its text in a centred column of the line width.
    m_scrollView = std::make_shared<ZQRichScrollView>(qobject_cast<plat::TextViewWidget*>(m_editor->widget()), false);
    // Both scroll views expect the factory's editors to be plat::TextViewWidget objects; for a
    // widget of another class the cast gives null.
    m_markupScrollView =
        std::make_shared<ZQRichScrollView>(qobject_cast<plat::TextViewWidget*>(m_markupEditor->widget()), true);
    if (m_settings) {
        // Each line width concerns one editor only, so a change lays out just that editor's column
        // again.
        m_lineWidthObserver = m_settings->addObserver(QStringLiteral("editorRichLineWidth"),
                                                      [this](const QString&) { m_scrollView->viewFrameChanged(); });
        m_markdownLineWidthObserver = m_settings->addObserver(
            QStringLiteral("editorMarkdownLineWidth"), [this](const QString&) { m_markupScrollView->viewFrameChanged(); });
        m_markupTypeObserver =
            m_settings->addObserver(QStringLiteral("markupType"), [this](const QString&) { markupTypeChanged(); });
    }

    auto* bar = new QWidget(m_mainPanel);
    bar->setObjectName(QStringLiteral("toolbarView"));
    auto* row = new QHBoxLayout(bar);
    // Clear of the editor's scroll bar, which runs under the bar's right end.
    row->setContentsMargins(8, 2, 8 + bar->style()->pixelMetric(QStyle::PM_ScrollBarExtent), 2);
    m_addBtn = new ZQHoverButton(bar);
    m_addBtn->setText(QStringLiteral("+"));
    m_addBtn->setToolTip(QStringLiteral("New Page"));
    m_removeBtn = new ZQHoverButton(bar);
    m_removeBtn->setText(QStringLiteral("\u2212"));
    m_markupBtn = new ZQHoverButton(bar);
    m_markupBtn->setText(QStringLiteral("M\u2193"));
    m_markupBtn->setToolTip(QStringLiteral("Switch between the rich and the markup editor"));
    m_exportBtn = new ZQHoverButton(bar);
    m_exportBtn->setText(QStringLiteral("\u2197"));
    m_exportBtn->setToolTip(QStringLiteral("Export"));
    m_exportPopover = std::make_unique<ZQExportPopover>();
    connect(m_exportBtn, &QAbstractButton::clicked, this,
            [this] { m_exportPopover->showPopover(QRectF(m_exportBtn->rect()), m_exportBtn); });
    connect(m_exportService.get(), &ZQExportService::busyChanged, this, [this](bool busy) { setExportBusy(busy); });
    connect(m_markupBtn, &QAbstractButton::clicked, this, [this] { switchEditorMode(); });
    m_indicatorLabel = new ZQIndicatorLabel(bar);
    // The callback holds the label itself and not the window, which is why the destructor detaches
    // the observer first. Both editors share it, so the label shows the count reported last.
    m_wordCountObserver = std::make_shared<ZQWordCountObserver>(
        [label = m_indicatorLabel](qint64 words, qint64 characters) { label->setWordCount(words, characters); });
    m_editor->setWordCountObserver(m_wordCountObserver);
    m_markupEditor->setWordCountObserver(m_wordCountObserver);
    row->addWidget(m_addBtn);
    row->addWidget(m_removeBtn);
    row->addWidget(m_markupBtn);
    row->addWidget(m_exportBtn);
    row->addStretch(1);
    row->addWidget(m_indicatorLabel);
    bar->setFixedHeight(33);
    // The bar goes into the same grid cell as the editor stack. Being added later, it lies above
    // the editors, and the bottom alignment keeps it at its fixed height instead of filling the
    // cell.
    editorArea->addWidget(bar, 0, 0, Qt::AlignBottom);
}

void ZQCommonWindowController::windowDidLoad()
{
    // A stand-alone window always starts in the markup editor; the library
    // window in the mode it had last.
    bool markdown = m_isEditorWindow;
    // Any stored value other than "markdown", and also none at all, starts the rich editor.
    // switchEditorMode writes the value.
    if (!m_isEditorWindow)
        markdown = plat::UserDefaults::standardUserDefaults()->stringForKey(editorModeKey()) == QLatin1String("markdown");
    // The editor is chosen first because applyThemeColors picks its colours by the flag that
    // showEditor sets. The button and the label are then brought in line with the same choice.
    showEditor(markdown);
    applyThemeColors();
    m_markupBtn->setToggled(markdown);
    m_indicatorLabel->setEditorType(markdown ? QStringLiteral("Markdown") : QStringLiteral("Rich"));
    ensureHelpPanel(true);
    appStartMessage();
}

void ZQCommonWindowController::appStartMessage()
{
    ZQUsagePing::send();
}

// Changes only the view and the flag, not the text. The caller has to see to it that the storage
// of the editor now shown holds the page, as switchEditorMode does before the call and
// forceSetDocument after it.
void ZQCommonWindowController::showEditor(bool markdown)
{
    m_isMarkdownEditorVisible = markdown;
    m_editor->setMarkdownEditorVisible(markdown);
    m_markupEditor->setMarkdownEditorVisible(markdown);
    m_editorStack->setCurrentWidget(markdown ? m_markupEditor->widget() : m_editor->widget());
}

// The shown markup editor rewrites its page in the new dialect; the page is
// saved, and read back, as that dialect from now on.
void ZQCommonWindowController::markupTypeChanged()
{
    if (!m_isMarkdownEditorVisible || !m_document || !m_settings)
        return;
    const qint64 type = m_document->storageType();
    // The storage type tells which form the page is in: 0 is Markdown, 1 is QuorvelMarkup and 2 is
    // rich text. Only the two markup types follow the setting; a rich page and the value -1 are
    // left alone.
    if (type == 0 || type == 1)
        m_document->setStorageType(m_settings->markupType() == ZQMarkupType::QuorvelMarkup ? 1 : 0);
}

// Builds two palettes: the editors take the theme's background and text colours, and the rest of
// the window gets a dark or light set chosen to go with that background. The result depends on the
// editor shown, so it has to run again after each switch. If the theme lacks either colour, the
// palettes stay as they were.
void ZQCommonWindowController::applyThemeColors()
{
    // The popover's appearance follows the theme and the editor shown.
    if (m_exportPopover)
        m_exportPopover->popoverStyleUpdatedRequired();
    if (!m_textTheme)
        return;
    const plat::ColorPtr background =
        m_isMarkdownEditorVisible ? m_textTheme->mdEditorBackgroundColor() : m_textTheme->editorEditorBackgroundColor();
    const plat::ColorPtr text = m_isMarkdownEditorVisible ? m_textTheme->mkTextColor() : m_textTheme->richTextColor();
    if (!background || !text)
        return;
    const QColor base = background->toQColor();
    QPalette editorPalette = m_editorStack->palette();
    editorPalette.setColor(QPalette::Window, base);
    editorPalette.setColor(QPalette::Base, base);
    editorPalette.setColor(QPalette::Text, text->toQColor());

    // A background of (40, 40, 40) has a lightness of about 0.16 and gets the dark set; white has
    // 1.0 and gets the light one.
    const bool dark = base.lightnessF() < 0.5;
    QPalette chrome = dark ? QPalette(QColor(43, 45, 50)) : QPalette(QColor(240, 240, 240));
    if (dark) {
        chrome.setColor(QPalette::Base, QColor(33, 35, 39));
        chrome.setColor(QPalette::Text, QColor(220, 222, 226));
        chrome.setColor(QPalette::WindowText, QColor(200, 202, 206));
        chrome.setColor(QPalette::ButtonText, QColor(200, 202, 206));
    }
    chrome.setColor(QPalette::Highlight, QColor(33, 120, 200));
    // A window's palette spreads to its children, so the editors are given the theme's colours
    // explicitly, on the stack and on each of its pages.
    setPalette(chrome);
    m_editorStack->setPalette(editorPalette);
    for (int index = 0; index < m_editorStack->count(); ++index)
        m_editorStack->widget(index)->setPalette(editorPalette);
}

void ZQCommonWindowController::setEditorsEditable(bool editable)
{
    m_editor->setEditable(editable);
    m_markupEditor->setEditable(editable);
}

// Both editors report their text edits here. The count is renewed even when no document is bound.
void ZQCommonWindowController::documentEdited()
{
    if (m_document)
        m_document->updateChangeCount(plat::Document::ChangeType::Done);
    doWordCount();
}

void ZQCommonWindowController::doWordCount()
{
    // The tags page is generated, not written: the label shows no counts there.
    if (ZQAppFlags::inTags)
        return;
    visibleEditor().countWords();
}

void ZQCommonWindowController::cleanWordCounts()
{
    m_editor->cleanWordCounts();
    m_markupEditor->cleanWordCounts();
}

// Nothing is asked or saved here, and the document stays bound to the hidden window.
void ZQCommonWindowController::closeEvent(QCloseEvent* event)
{
    event->accept();
}

// Binding

void ZQCommonWindowController::setDocument(const ZQDocumentPtr& document)
{
    // The previous page is kept for the comparison below: binding the same document again returns
    // early, so it is not converted a second time and the caret stays put. A null document only
    // clears the binding.
    const ZQDocumentPtr previous = m_document;
    m_document = document;
    if (!document || document == previous)
        return;
    document->setAutosavingDelay(AutosaveDelaySeconds);
    forceSetDocument(document);
}

void ZQCommonWindowController::highlightCodeBlocks(const std::shared_ptr<plat::TextStorage>& storage,
                                                   ZQEditorType type, const ZQDocumentPtr& document)
{
    // The callback keeps a weak reference, so highlighting neither prolongs the life of a document
    // nor touches one that is gone. The document counts as changed only when the run reports at
    // least one range.
    std::weak_ptr<ZQDocument> weak = document;
    m_markupRender->highlighCodeBlock(storage, type,
                                      [weak](const std::optional<ZQErrorValue>&, const std::optional<QStringList>& ranges) {
                                          if (const ZQDocumentPtr doc = weak.lock(); doc && ranges && !ranges->isEmpty())
                                              doc->updateChangeCount(plat::Document::ChangeType::Done);
                                      });
}

// Brings the page into the form the shown editor needs and sets the storage type to match. A rich
// page is used as it is or turned into markup; an external Markdown file has its own rules on
// editor and dialect; other markup pages are shown, converted to the other dialect or rendered to
// rich text. Afterwards the storage type names the text that the shown editor edits. A document of
// type -1 is not loaded at all.
void ZQCommonWindowController::forceSetDocument(const ZQDocumentPtr& doc)
{
    if (!doc || doc->storageType() == -1)
        return;
    const qint64 markupStorageType = m_settings && m_settings->markupType() == ZQMarkupType::QuorvelMarkup ? 1 : 0;
    try {
        // One renderer serves this window's editors and exports, so it is pointed at this
        // document's context before any conversion below.
        m_markupRender->setRenderContext(doc->renderContext());
        const qint64 type = doc->storageType();
        if (type == 2) {
            if (!m_isMarkdownEditorVisible) {
                // Nothing was converted, so the stored selection still fits, and the stored theme
                // lets setEditorContent restyle the page only if the theme has changed since.
                setEditorContent(doc, doc->selectionRange(), doc->themeId(), doc->themeVersion());
            } else {
                plat::MutableAttributedString rich(*doc->richTextStorage());
                doc->markupTextStorage()->setAttributedString(m_markupRender->renderRichToMarkdown(&rich));
                highlightCodeBlocks(doc->markupTextStorage(), ZQEditorType::Markup, doc);
                doc->setStorageType(markupStorageType);
                // Offsets in rich text do not carry over to markup: a bold "a" is one character
                // there but five as "**a**". The selection is therefore dropped, and the empty
                // theme name skips the restyling of text that was rendered just now.
                setEditorContent(doc, plat::Range::notFound(), QString(), 0);
            }
        } else if (type == 0 && !doc->isLibraryDocument()) {
            // An external file opens in the markup editor unless the user chose otherwise.
            if (m_settings && m_settings->needConfirmRichModeForExternalMD() && !m_isMarkdownEditorVisible) {
                // This comes before the test of m_isMarkdownEditorVisible further down, so the
                // file then takes the markup path. Editor, button and label change together.
                showEditor(true);
                m_markupBtn->setToggled(true);
                m_indicatorLabel->setEditorType(QStringLiteral("Markdown"));
            }
            // An external file of type 0 is Markdown, and the markup editor writes the dialect of
            // the setting, so the setting itself is changed, both in the shared object and in the
            // stored defaults. This applies to the whole program, not just to this page.
            if (m_settings && m_settings->markupType() == ZQMarkupType::QuorvelMarkup) {
                m_settings->setMarkupType(ZQMarkupType::Markdown);
                plat::UserDefaults::standardUserDefaults()->setObject(plat::Value(QStringLiteral("Markdown")), QStringLiteral("markupType"));
            }
            if (m_isMarkdownEditorVisible) {
                // The literal 0 is needed here: markupStorageType was worked out before the
                // setting was changed above and may still be 1.
                doc->setStorageType(0);
                setEditorContent(doc, plat::Range::notFound(), QString(), 0);
            } else {
                doc->setStorageType(2);
                // The attached storages are removed before the markup is rendered, not after; the
                // two other places that render markup to rich text keep the same order.
                doc->renderContext()->removeAllAttachedStorage();
                doc->richTextStorage()->setAttributedString(
                    m_markupRender->renderMarkupToRich(plat::AttributedString(*doc->markupTextStorage())));
                highlightCodeBlocks(doc->richTextStorage(), ZQEditorType::Rich, doc);
                setEditorContent(doc, plat::Range::notFound(), QString(), 0);
            }
        } else if (type == 0 || type == 1) {
            const ZQMarkupType pageDialect = type == 1 ? ZQMarkupType::QuorvelMarkup : ZQMarkupType::Markdown;
            // Without settings the shown dialect counts as Markdown, so only a page of type 1 is
            // then converted.
            const ZQMarkupType shownDialect = m_settings ? m_settings->markupType() : ZQMarkupType::Markdown;
            if (m_isMarkdownEditorVisible && pageDialect != shownDialect) {
                // The markup editor writes one dialect: the page is shown, and saved, in it.
                const qsizetype oldLength = doc->markupTextStorage()->length();
                plat::MutableAttributedString converted =
                    m_markupRender->convertMarkup(pageDialect, shownDialect, plat::AttributedString(*doc->markupTextStorage()));
                // A changed length shows that offsets have moved: going from 120 to 124 characters
                // drops the stored selection, while 120 to 120 keeps it.
                if (converted.length() != oldLength)
                    doc->setSelectionRange(plat::Range::notFound());
                doc->markupTextStorage()->setAttributedString(converted);
                doc->setStorageType(markupStorageType);
                setEditorContent(doc, doc->selectionRange(), QString(), 0);
            } else if (m_isMarkdownEditorVisible) {
                // The page is already in the shown dialect, so its text, type and selection stay,
                // and only an outdated theme leads to restyling.
                setEditorContent(doc, doc->selectionRange(), doc->themeId(), doc->themeVersion());
            } else {
                doc->renderContext()->removeAllAttachedStorage();
                doc->richTextStorage()->setAttributedString(
                    m_markupRender->renderMarkupToRich(plat::AttributedString(*doc->markupTextStorage())));
                highlightCodeBlocks(doc->richTextStorage(), ZQEditorType::Rich, doc);
                doc->setStorageType(2);
                setEditorContent(doc, plat::Range::notFound(), QString(), 0);
            }
        }
    } catch (const std::exception&) {
        // An exception from rendering or conversion ends here as one fixed message and does not
        // reach the caller of setDocument.
        ZQError::presentError(ZQError::errorFromMessage(openFailedMessage()));
    }
}

// Puts both storages of a document into the editors, then sets the caret, styling and word count
// for the shown one. A selection of notFound means the start of the text, and an empty theme name
// means that the text needs no restyling.
void ZQCommonWindowController::setEditorContent(const ZQDocumentPtr& doc, plat::Range selection, const QString& theme,
                                                double themeVersion)
{
    m_editor->replaceTextStorage(doc->richTextStorage());
    m_markupEditor->replaceTextStorage(doc->markupTextStorage());
    ZQEditorFace& shown = visibleEditor();
    ZQEditorFace& hidden = m_isMarkdownEditorVisible ? *m_editor : *m_markupEditor;
    const plat::Range range = selection.isNotFound() ? plat::Range(0, 0) : selection;
    try {
        shown.textView().setSelectedRange(range);
    } catch (const plat::RangeError&) {
        // A stored selection the text cannot hold is dropped.
    }
    // The hidden editor has received a new text as well; position 0 with length 0 fits any text,
    // even an empty one.
    hidden.textView().setSelectedRange(plat::Range(0, 0));
    // The page is restyled when the theme's name differs or its version is not the same. Versions
    // are floating-point numbers, so they are compared with a tolerance: 1.0 against 1.1 restyles,
    // 1.0 against 1.00000001 does not.
    if (!theme.isEmpty() && m_textTheme
        && (theme != m_textTheme->themeID() || std::abs(themeVersion - m_textTheme->themeVersion()) >= 1.1920928955078125e-7)) {
        if (m_isMarkdownEditorVisible)
            ZSTextThemeApply::applyThemeForMarkupEditor(*m_textTheme, shown.textView(), *m_markupRender);
        else
            ZSTextThemeApply::applyThemeForRichEditor(*m_textTheme, shown.textView(), *m_markupRender);
    }
    // The page is as the engine made it, converted, styled or saved after
    // repairs: the first key repairs only around itself.
    m_markupRender->followPage(shown.textView().textStorage(),
                               m_isMarkdownEditorVisible ? ZQEditorType::Markup : ZQEditorType::Rich,
                               doc->markupRender().get());
    shown.widget()->update();
    doWordCount();
}

// Switching editors

void ZQCommonWindowController::closeBlockEditors()
{
    m_editor->closeBlockEditor();
    m_markupEditor->closeBlockEditor();
}

// Converts the page from the shown editor's storage into the other one, then shows that editor.
// Both directions go through the same steps: close an open block editor, note whether the caret is
// at the end, convert, rebind the storage, set its type, switch the view and place the caret.
// Without a document only the view changes.
void ZQCommonWindowController::switchEditorMode()
{
    const ZQDocumentPtr doc = m_document;
    const qint64 markupStorageType = m_settings && m_settings->markupType() == ZQMarkupType::QuorvelMarkup ? 1 : 0;
    if (m_isMarkdownEditorVisible) {
        // The question comes before anything is altered, so a cancelled switch leaves text, button
        // and storage type untouched. It concerns only documents with the Markdown file type.
        if (m_settings && m_settings->needConfirmRichModeForExternalMD() && doc
            && doc->fileType() == ZQDocument::markdownType()) {
            plat::AlertRequest alert;
            alert.buttons = {QStringLiteral("Rich Mode"), QStringLiteral("Cancel")};
            alert.messageText = richModeWarning();
            alert.informativeText = richModeInformative();
            alert.style = plat::AlertRequest::Style::Warning;
            alert.iconName = QStringLiteral("quorvel.png");
            alert.showsSuppressionButton = true;
            bool suppressed = false;
            // The result is the index of the button pressed: 0 is "Rich Mode", and any other
            // answer cancels. A ticked box is remembered only when the user goes ahead.
            if (plat::Panels::current()->runAlert(alert, &suppressed) != 0)
                return;
            // A ticked box turns the setting off. That ends this question and also stops
            // forceSetDocument from moving external files to the markup editor.
            m_settings->setNeedConfirmRichModeForExternalMD(!suppressed);
            plat::UserDefaults::standardUserDefaults()->setBool(!suppressed, QStringLiteral("needConfirmRichModeForExternalMD"));
        }
        // A block editor left open over the hidden editor would edit text that is no longer the page's.
        m_markupEditor->closeBlockEditor();
        const qsizetype oldLength = m_markupEditor->textView().string().size();
        const plat::Range oldSelection = m_markupEditor->textView().selectedRange();
        // Positions cannot be carried across a conversion, so only "at the end" is remembered. In
        // a text of 120, a caret at 120 or a selection of 20 from 100 counts as the end; a caret
        // at 50 goes to the start. This must be read before the text is replaced.
        const bool caretAtEnd = oldSelection.location + oldSelection.length >= oldLength;
        m_markupBtn->setToggled(false);
        if (doc) {
            doc->renderContext()->removeAllAttachedStorage();
            doc->richTextStorage()->setAttributedString(
                m_markupRender->renderMarkupToRich(plat::AttributedString(*doc->markupTextStorage())));
            highlightCodeBlocks(doc->richTextStorage(), ZQEditorType::Rich, doc);
            m_editor->replaceTextStorage(doc->richTextStorage());
            // A switch does not go through setEditorContent, so the renderer is told here which
            // storage it follows from now on.
            m_markupRender->followPage(doc->richTextStorage(), ZQEditorType::Rich);
            doc->setStorageType(2);
        }
        showEditor(false);
        ZSAbstractTextView& view = m_editor->textView();
        // The end is taken from the new text, whose length usually differs from the old one.
        view.setSelectedRange(caretAtEnd ? plat::Range(view.string().size(), 0) : plat::Range(0, 0));
        m_editor->widget()->setFocus();
        if (!ZQAppFlags::readOnly)
            m_indicatorLabel->setEditorType(QStringLiteral("Rich"));
    } else {
        m_editor->closeBlockEditor();
        const qsizetype oldLength = m_editor->textView().string().size();
        const plat::Range oldSelection = m_editor->textView().selectedRange();
        const bool caretAtEnd = oldSelection.location + oldSelection.length >= oldLength;
        m_markupBtn->setToggled(true);
        if (doc) {
            // The conversion runs on a copy, so the rich storage keeps its content while the
            // markup storage is filled.
            plat::MutableAttributedString rich(*doc->richTextStorage());
            doc->markupTextStorage()->setAttributedString(m_markupRender->renderRichToMarkdown(&rich));
            highlightCodeBlocks(doc->markupTextStorage(), ZQEditorType::Markup, doc);
            m_markupEditor->replaceTextStorage(doc->markupTextStorage());
            m_markupRender->followPage(doc->markupTextStorage(), ZQEditorType::Markup);
            // From here on the page counts as markup, 1 or 0 according to the dialect set when the
            // switch began.
            doc->setStorageType(markupStorageType);
        }
        showEditor(true);
        ZSAbstractTextView& view = m_markupEditor->textView();
        view.setSelectedRange(caretAtEnd ? plat::Range(view.string().size(), 0) : plat::Range(0, 0));
        m_markupEditor->widget()->setFocus();
        if (!ZQAppFlags::readOnly)
            m_indicatorLabel->setEditorType(QStringLiteral("Markdown"));
    }
    // This has to follow showEditor, since the colours are picked by the editor now visible.
    applyThemeColors();
    doWordCount();
    // Only the library window remembers its mode; a stand-alone window starts in the markup editor
    // anyway and must not overwrite the stored choice.
    if (!m_isEditorWindow)
        plat::UserDefaults::standardUserDefaults()->setObject(
            plat::Value(m_isMarkdownEditorVisible ? QStringLiteral("markdown") : QStringLiteral("rich")), editorModeKey());
}

// Saves under the document's present location and file type and returns false after presenting the
// error. The handler writes into a local variable that is read straight after the call, so this
// relies on saveToURL calling it before it returns.
bool ZQCommonWindowController::saveDocumentInPlace(const ZQDocumentPtr& doc)
{
    std::optional<ZQErrorValue> failure;
    doc->saveToURL(doc->fileURL(), doc->fileType(), ZQDocument::SaveOperation::Save,
                   [&failure](const std::optional<ZQErrorValue>& error) { failure = error; });
    if (failure) {
        ZQError::presentError(*failure);
        return false;
    }
    return true;
}
