#pragma once
// Links and footnote references of both dialects. The paragraph parser finds
// them and hands each over with its link reference; the filter renders it as a
// rich link tied to a link payload (owner "ZQFilterLink"), a rich footnote
// reference tied to a footnote payload ("ZQMacroFootnote"), or HTML; colours
// it in the markup editor; writes it back as markup, with the reference
// definitions at the end of the page. While the user types in the rich
// editor a bracketed text becomes a link; the link command (action tag 40)
// makes one from the selection, or unlinks; cleaning style drops the brackets.

#include "kit/filters/ZQParagraphParser.h"
#include "kit/model/ZQFilterRoles.h"
#include "kit/model/ZQInlinePainter.h"

#include "platform/foundation/Object.h"

#include <array>

class ZQAttachedLinkObject;
class ZQLinkRef;
class ZQRunBuilder;

namespace plat {
class AttributedString;
} // namespace plat

class ZQLinkFilter : public plat::Object,
                     public virtual ZQAttributeNamed,
                     public Filter,
                     public ZQRangeFormatter,
                     public ZQRichMarkerCleaner,
                     public ZQCommonMarkInlineFilter,
                     public ZQInlinePainter,
                     public ZQInlineMarkerRenderer,
                     public ZQRichToMarkdownWriter,
                     public ZQExportHandler {
public:
    ZQLinkFilter();

    QString className() const override { return QStringLiteral("ZQLinkFilter"); }
    QString attributeName() const override { return m_attributeName; }
    void setAttributeName(const QString& name) override { m_attributeName = name; }

    // A link or footnote reference (node type 20) for the context's target.
    ZQProcessLength renderMarkdown(plat::MutableAttributedString& markdown,
                                   const std::shared_ptr<ZQInlineMarker>& inlineMarker,
                                   ZQRenderContext& context) override;
    bool highlightMarkdown(plat::MutableAttributedString& markup, const std::shared_ptr<ZQInlineMarker>& highlighter,
                           ZQRenderContext& context) override;
    Answer paintMarkdown(const plat::AttributedString& markup, const std::shared_ptr<ZQInlineMarker>& marker,
                         ZQRenderContext& context, ZQHighlighter::Paints& paints) override;
    // Borders of links (node type 20) and footnote references (32).
    bool renderRichToMarkdown(QString& markdown, const ZQInlineMarkerBorder& border,
                              ZQRenderContext& context) override;
    bool writesNodeType(quint64 nodeType) const override;
    // For markup: the definitions the reference links of the context need.
    std::vector<plat::ObjectPtr> exportEnding(quint64 renderType, QString& textContent,
                                              const std::vector<std::shared_ptr<ZQAttachedStorage>>& storages,
                                              const QString& exportDirectory, ZQRenderContext* context) override;

    // A typed "]" closing, or "[" opening, a bracketed text without inner
    // brackets makes it a link and asks the view to open the link panel.
    bool filterRichOnFly(const QString& typed, qint64 position, plat::TextView& view,
                         ZQRenderContext& context) override;
    // The link command: unlinks a rich link at range, else makes one of the
    // selection's first valid line (markup: "[text]()", caret inside).
    bool filterRangeOnFly(plat::Range range, quint64 tag, plat::TextView& view, ZQRenderContext& context) override;
    // Each link run loses its closing and opening bracket.
    void handleMarkerFromRich(plat::MutableAttributedString& content) override;

    // Where the footnote definitions among the definition lines that end the
    // markup text (from position from on) begin, in the text's order.
    static std::vector<qsizetype> footnoteDefinitionsEnding(const QString& text, qsizetype from);
    // A destination as markup writes it: trimmed, in "<" ">" when it holds a
    // blank, a line break or a parenthesis.
    static QString markupDestination(const QString& url);
    // A destination as a link or an image keeps it: blanks at its edges
    // percent-encoded, as the page's HTML has them.
    static QString storedDestination(const QString& destination);
    // A title as markup writes it, with its quotes and a blank before; empty
    // for an empty title. The link parser reads the same title back; only a
    // title holding both quotes and ")" needs its double quotes escaped.
    static QString markupTitle(const QString& title);
    // A title's further lines could begin a block that ends the paragraph
    // the title stands in (an item, a quote, a fence, a heading) or underline
    // the line it begins on into a heading: the mark that would open it is
    // escaped, the same character in the title.
    static QString blockStartsEscaped(const QString& title);
    // The same for a title inside "(...)" after a link's or an image's text:
    // the link parser ends those at the first ")", even between quotes, so
    // each unescaped one is escaped.
    static QString inlineTitle(const QString& title);
    // The HTML start tag of a link to ref (not a footnote's); "</a>" ends it.
    static QString htmlStartTag(const ZQLinkRef& ref);
    static QString htmlStartTag(const QString& link, const QString& title);
    // A title as HTML reads it: entities and escapes resolved.
    static QString decodedForHTML(const QString& text);
    // A destination as HTML reads it, ready for percent-encoding: entities and
    // escapes stand for their characters, "&" alone written as HTML.
    static QString destinationForHTML(const QString& link);
    // htmlStartTag of a link whose destination and title are written as
    // given, decoded first (destinationForHTML, decodedForHTML) when decode is set. A page names one definition
    // again and again: the last tag made is kept with what it was made of.
    const QString& htmlStartTagOf(const QString& link, const QString& title, bool decode);
    // The HTML of a reference to the footnote ref: element markup around its
    // number in brackets, which alone (number()) is tag text, marked so. Made
    // in place: a page's references take no string each.
    class FootnoteHTML {
    public:
        explicit FootnoteHTML(const ZQLinkRef& ref);
        QStringView html() const { return QStringView(m_text.data(), m_size); }
        plat::Range number() const { return m_number; }

    private:
        // Two numbers of at most 20 characters and 31 of markup.
        std::array<char16_t, 80> m_text;
        qsizetype m_size = 0;
        plat::Range m_number;
    };
    static const plat::Attributes& footnoteNumberMark();

    // The rich text of a link or footnote reference to ref whose text is body
    // of text, appended to out; false, with nothing appended, when a link has
    // no text to show and stays as written.
    bool appendRich(ZQRunBuilder& out, const plat::AttributedString& text, plat::Range body,
                    const std::shared_ptr<ZQLinkRef>& ref, ZQRenderContext& context);
    // The same for one use of a definition, as kind (a link type) with label
    // (the text between its brackets): the definition is read as it is, with
    // no copy made for the use, and not marked used.
    bool appendRichUse(ZQRunBuilder& out, const plat::AttributedString& text, plat::Range body, const ZQLinkRef& ref,
                       quint64 kind, QStringView label, ZQRenderContext& context);
    // appendRich for a link whose text is pieces taken back from a run builder.
    bool appendRich(ZQRunBuilder& out, const ZQRunBuilder& text, plat::Range body,
                    const std::shared_ptr<ZQLinkRef>& ref, ZQRenderContext& context);

    // Indexes the context's reference labels for referenceLabel, until its
    // storages change; labels changed meanwhile go through relabel.
    static void indexReferenceLabels(ZQRenderContext& context);
    static void relabel(ZQAttachedLinkObject& link, const QString& label, ZQRenderContext& context);

private:
    // appendRichUse for text of either kind.
    template <class Text>
    bool appendRichOf(ZQRunBuilder& out, const Text& text, plat::Range body, const ZQLinkRef& ref, quint64 kind,
                      QStringView label, ZQRenderContext& context);
    ZQProcessLength renderMarkdownToRich(plat::MutableAttributedString& markdown, const ZQInlineMarker& marker,
                                         ZQRenderContext& context);
    ZQProcessLength renderMarkdownToHTML(plat::MutableAttributedString& markdown, const ZQInlineMarker& marker);
    // The label a reference payload is written with; empty when it must be
    // written inline (no label, or one that another destination also uses).
    static QString referenceLabel(const ZQAttachedLinkObject& link, ZQRenderContext& context);
    // Returns the link's range after styling.
    plat::Range renderOnFly(plat::TextView& view, plat::Range match, const QString& uuid);
    // The link run at range's location (before it at the end) becomes plain
    // text, undoably ("Unlink"); NO when there is none.
    static bool removeRichLink(plat::TextView& view, plat::Range range);

    QString m_attributeName;
    struct StartTagMemo {
        QString link, title;
        bool decode = false;
        QString tag; // null until one is made
    };
    StartTagMemo m_startTagMemo;
    // The last destination written and how: a page's links mostly repeat one.
    struct DestinationMemo {
        QString url;
        QString written; // null until one is made
    };
    DestinationMemo m_destinationMemo;
    const QString& writtenDestination(const QString& url);
    // The labels links were given lately: the uses of a reference all over
    // a page share one string, not a copy each.
    ZQParagraphParser::RecentStrings m_recentLabels;
};
