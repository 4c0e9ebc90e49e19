// Copy and paste of the editors: their own archive types carrying the attached
// storages the selection names, HTML and RTF for other programs, and foreign
// HTML and pictures converted into the page's own constructs on the way in.

#include "app/editor/ZQAbstractEditor.h"

#include "app/editor/ZQEditor.h"
#include "app/editor/ZQMDEditor.h"
#include "app/editor/ZQPasteboardArchive.h"
#include "app/editor/ZQPastedImages.h"
#include "kit/model/ZQAttachedStorage.h"
#include "kit/model/ZQAttributeNames.h"
#include "kit/model/ZQRenderContext.h"
#include "kit/model/ZQStyles.h"
#include "kit/model/ZSSettings.h"
#include "kit/parsers/ZQHTMLMarkdownReader.h"
#include "kit/render/ZQRender.h"
#include "platform/foundation/UndoManager.h"
#include "platform/text/RtfWriter.h"

#include <QDebug>
#include <QMimeData>
#include <QPointer>
#include <QStringDecoder>
#include <exception>
#include <typeinfo>

namespace {

using Storages = ZQRenderContext::StorageTable;

const QString PlainType = QStringLiteral("text/plain");
// The rich text other programs offer and read on this desktop.
const QString HtmlType = QStringLiteral("text/html");
const QString RtfType = QStringLiteral("text/rtf");

// Strict UTF-8: bytes that are not text are refused, never half-decoded.
std::optional<QString> utf8Text(const QByteArray& bytes)
{
    // Stateless makes a sequence cut off at the end count as an error instead of being held back
    // for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion happens in this assignment, so hasError can only be asked after it.
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Browsers mark their HTML UTF-8; some programs write UTF-16 with a byte order mark.
std::optional<QString> htmlText(const QByteArray& bytes)
{
    // Only the byte order mark selects UTF-16. The decoder reads the byte order from that mark, so
    // one path serves both orders.
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder decoder(QStringDecoder::Utf16, QStringDecoder::Flag::Stateless);
        QString text = decoder(bytes);
        if (decoder.hasError())
            return std::nullopt;
        return text;
    }
    return utf8Text(bytes);
}

// Flattens the table into the list that initWithAttachedStorage takes. The entries are shared
// pointers, so the list names the same storages and copies none.
std::vector<ZQAttachedStoragePtr> storageList(const Storages& storages)
{
    std::vector<ZQAttachedStoragePtr> list;
    list.reserve(storages.size());
    for (const auto& storage : storages)
        list.push_back(storage);
    return list;
}

QString escapedHtml(const QString& text)
{
    // Escaping makes a reader show the tags as text instead of interpreting them, and the
    // preformatted block keeps the line breaks and spaces of the source.
    return QStringLiteral("<pre>") + text.toHtmlEscaped() + QStringLiteral("</pre>");
}

// Puts back the text a paste replaced (or the paste, for redo) and registers
// the reverse, so undo and redo alternate. Whole paragraphs are kept: the
// storage gives each edited paragraph the style of its first character.
void pasteUndoStep(QPointer<ZQAbstractEditor> editor, plat::Range range, const plat::AttributedString& replacement,
                   plat::Range selection)
{
    // The undo stack can outlive the editor; the guarded pointer turns such a step into nothing.
    if (!editor)
        return;
    plat::TextStorage& storage = *editor->textStorage();
    // A range that no longer fits the text belongs to a different state, so the step is skipped
    // rather than applied to the wrong characters.
    if (range.end() > storage.length())
        return;
    // Taken before the replacement, because this is what the opposite step has to put back.
    const plat::AttributedString replaced = storage.attributedSubstring(range);
    const plat::Range selectionBefore = editor->selectedRange();
    storage.beginEditing();
    storage.replaceCharacters(range, replacement);
    storage.endEditing();
    if (const auto& undo = editor->undoManager()) {
        // The reverse step must cover what was just put in, not what was there. If 5 characters
        // were pasted over 3 at 10, undo replaces 10 to 15 with the 3 and registers 10 to 13 for
        // redo.
        const plat::Range restored(range.location, replacement.length());
        // The cast gives the same target pointer as in pasteEdit, so both kinds of step are
        // registered under one target.
        undo->registerUndo(static_cast<plat::TextViewWidget*>(editor.data()),
                           [editor, restored, replaced, selectionBefore] {
                               pasteUndoStep(editor, restored, replaced, selectionBefore);
                           });
        undo->setActionName(QStringLiteral("Paste"));
    }
    // A selection that would reach past the text becomes a caret at its end.
    editor->setSelectedRange(selection.end() <= storage.length() ? selection : plat::Range(storage.length(), 0));
    editor->selectionDidChangeOutside();
    editor->didChangeText();
}

// Runs edit, which replaces range of the editor's text (or refuses, false);
// then the caret goes after what came in, one undo step puts range back and
// the editor hears of the change.
template <typename Edit>
bool pasteEdit(ZQAbstractEditor& editor, plat::Range range, const Edit& edit)
{
    // The old text, length and selection have to be read before edit runs, as they can't be
    // recovered afterwards.
    plat::TextStorage& storage = *editor.textStorage();
    const plat::Range selectionBefore = editor.selectedRange();
    const qsizetype lengthBefore = storage.length();
    const plat::AttributedString replaced = storage.attributedSubstring(range);
    // A refused edit registers no undo step and moves no caret, so edit must not have changed the
    // text when it returns false.
    if (!edit())
        return false;
    // The size of the new text follows from the change in total length, which holds only if edit
    // touches nothing outside range. Replacing 3 characters in a text that grows from 100 to 102
    // means 5 came in.
    const plat::Range inserted(range.location, range.length + storage.length() - lengthBefore);
    if (const auto& undo = editor.undoManager()) {
        QPointer<ZQAbstractEditor> self(&editor);
        undo->registerUndo(static_cast<plat::TextViewWidget*>(&editor), [self, inserted, replaced, selectionBefore] {
            pasteUndoStep(self, inserted, replaced, selectionBefore);
        });
        undo->setActionName(QStringLiteral("Paste"));
    }
    editor.setSelectedRange(plat::Range(inserted.end(), 0));
    editor.selectionDidChangeOutside();
    editor.didChangeText();
    return true;
}

// The page's engine: its render context holds the storages.
ZQRender& pageRender(const ZQAbstractEditor& editor)
{
    // Without a page engine the paste engine stands in, and the two are then one object. A context
    // set on the paste engine is in that case the page's context too. One of the two must exist.
    return editor.markupRender() ? *editor.markupRender() : *editor.pasteRender();
}

// The archive's images get their pictures back: attachments travel empty.
void restoreImages(ZQRender& render, plat::MutableAttributedString& rich, const Storages& storages)
{
    // Keyed by UUID so that each image in the text can find its object. Storages owned by other
    // macros are left out.
    QHash<QString, std::shared_ptr<ZQAttachedImageObject>> images;
    for (const auto& storage : storages) {
        if (storage->owner() == ZQAttr::MacroImage)
            images.insert(storage->uuid(), storage->attachedObject());
    }
    render.updateImageRichContent(rich, images);
}

// Markup ties its constructs to the storages by UUID once styled against them:
// only then does the merge copy them into the page.
plat::MutableAttributedString styledMarkup(ZQRender& render, const QString& markup)
{
    plat::MutableAttributedString styled{plat::AttributedString(markup)};
    render.highlightMarkdown(styled);
    return styled;
}

} // namespace

// --- Modes -------------------------------------------------------------------

void ZQAbstractEditor::copy(qint64 senderTag)
{
    // The mode is set before the base class starts, because the write methods read it to choose
    // between the selection and its HTML source.
    copyPasteMode = senderTag == 1 ? CopyHTML : CopyNormal;
    // The qualified call is needed: the override of copySelection calls back into this method and
    // would recurse without end.
    plat::TextViewWidget::copySelection();
}

void ZQAbstractEditor::paste(qint64 senderTag)
{
    // Tag 1 asks for text without formatting. preferredPasteboardType and the reading branches act
    // on the mode, so it must be in place before the base class reads the clipboard.
    copyPasteMode = senderTag == 1 ? PastePlainText : PasteNormal;
    plat::TextViewWidget::pasteFromClipboard();
}

void ZQAbstractEditor::copySelection()
{
    // Going through copy with tag 0 also clears an HTML mode left from an earlier copy.
    copy(0);
}

void ZQAbstractEditor::pasteFromClipboard()
{
    paste(0);
}

// --- Types -------------------------------------------------------------------

const QStringList& ZQAbstractEditor::readablePasteboardTypes()
{
    // The order matters: when no special rule applies, preferredPasteboardType takes the first
    // entry that is offered. HTML therefore wins over plain text, which would lose the formatting.
    static const QStringList types{HtmlType,
                                   PlainType,
                                   ZQPasteboardArchive::richType(),
                                   ZQPasteboardArchive::markupType(),
                                   ZQPastedImages::uriListType(),
                                   ZQPastedImages::pngType(),
                                   ZQPastedImages::jpegType()};
    return types;
}

const QStringList& ZQAbstractEditor::writablePasteboardTypes()
{
    static const QStringList types{PlainType, RtfType, ZQPasteboardArchive::richType(),
                                   ZQPasteboardArchive::markupType(), HtmlType};
    return types;
}

// Settles which flavour a paste reads. The plain text mode comes first, then the editors' own
// archives, then files and pictures, and last the order of restrictedTo. An empty result means
// nothing usable was offered.
QString ZQAbstractEditor::preferredPasteboardType(const QStringList& types, const QStringList& restrictedTo) const
{
    const auto offered = [&](const QString& type) { return types.contains(type) && restrictedTo.contains(type); };
    // The editors' copies name both own types, whichever has the data.
    const bool ownOffered = offered(ZQPasteboardArchive::richType()) || offered(ZQPasteboardArchive::markupType());
    // Returned even when no plain text is on offer; the reading side checks for the data itself
    // and then refuses the paste.
    if (copyPasteMode == PastePlainText)
        return PlainType;
    const bool isBlockEditor = editorTypeFromStored(editorType()) == ZQEditorType::Block;
    // The exact class is compared, so a class derived from ZQEditor doesn't take this branch.
    if (typeid(*this) == typeid(ZQEditor)) {
        // The rich type is named even if only the markup archive is there.
        // readSelectionFromPasteboard then finds the other archive and converts it.
        if (!isBlockEditor && ownOffered)
            return ZQPasteboardArchive::richType();
        if (isBlockEditor && offered(PlainType))
            return PlainType;
    } else if (typeid(*this) == typeid(ZQMDEditor) && ownOffered) {
        return ZQPasteboardArchive::markupType();
    }
    if (!isBlockEditor) {
        // Files from a file manager come with their paths as text; pictures
        // from an office suite beside text are that text's rendering.
        if (offered(ZQPastedImages::uriListType()))
            return ZQPastedImages::uriListType();
        // Pictures count only when no text came with them, and PNG is tried before JPEG.
        if (!offered(PlainType)) {
            for (const QString& image : {ZQPastedImages::pngType(), ZQPastedImages::jpegType()}) {
                if (offered(image))
                    return image;
            }
        }
    }
    for (const QString& type : restrictedTo) {
        if (types.contains(type))
            return type;
    }
    return QString();
}

// Applies the same test per type as readSelectionFromMimeData, so what is accepted here is also
// what is collected there.
bool ZQAbstractEditor::canReadMimeData(const QMimeData& data) const
{
    for (const QString& type : readablePasteboardTypes()) {
        // A list of files may name anything, so the format being present isn't enough and its
        // content is looked at.
        if (type == ZQPastedImages::uriListType() ? ZQPastedImages::offersImageFiles(data) : data.hasFormat(type))
            return true;
    }
    return false;
}

// --- Archives ----------------------------------------------------------------

QByteArray ZQAbstractEditor::archiveDataFor(ZQEditorType editorType)
{
    // Only the storages that the selected text refers to go into the archive, together with the
    // text and its attributes. The result is empty on failure, which the caller takes as nothing
    // written.
    const plat::Range range = selectedRange();
    const plat::TextStorage& storage = *textStorage();
    const Storages storages =
        pageRender(*this).renderContext()->getAttachedStoragesForContent(&storage, range, editorType);
    QString error;
    const QByteArray data = ZQPasteboardArchive::archive(storage.attributedSubstring(range), storages, &error);
    if (data.isEmpty())
        qWarning().noquote() << QStringLiteral("Unable to archive the selection: %1").arg(error);
    return data;
}

bool ZQAbstractEditor::unarchiveData(const QByteArray& data, plat::AttributedString& attrStr,
                                     Storages& attachedStorages) const
{
    // On failure the reason is logged and the caller must not use the text or the storages it
    // passed in.
    QString error;
    if (ZQPasteboardArchive::unarchive(data, attrStr, attachedStorages, &error))
        return true;
    qWarning().noquote() << QStringLiteral("Clipboard data refused: %1").arg(error);
    return false;
}

// --- Writing -----------------------------------------------------------------

bool ZQAbstractEditor::writeSelectionToMimeData(QMimeData& data)
{
    // An empty selection writes nothing.
    if (selectedRange().length == 0)
        return false;
    bool written = false;
    // The call stands before the or, so each type is attempted even after one has succeeded. One
    // written flavour is enough for the copy to count.
    for (const QString& type : writablePasteboardTypes())
        written = writeSelectionToPasteboard(data, type) || written;
    return written;
}

bool ZQAbstractEditor::writeSelectionToPasteboard(QMimeData& pasteboard, const QString& type)
{
    // Exact classes again: a derived editor writes neither own archive, only the general flavours.
    const bool isRichEditor = typeid(*this) == typeid(ZQEditor);
    const bool isMarkupEditor = typeid(*this) == typeid(ZQMDEditor);
    if (type == ZQPasteboardArchive::richType() || type == ZQPasteboardArchive::markupType()) {
        // The rich archive comes only from the rich editor and the markup archive only from the
        // markup editor. This is decided before the copy mode is looked at, so copying as HTML
        // still carries the selection itself between the editors.
        if (!(type == ZQPasteboardArchive::richType() ? isRichEditor : isMarkupEditor))
            return false; // the other kind's type stays without data
        const QByteArray archive = archiveDataFor(isRichEditor ? ZQEditorType::Rich : ZQEditorType::Markup);
        if (archive.isEmpty())
            return false;
        pasteboard.setData(type, archive);
        return true;
    }

    const plat::Range range = selectedRange();
    const plat::AttributedString selection = textStorage()->attributedSubstring(range);
    // The selection as HTML, rendered on a private engine: rich text through
    // markup with copies of the page's storages, markup as it is.
    const auto selectionHtml = [&] {
        // The context is replaced on the paste engine before each rendering, so nothing stays from
        // an earlier copy or paste.
        ZQRender& render = *pasteRender();
        // The export reads only the markup's text, so the written markup is not styled.
        if (dynamic_cast<const ZQEditor*>(this)) {
            render.setRenderContext(ZQRenderContext::initWithAttachedStorage(
                storageList(pageRender(*this).renderContext()->getAllAttachedStorages())));
            // The writer works on mutable text, so it gets a copy and the document's own text
            // stays as it is.
            plat::MutableAttributedString rich(selection);
            const QString markup = render.renderRichToMarkupText(&rich);
            return render.renderMarkupToHTML(plat::AttributedString(markup), QString(), nullptr);
        }
        // Markup is rendered against an empty context, without the page's storages.
        render.setRenderContext(std::make_shared<ZQRenderContext>());
        return render.renderMarkupToHTML(selection, QString(), nullptr);
    };

    // A failure here isn't the end: control goes on to the second block, which writes the type as
    // an ordinary copy would.
    try {
        if (copyPasteMode == CopyHTML) {
            // The HTML source itself is what is copied: as text, and as text
            // in the rich flavours, so any program shows the source.
            const QString html = selectionHtml();
            if (type == PlainType)
                pasteboard.setText(html);
            else if (type == RtfType)
                pasteboard.setData(type, plat::RtfWriter::rtfFromAttributedString(plat::AttributedString(html)));
            else if (type == HtmlType)
                pasteboard.setHtml(escapedHtml(html));
            else
                return false;
            return true;
        }
    } catch (const std::exception& error) {
        qWarning().noquote() << QStringLiteral("Copy as HTML failed, copied as it is: %1").arg(QString::fromUtf8(error.what()));
    }

    try {
        // The base class writes the plain text; the qualified call avoids coming back through the
        // override that led here.
        if (type == PlainType)
            return plat::TextViewWidget::writeSelectionToMimeData(pasteboard);
        if (type == RtfType) {
            // Rich text is turned in place into a form for other programs, which is why a copy is
            // used. Markup goes into the RTF with the attributes it already has.
            plat::MutableAttributedString text(selection);
            if (dynamic_cast<const ZQEditor*>(this)) {
                ZQRender& render = *pasteRender();
                render.setRenderContext(ZQRenderContext::initWithAttachedStorage(
                    storageList(pageRender(*this).renderContext()->getAllAttachedStorages())));
                render.renderExternalRTFFromRich(text);
            }
            pasteboard.setData(type, plat::RtfWriter::rtfFromAttributedString(text));
            return true;
        }
        if (type == HtmlType) {
            pasteboard.setHtml(selectionHtml());
            return true;
        }
    } catch (const std::exception& error) {
        // A failed type is left out of the clipboard, while the other types of the same copy are
        // still written.
        qWarning().noquote() << QStringLiteral("Unable to copy as %1: %2").arg(type, QString::fromUtf8(error.what()));
    }
    return false;
}

// --- Reading -----------------------------------------------------------------

bool ZQAbstractEditor::readSelectionFromMimeData(const QMimeData& data)
{
    // Narrowed to the types this editor can read, in the order of readablePasteboardTypes, with
    // file lists counted only if they offer images.
    QStringList offered;
    for (const QString& type : readablePasteboardTypes()) {
        if (type == ZQPastedImages::uriListType() ? ZQPastedImages::offersImageFiles(data) : data.hasFormat(type))
            offered << type;
    }
    const QString type = preferredPasteboardType(offered, readablePasteboardTypes());
    if (type.isEmpty())
        return false;
    // Plain text that was itself refused isn't tried a second time below, so text containing a
    // null character is simply not pasted.
    if (readSelectionFromPasteboard(data, type))
        return true;
    // Data that could not be used (a damaged archive, a broken picture) leaves
    // the plain text it came with.
    if (type != PlainType && data.hasFormat(PlainType))
        return plat::TextViewWidget::readSelectionFromMimeData(data);
    return false;
}

// Turns one flavour into page content. An own archive of the asked kind is merged directly, one of
// the other kind is converted first, and HTML and pictures go through Markdown. Plain text is
// inserted with typing attributes. Conversions happen on the paste engine, and only the finished
// content and its storages reach the page's merge.
bool ZQAbstractEditor::readSelectionFromPasteboard(const QMimeData& pasteboard, const QString& type)
{
    m_editorContentIsChanging = true;
    // Taken once and used throughout, so the merge, the undo step and the final caret all refer to
    // the same place.
    const plat::Range range = selectedRange();
    ZQRender& page = pageRender(*this);
    ZQRender& paste = *pasteRender();
    const auto merge = [&](const plat::AttributedString& content, const Storages& storages) {
        // Merging inside pasteEdit makes the whole paste, whatever it consists of, one undo step.
        return pasteEdit(*this, range, [&] { return page.merge(content, storages, *this, range); });
    };
    // Content converted through the paste engine, whose context took the storages.
    const auto mergeConverted = [&](const plat::AttributedString& content) {
        // The storages are read here, after the argument has been converted, so those that the
        // conversion added to the context are included.
        return merge(content, paste.renderContext()->getAllAttachedStorages());
    };

    const bool rich = type == ZQPasteboardArchive::richType();
    if (rich || type == ZQPasteboardArchive::markupType()) {
        // The asked type may be absent while the other archive is present, as
        // preferredPasteboardType names the editor's own type for either.
        const QString& same = type;
        const QString& other = rich ? ZQPasteboardArchive::markupType() : ZQPasteboardArchive::richType();
        plat::AttributedString text;
        Storages storages;
        if (pasteboard.hasFormat(same)) {
            // A damaged archive ends the attempt without trying the other one;
            // readSelectionFromMimeData then falls back to the plain text.
            if (!unarchiveData(pasteboard.data(same), text, storages))
                return false;
            try {
                if (!rich)
                    return merge(text, storages);
                // Markup needed no such step above; rich text holds its images as attachments,
                // which must be refilled from the storages before the merge.
                plat::MutableAttributedString content(text);
                restoreImages(paste, content, storages);
                return merge(content, storages);
            } catch (const std::exception& error) {
                qWarning().noquote() << QStringLiteral("Paste failed: %1").arg(QString::fromUtf8(error.what()));
                return false;
            }
        }
        if (!pasteboard.hasFormat(other) || !unarchiveData(pasteboard.data(other), text, storages))
            return false;
        try {
            // The archive's storages must be in the context before either conversion, which looks
            // constructs up there.
            paste.setRenderContext(ZQRenderContext::initWithAttachedStorage(storageList(storages)));
            if (rich) {
                plat::MutableAttributedString markup(text);
                return mergeConverted(paste.renderMarkupToRich(markup));
            }
            plat::MutableAttributedString content(text);
            // The images are refilled before the text is written as markup, since the writer
            // starts from the rich content.
            restoreImages(paste, content, storages);
            // Styled once, against the copied storages, so the markup names them again.
            const QString markup = paste.renderRichToMarkupText(&content);
            return mergeConverted(styledMarkup(paste, markup));
        } catch (const std::exception& error) {
            qWarning().noquote() << QStringLiteral("Paste failed: %1").arg(QString::fromUtf8(error.what()));
            return false;
        }
    }

    // Markup goes into the markup editor as source, anywhere else as rich text.
    const bool intoMarkup = editorTypeFromStored(editorType()) == ZQEditorType::Markup;
    bool result = false;
    try {
        // Without settings the page is taken to be Markdown.
        const auto settingsMarkup = settings() ? settings()->markupType() : ZQMarkupType::Markdown;
        // HTML and pictures both arrive here as Markdown. If the settings name another markup, the
        // text is converted first; it is styled in both cases, as the merge depends on that.
        const auto markupContent = [&](const QString& markdown) {
            // The page's dialect, tied to the storages of the paste engine.
            if (settingsMarkup == ZQMarkupType::Markdown)
                return styledMarkup(paste, markdown);
            return styledMarkup(paste,
                                paste.convertMarkup(ZQMarkupType::Markdown, settingsMarkup, plat::AttributedString(markdown))
                                    .string());
        };
        if (copyPasteMode == PasteNormal && type == HtmlType) {
            // HTML that can't be decoded gives an empty string here, as does HTML without usable
            // content. The result then stays false and the plain text beside it gets its turn.
            const std::optional<QString> html = htmlText(pasteboard.data(HtmlType));
            const QString markdown = html ? ZQHTMLMarkdownReader::markdownFromHTML(*html) : QString();
            if (!markdown.isEmpty()) {
                // A fresh context, so that mergeConverted doesn't bring in storages from an
                // earlier paste.
                paste.setRenderContext(std::make_shared<ZQRenderContext>());
                result = intoMarkup
                             ? mergeConverted(markupContent(markdown))
                             : mergeConverted(paste.renderMarkupToRich(plat::AttributedString(markdown), false,
                                                                       ZQMarkupType::Markdown));
            }
        } else if (copyPasteMode == PasteNormal
                   && (type == ZQPastedImages::uriListType() || type == ZQPastedImages::pngType()
                       || type == ZQPastedImages::jpegType())) {
            // No picture could be read if the list is empty, and the paste counts as failed.
            const std::vector<ZQAttachedStoragePtr> images = ZQPastedImages::imagesFrom(pasteboard, type);
            if (!images.empty()) {
                // The images enter the context first, because the markup written for them is then
                // resolved against it.
                paste.setRenderContext(ZQRenderContext::initWithAttachedStorage(images));
                const QString markdown = ZQPastedImages::markupFor(images);
                result = intoMarkup
                             ? mergeConverted(markupContent(markdown))
                             : mergeConverted(paste.renderMarkupToRich(plat::AttributedString(markdown), false,
                                                                       ZQMarkupType::Markdown));
            }
        } else if (type == PlainType && pasteboard.hasFormat(PlainType)) {
            // Refuses bytes that aren't valid UTF-8, empty text and text with a null character. An
            // accepted text replaces the selection directly, without the page's merge.
            const std::optional<QString> text = utf8Text(pasteboard.data(PlainType));
            if (text && !text->isEmpty() && !text->contains(QChar(0))) {
                const ZQEditorType kind = editorTypeFromStored(editorType());
                // The pasted text starts with the default attributes for this kind of editor,
                // which are then merged with those at the insertion point's range. Without
                // settings it starts with none.
                const plat::Attributes typing =
                    settings() ? settings()->defaultTypingAttribute(kind) : plat::Attributes();
                const plat::AttributedString content =
                    mergeTypingAttributeToPasteContent(plat::AttributedString(*text, typing), range, kind);
                // shouldChangeText is asked with the final content before the storage is touched,
                // so a refusal leaves the text unchanged and registers no undo step.
                result = pasteEdit(*this, range, [&] {
                    if (!shouldChangeText(range, content.string()))
                        return false;
                    plat::TextStorage& storage = *textStorage();
                    // The bracket lets the storage handle the replacement as one edit.
                    storage.beginEditing();
                    storage.replaceCharacters(range, content);
                    storage.endEditing();
                    return true;
                });
            }
        }
    } catch (const std::exception& error) {
        // Failures in conversion or merging end as false instead of leaving through the event
        // handling, so the caller can still try the plain text.
        qWarning().noquote() << QStringLiteral("Paste failed: %1").arg(QString::fromUtf8(error.what()));
        result = false;
    }
    // Pasting as plain text lasts for one paste. That mode leads to PlainType, which arrives here,
    // so the next paste reads formatted content again.
    copyPasteMode = PasteNormal;
    return result;
}
