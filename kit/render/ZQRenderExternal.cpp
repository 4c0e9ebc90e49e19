// Text for other programs and for printing, and the markup round trip between
// the two dialects.

#include "kit/render/ZQRender.h"

#include "kit/foundation/ZQShared.h"
#include "kit/model/ZQAttachedObjects.h"
#include "kit/model/ZQAttachedStorage.h"
#include "kit/model/ZQAttributeNames.h"
#include "kit/model/ZQHighlighter.h"
#include "kit/model/ZQRenderContext.h"
#include "kit/model/ZQStyles.h"
#include "kit/model/ZSSettings.h"
#include "kit/model/ZSTextTheme.h"
#include "kit/render/ZSTextThemeApply.h"
#include "platform/foundation/Url.h"
#include "platform/text/Color.h"

#include <QMap>

using plat::Range;

namespace {

// Other programs and paper get the light theme's colours whatever the user sees.
std::shared_ptr<ZSTextTheme> externalLightTheme()
{
    return ZSTextTheme::loadTheme(QStringLiteral("light"), false);
}

void applyExternalTheme(plat::MutableAttributedString& content, const std::shared_ptr<ZSTextTheme>& theme)
{
    // Without a theme the content keeps the colours it has.
    if (theme)
        ZSTextThemeApply::applyThemeForRichContent(content, *theme);
}

} // namespace

// Turns the editor's own link marks into platform links. The mark holds only an identifier, and
// the address comes from the storage that the render context keeps under it. A mark whose storage,
// link or address is missing gets no link or underline. Only attributes change, never the text, so
// the ranges being walked stay valid.
void ZQRender::applyExternalLinks(plat::MutableAttributedString& content, bool withoutTextBlock) const
{
    content.enumerateAttribute(ZQAttr::FilterLink, plat::wholeRange(content.string()), 0,
                               [&](const plat::Value& value, Range range, bool*) {
                                   const auto style = value.toObject<ZQLinkStyle>();
                                   if (!style)
                                       return;
                                   const auto storage
                                       = m_renderContext->getAttachedStorage(style->uuid(), ZQAttr::FilterLink);
                                   const auto link = storage ? storage->attachedLink() : nullptr;
                                   if (link && !link->linkUrl().isEmpty()) {
                                       content.addAttribute(plat::LinkAttribute,
                                                            plat::Value(plat::Url::fromString(link->linkUrl())), range);
                                       content.addAttribute(plat::UnderlineAttribute, plat::Value(qint64(1)), range);
                                   }
                                   // This applies to every run with a link style, even one whose
                                   // address wasn't found.
                                   if (withoutTextBlock)
                                       content.removeAttribute(ZQAttr::TextBlock, range);
                               });
}

// Builds the footnotes as a separate text and leaves appending to the caller. The result is empty
// when content has no footnotes, so callers test its length. labelFormat must hold %1, which takes
// the footnote's number.
plat::MutableAttributedString ZQRender::externalFootnoteBlock(const plat::MutableAttributedString& content,
                                                              const QString& labelFormat, bool withDivider)
{
    // The bodies stay rich: each is handed back as it is.
    const auto storages = renderBlockEditorRichContent(
        content, *m_renderContext, [](const plat::AttributedString& body) { return body; });
    // The map is ordered by number, so the footnotes come out ascending whatever the order of the
    // storages.
    QMap<quint64, std::shared_ptr<ZQAttachedTextObject>> footnotes;
    for (const auto& storage : storages) {
        if (!storage || storage->owner() != ZQAttr::MacroFootnote)
            continue;
        // When several storages carry the same number, the first one wins.
        if (const auto text = storage->attachedText(); text && !footnotes.contains(text->footIndex()))
            footnotes.insert(text->footIndex(), text);
    }
    plat::MutableAttributedString block;
    if (footnotes.isEmpty())
        return block;

    const plat::Attributes plain = m_settings->defaultTypingAttribute(ZQEditorType::Rich);
    // Each label brings its own line break, so a text of a single line gets one more here. Without
    // the divider, such a text is followed by a blank line and then the first label, for example
    // [^1]: in rich text export.
    if (!ZQShared::hasNewline(content.string()))
        block.append(plat::AttributedString(QStringLiteral("\n"), plain));
    if (withDivider)
        block.append(plat::AttributedString(QStringLiteral("---"), m_highlighter->dividerRich()));
    for (auto it = footnotes.cbegin(); it != footnotes.cend(); ++it) {
        block.append(plat::AttributedString(QStringLiteral("\n") + labelFormat.arg(it.key()), plain));
        // A footnote with no rendered body still gets its label.
        if (const auto& body = it.value()->renderedContent())
            block.append(*body);
    }
    // Callers apply the theme to their content before appending this block, so the block has to
    // get its colours here.
    applyExternalTheme(block, externalLightTheme());
    return block;
}

// Changes rich in place and returns the same object.
plat::MutableAttributedString& ZQRender::renderExternalRTFFromRich(plat::MutableAttributedString& rich)
{
    const Range whole = plat::wholeRange(rich.string());
    // Old links must go before applyExternalLinks runs, since clearing them afterwards would take
    // away the ones just added.
    rich.removeAttribute(plat::LinkAttribute, whole);
    applyExternalLinks(rich, false);
    applyExternalTheme(rich, externalLightTheme());
    removeInvisible(rich, true);
    // The footnotes are gathered while rich still holds the page alone, and appended after that.
    const plat::MutableAttributedString footnotes
        = externalFootnoteBlock(rich, QStringLiteral("[^%1]: "), false);
    if (footnotes.length() > 0)
        rich.append(footnotes);
    return rich;
}

// Works in place. Markup only has its colours changed and returns early, with no links or
// footnotes added; rich content goes through the full preparation below.
plat::MutableAttributedString& ZQRender::renderPrintContent(plat::MutableAttributedString& content,
                                                           ZQEditorType forEditor)
{
    const auto theme = externalLightTheme();
    if (forEditor != ZQEditorType::Rich) {
        // Markup keeps everything but its colours, which would print pale.
        const auto black = plat::Color::rgba(0, 0, 0, 1);
        content.enumerateAttribute(plat::ForegroundColorAttribute, plat::wholeRange(content.string()), 0,
                                   [&](const plat::Value& value, Range range, bool*) {
                                       // Runs that have no colour are reported too, with a null
                                       // value, and are left without one.
                                       if (!value.isNull())
                                           content.addAttribute(plat::ForegroundColorAttribute, plat::Value(black),
                                                                range);
                                   });
        return content;
    }
    content.removeAttribute(plat::LinkAttribute, plat::wholeRange(content.string()));
    removeInvisible(content, true);
    // Unlike the rich text export, printing also strips the text block attribute from links.
    applyExternalLinks(content, true);
    applyExternalTheme(content, theme);
    // For print the labels read [1]: and a divider line precedes them.
    const plat::MutableAttributedString footnotes = externalFootnoteBlock(content, QStringLiteral("[%1]: "), true);
    if (footnotes.length() > 0)
        content.append(footnotes);
    return content;
}

// There is no direct path between the dialects: the content is read as rich text under fromType's
// rules and written out under toType's. The caller's content isn't touched, as the work is done on
// the new rich text.
plat::MutableAttributedString ZQRender::convertMarkup(ZQMarkupType fromType, ZQMarkupType toType,
                                                      const plat::AttributedString& content)
{
    plat::MutableAttributedString rich = renderMarkupToRich(content, false, fromType);
    // The page's markup comes styled, and styling it again would change nothing.
    return renderRichToMarkdown(&rich, false, toType);
}
