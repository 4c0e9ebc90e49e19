// Putting a theme's colours onto text that already stands in an editor. Rich
// text is recoloured run by run from the constructs it carries; markup and
// code blocks are styled again by the render engine.

#include "kit/render/ZSTextThemeApply.h"

#include "kit/model/ZSTextTheme.h"

#include "kit/foundation/Exs.h"
#include "kit/model/ZQAttachedObjects.h"
#include "kit/model/ZQAttributeNames.h"
#include "kit/model/ZQStyles.h"
#include "kit/render/ZQRender.h"
#include "kit/model/ZQRenderContext.h"
#include "kit/model/ZQRenderUtil.h"
#include "kit/model/ZSUtils.h"
#include "platform/text/Font.h"
#include "platform/text/TextView.h"

#include <utility>
#include <vector>

using plat::Range;

namespace {

// The colours one run takes: its text colour, and for a construct drawn as a
// box the box's background and border (null: kept).
struct RunColours {
    plat::ColorPtr foreground;
    plat::ColorPtr background;
    plat::ColorPtr border;
    bool boxed = false;

    void set(plat::ColorPtr text) { *this = RunColours{std::move(text), nullptr, nullptr, false}; }
    void setBoxed(plat::ColorPtr text, plat::ColorPtr bk, plat::ColorPtr line)
    {
        *this = RunColours{std::move(text), std::move(bk), std::move(line), true};
    }
};

// The theme's rich colours, read once per pass: each read locks the theme and
// looks the field up by name, which cost more than the run it coloured.
struct RichPalette {
    explicit RichPalette(const ZSTextTheme& theme)
        : text(theme.richTextColor()), code(theme.richCodeColor()), cross(theme.richCrossColor()),
          italic(theme.richItalicColor()), bold(theme.richBoldColor()), escape(theme.richEscapeColor()),
          entity(theme.richEntityColor()), autolink(theme.richAutolinkColor()), htmlTag(theme.richHtmlTagColor()),
          linkRefBody(theme.richLinkRefBodyColor()), list(theme.richListColor()),
          codeBlockTag(theme.richCodeBlockTagColor()), heading(theme.richHeadingColor()),
          footnote(theme.richFootnoteColor()), task(theme.richTaskColor()),
          taskOngoing(theme.richTaskOngoingColor()), taskCompleted(theme.richTaskCompletedColor()),
          image(theme.richImageColor()), imageBackground(theme.richImageBackgroundColor()),
          imageBorder(theme.richImageBorderColor()), tag(theme.richTagColor()),
          tagBackground(theme.richTagBackgroundColor()), tagBorder(theme.richTagBorderColor()),
          link(theme.richLinkColor()), linkBackground(theme.richLinkBackgroundColor()),
          linkBorder(theme.richLinkBorderColor())
    {
    }

    plat::ColorPtr text, code, cross, italic, bold, escape, entity, autolink, htmlTag, linkRefBody, list,
        codeBlockTag, heading, footnote, task, taskOngoing, taskCompleted, image, imageBackground, imageBorder, tag,
        tagBackground, tagBorder, link, linkBackground, linkBorder;

    // As the style factory colours tasks: open, ongoing, anything else done.
    const plat::ColorPtr& taskColour(const QString& state) const
    {
        if (state.isEmpty() || state == QLatin1String(" "))
            return task;
        if (state == QLatin1String("-"))
            return taskOngoing;
        return taskCompleted;
    }
};

// A name and its bit in a dictionary's name mask: a run whose mask lacks the
// bit cannot hold the name, which spares most lookups.
struct Name {
    explicit Name(const QString& name) : name(name), bit(plat::Attributes::nameBit(name)) {}
    const QString& name;
    quint64 bit;
};

struct RunNames {
    Name underline{plat::UnderlineAttribute}, code{ZQAttr::FilterCode}, strike{plat::StrikethroughAttribute},
        italic{ZQAttr::FilterItalic}, escaped{ZQAttr::Escaped}, entity{ZQAttr::Entity}, autolink{ZQAttr::Autolink},
        htmlTag{ZQAttr::HtmlTag}, linkRef{ZQAttr::LinkRef}, list{ZQAttr::FilterList}, heading{ZQAttr::FilterHeading},
        footnote{ZQAttr::MacroFootnote}, task{ZQAttr::FilterTask}, image{ZQAttr::MacroImage}, tag{ZQAttr::MacroTag},
        link{ZQAttr::FilterLink}, font{plat::FontAttribute}, codeBlock{ZQAttr::FilterCodeBlock},
        indentBlock{ZQAttr::IndentBlock}, foreground{plat::ForegroundColorAttribute};

    static const RunNames& shared()
    {
        static const RunNames names;
        return names;
    }
};

bool sameColour(const plat::ColorPtr& a, const plat::ColorPtr& b)
{
    return a == b || (a && b && a->isEqual(*b));
}

// What the run's constructs call for; false when it carries none. Later
// matches win: inline faces first, then constructs, boxed chips last.
bool coloursForRun(const plat::AttributedString& content, const plat::Attributes& attributes, Range range,
                   const RichPalette& palette, RunColours& colours)
{
    const RunNames& n = RunNames::shared();
    const quint64 mask = attributes.nameMask();
    const auto has = [&](const Name& name) { return (mask & name.bit) && attributes.contains(name.name); };
    bool found = false;
    const auto match = [&](bool present, const plat::ColorPtr& colour) {
        if (present) {
            colours.set(colour);
            found = true;
        }
    };
    // Inline faces rank as the style factory ranks them when they combine.
    const auto font = has(n.font) ? attributes.value(plat::FontAttribute).toObject<plat::Font>() : nullptr;
    match(has(n.underline), palette.text);
    match(has(n.code), palette.code);
    match(has(n.strike), palette.cross);
    match((font && Exs::isItalic(*font)) || has(n.italic), palette.italic);
    match(font && Exs::isBold(*font), palette.bold);
    match(has(n.escaped), palette.escape);
    match(has(n.entity), palette.entity);
    match(has(n.autolink), palette.autolink);
    match(has(n.htmlTag), palette.htmlTag);
    match(has(n.linkRef), palette.linkRefBody);
    match(has(n.list), palette.list);
    if (has(n.codeBlock)) {
        const QString part = attributes.value(ZQAttr::FilterCodeBlock).toString();
        match(part == QLatin1String("S") || part == QLatin1String("E") || part == QLatin1String("T"),
              palette.codeBlockTag);
    }
    match(has(n.heading), palette.heading);
    match(has(n.footnote), palette.footnote);
    if (has(n.task)) {
        const QString state
            = ZQRenderUtil::parseTaskStateFromMarker(content.string(), ZQEditorType::Rich, range, nullptr, nullptr);
        const plat::ColorPtr& colour = palette.taskColour(state);
        colours.setBoxed(colour, nullptr, colour);
        found = true;
    }
    const auto boxed = [&](const Name& name, const plat::ColorPtr& text, const plat::ColorPtr& bk,
                           const plat::ColorPtr& line) {
        if (has(name)) {
            colours.setBoxed(text, bk, line);
            found = true;
        }
    };
    boxed(n.image, palette.image, palette.imageBackground, palette.imageBorder);
    boxed(n.tag, palette.tag, palette.tagBackground, palette.tagBorder);
    boxed(n.link, palette.link, palette.linkBackground, palette.linkBorder);
    return found;
}

// Whether recolour would leave the run as it is. Block styles compare by
// their uuid alone, so their colours are checked here one by one.
bool alreadyColoured(const plat::Attributes& attributes, const RunColours& colours)
{
    if (attributes.value(plat::ForegroundColorAttribute) != plat::Value(colours.foreground))
        return false;
    if (!colours.boxed)
        return true;
    const auto block = attributes.value(ZQAttr::TextBlock).toObject<ZQTextBlockStyle>();
    return !block
        || ((!colours.background || sameColour(block->bkColor(), colours.background))
            && (!colours.border || sameColour(block->borderColor(), colours.border)));
}

void recolour(plat::Attributes& attributes, const RunColours& colours)
{
    attributes.set(plat::ForegroundColorAttribute, plat::Value(colours.foreground));
    if (!colours.boxed)
        return;
    const auto block = attributes.value(ZQAttr::TextBlock).toObject<ZQTextBlockStyle>();
    if (!block)
        return;
    auto copy = std::static_pointer_cast<ZQTextBlockStyle>(block->copy());
    if (colours.background)
        copy->setBkColor(colours.background);
    if (colours.border)
        copy->setBorderColor(colours.border);
    attributes.set(ZQAttr::TextBlock, plat::Value(copy));
}

// Recolours content; false when it already had the palette's colours and was
// left unedited.
bool recolourRichContent(plat::MutableAttributedString& content, const RichPalette& palette)
{
    const RunNames& n = RunNames::shared();
    // Text converted in this theme already has its colours: only the runs
    // that differ are set.
    std::vector<std::pair<Range, plat::Attributes>> recoloured;
    content.enumerateAttributes(Range(0, content.length()), plat::EnumerationReverse,
                                [&](const plat::Attributes& attributes, Range range, bool*) {
                                    const quint64 mask = attributes.nameMask();
                                    // Code bodies keep the highlighter's colours.
                                    if (((mask & n.codeBlock.bit)
                                         && attributes.value(ZQAttr::FilterCodeBlock).toString() == QLatin1String("B"))
                                        || ((mask & n.indentBlock.bit) && attributes.contains(ZQAttr::IndentBlock)))
                                        return;
                                    RunColours colours;
                                    if (!coloursForRun(content, attributes, range, palette, colours)) {
                                        if (!(mask & n.foreground.bit)
                                            || !attributes.contains(plat::ForegroundColorAttribute))
                                            return;
                                        colours.set(palette.text);
                                    }
                                    if (alreadyColoured(attributes, colours))
                                        return;
                                    plat::Attributes changed = attributes;
                                    recolour(changed, colours);
                                    recoloured.emplace_back(range, std::move(changed));
                                });
    if (recoloured.empty())
        return false;
    content.beginEditing();
    for (const auto& [range, attributes] : recoloured)
        content.setAttributes(attributes, range);
    content.endEditing();
    return true;
}

} // namespace

void ZSTextThemeApply::applyThemeForRichContent(plat::MutableAttributedString& content, const ZSTextTheme& theme)
{
    recolourRichContent(content, RichPalette(theme));
}

void ZSTextThemeApply::applyThemeForRichEditor(const ZSTextTheme& theme, plat::TextView& view, ZQRender& render)
{
    const RichPalette palette(theme);
    const Range selected = view.selectedRange();
    recolourRichContent(*view.textStorage(), palette);
    // Typing attributes follow the recoloured text.
    if (!selected.isNotFound() && selected.end() <= view.textStorage()->length())
        view.setSelectedRange(selected, view.selectionAffinity());

    // A page has a body for each footnote: one palette serves them all, and
    // a body already in the theme is not stored again.
    render.renderContext()->enumerateAttachedStorage([&](const ZQAttachedStoragePtr& storage, bool* changed) {
        const auto body = storage->attachedText();
        if (!body)
            return;
        plat::MutableAttributedString text = body->getAttributedString();
        if (text.length() == 0 || !recolourRichContent(text, palette))
            return;
        body->setAttributedString(text);
        *changed = true;
    });
}

void ZSTextThemeApply::applyThemeForMarkupEditor(const ZSTextTheme&, plat::TextView& view, ZQRender& render)
{
    render.highlightMarkdown(*view.textStorage());
}

void ZSTextThemeApply::applyCodeBlockTheme(const ZSTextTheme&, plat::TextView& view, ZQRender& render)
{
    render.highlighCodeBlock(view.textStorage(), ZSUtils::getEditorType(view), nullptr);
}
