/*
 * Shows one file in two stacked editors, markup and rich, that share a render and an undo manager.
 * The text lives in whichever editor m_richVisible names; the other may hold an older state, so
 * markup() is the way to read the page. Opening and toggling both load an editor through
 * showMarkup or showRich, and saving writes what markup() returns. The theme and settings come
 * from installServices.
 */
#include "app/editor/ZQEditorPage.h"

#include "app/editor/ZQAbstractEditor.h"
#include "app/editor/ZQEditorSettings.h"
#include "app/editor/ZQEditor.h"
#include "app/editor/ZQMDEditor.h"
#include "kit/foundation/ZSRegisteredDefaults.h"
#include "kit/model/ZSTextTheme.h"
#include "kit/render/ZQRender.h"
#include "kit/render/ZSTextThemeApply.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/UndoManager.h"
#include "platform/foundation/UserDefaults.h"

#include <QFile>
#include <QStackedLayout>
#include <QStringDecoder>

#include <utility>

ZQEditorPage::ZQEditorPage(QWidget* parent) : QWidget(parent), m_render(std::make_shared<ZQRender>())
{
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    auto undo = std::make_shared<plat::UndoManager>();
    // Both editors get the same render and undo manager, so undo steps from either view go into
    // one history.
    auto setUp = [&](ZQAbstractEditor* editor) {
        editor->setMarkupRender(m_render);
        editor->setUndoManager(undo);
        m_stack->addWidget(editor);
        return editor;
    };
    m_markupEditor = setUp(new ZQMDEditor(this));
    m_richEditor = setUp(new ZQEditor(this, ZQEditorType::Rich));
    m_markupEditor->setIsMarkdownEditorVisible(true);
    m_stack->setCurrentWidget(m_markupEditor);
}

ZQEditorPage::~ZQEditorPage() = default;

void ZQEditorPage::installServices(const QString& themeID)
{
    // Only the first call creates the shared settings; later calls just load a theme and reset the
    // line width.
    if (!ZSSettings::sharedSettings()) {
        ZSRegisteredDefaults::registerTable();
        ZSSettings::hookPlatformSettings(ZSSettings::create());
    }
    const auto settings = ZSSettings::sharedSettings();
    // The theme is the one asked for, else the stored one, else the built-in name below.
    const QString theme = themeID.isEmpty() ? settings->themeID() : themeID;
    ZSTextTheme::loadTheme(theme.isEmpty() ? QStringLiteral("light-twins") : theme, true);
    // The code fills and divider rules reach to the line width.
    settings->resetLineWidth();
}

bool ZQEditorPage::openFile(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = tr("The file %1 cannot be read: %2").arg(path, file.errorString());
        return false;
    }
    const QByteArray bytes = file.readAll();
    // Stateless makes a character cut off at the end of the file an error instead of input to be
    // continued: a file ending in the lone byte C3 is refused. The decoding itself runs when the
    // result is stored in the QString, so hasError() has to be asked after that.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString markup = decoder.decode(bytes);
    if (decoder.hasError()) {
        if (error)
            *error = tr("The file %1 is not UTF-8 text; it was left as it is.").arg(path);
        return false;
    }
    // The path is stored only once the text has decoded, so after a refused file saveFile still
    // writes to the file opened before.
    m_filePath = path;
    // The page opens in the view that shows.
    if (m_richVisible)
        showRich(markup);
    else
        showMarkup(markup);
    return true;
}

// Fills the rich editor but changes neither m_richVisible nor the stack; that is left to the
// caller. The caret goes to the start because a selection from the former text could lie beyond
// the end of a shorter one.
void ZQEditorPage::showRich(const QString& markup)
{
    plat::MutableAttributedString rich = m_render->renderMarkupToRich(plat::AttributedString(markup));
    // A page's runs are moved in, not copied and then freed.
    m_richEditor->textStorage()->setAttributedString(std::move(rich));
    m_richEditor->setSelectedRange(plat::Range(0, 0));
    if (const auto& theme = ZSTextTheme::sharedTheme())
        ZSTextThemeApply::applyThemeForRichEditor(*theme, *m_richEditor, *m_render);
    m_richEditor->followShownPage();
    // Its code blocks are coloured a moment later, as in a page window.
    m_richEditor->colourShownPage();
}

void ZQEditorPage::showMarkup(const QString& markup)
{
    plat::MutableAttributedString styled{plat::AttributedString(markup)};
    // Highlighting is done before the text enters the storage, so the editor receives text and
    // styling as one change.
    m_render->highlightMarkdown(styled);
    m_markupEditor->textStorage()->setAttributedString(styled);
    m_markupEditor->setSelectedRange(plat::Range(0, 0));
    if (const auto& theme = ZSTextTheme::sharedTheme())
        ZSTextThemeApply::applyThemeForMarkupEditor(*theme, *m_markupEditor, *m_render);
    m_markupEditor->followShownPage();
    // Its code blocks are coloured a moment later, as in a page window.
    m_markupEditor->colourShownPage();
}

QString ZQEditorPage::markup() const
{
    if (!m_richVisible)
        return m_markupEditor->textStorage()->string();
    // The render takes a mutable string, so it works on a copy and the page on show stays as it
    // is.
    plat::MutableAttributedString rich(*m_richEditor->textStorage());
    return m_render->renderRichToMarkupText(&rich);
}

bool ZQEditorPage::saveFile(QString* error)
{
    if (m_filePath.isEmpty()) {
        if (error)
            *error = tr("No file is open.");
        return false;
    }
    return plat::writeFileAtomically(m_filePath, markup().toUtf8(), error);
}

void ZQEditorPage::toggleRichView()
{
    if (m_richVisible) {
        // markup() reads m_richVisible, so the text must be fetched before the flag changes;
        // afterwards it would return the markup editor's older text.
        const QString text = markup();
        m_richVisible = false;
        showMarkup(text);
        m_stack->setCurrentWidget(m_markupEditor);
    } else {
        showRich(m_markupEditor->textStorage()->string());
        m_richVisible = true;
        m_stack->setCurrentWidget(m_richEditor);
    }
    m_markupEditor->setIsMarkdownEditorVisible(!m_richVisible);
    m_richEditor->setIsMarkdownEditorVisible(!m_richVisible);
    // This comes last because the focus goes to the editor that the flag now names.
    focusEditor();
}

ZQAbstractEditor& ZQEditorPage::visibleEditor() const
{
    return m_richVisible ? *m_richEditor : *m_markupEditor;
}

void ZQEditorPage::zoomBy(qreal step)
{
    const auto settings = editorSharedSettings();
    // Missing settings or a factor that is not positive count as 1.0, so a step of 0.25 then leads
    // to 1.25.
    const qreal current = settings && settings->scaleFactor() > 0 ? settings->scaleFactor() : 1.0;
    zoomTo(current + step);
}

void ZQEditorPage::zoomTo(qreal factor)
{
    const auto settings = editorSharedSettings();
    // The old factor is read once, before the loop, so that both editors scale from the same value
    // even if the first call changes the setting. The hidden editor is scaled too and matches
    // after a toggle.
    const qreal current = settings && settings->scaleFactor() > 0 ? settings->scaleFactor() : 1.0;
    for (ZQAbstractEditor* editor : {m_markupEditor, m_richEditor})
        editor->setScaleFactor(factor, current);
}

void ZQEditorPage::focusEditor()
{
    visibleEditor().setFocus(Qt::OtherFocusReason);
}

