#pragma once
// The emphasis family of both dialects: strong, emphasis, strike-through, code
// span, underline and inline tag. It renders the spans the paragraph parser
// pairs to rich text and HTML, styles them in the markup editor and writes their
// markers back when rich text becomes markup.
//
// Markers, Markdown (read / written) and Quorvel Markup:
//   strong "**" "__" / "**"   "*"       emphasis "*" "_" / "*"   "~"
//   strike "~~"               "-"       code     "`"             "`"
//   underline (none)          "_"       tag      "+"             "+"
// A tag is its name between two "+" («+a,b+» holds two tags).
//
// While the user types in the rich editor a just-closed (or just-opened) span
// becomes styled text, and the formatting commands (action tags 1 emphasis,
// 2 strong, 10 underline, 11 strike-through, 12 code, 43 tag) toggle a style
// on the selection, or the markers around it in the markup editor.

#include "kit/model/ZQFilterRoles.h"
#include "kit/model/ZQEditorTypes.h"
#include "kit/model/ZQHighlighter.h"
#include "kit/model/ZQInlinePainter.h"

#include "platform/foundation/Object.h"

#include <array>
#include <span>
#include <vector>

class ZQInlineMarkerTag;
class ZQRunBuilder;

namespace plat {
class Regex;
}

class ZQBaseFilter : public plat::Object,
                     public virtual ZQAttributeNamed,
                     public Filter,
                     public ZQRangeFormatter,
                     public ZQCommonMarkInlineFilter,
                     public ZQInlinePainter,
                     public ZQDelimiterRenderer,
                     public ZQRichToMarkdownWriter {
public:
    ZQBaseFilter();

    QString className() const override { return QStringLiteral("ZQBaseFilter"); }
    QString attributeName() const override { return m_attributeName; }
    void setAttributeName(const QString& name) override { m_attributeName = name; }

    // Paired spans (node type 28) for the context's target: rich text and HTML
    // rewrite the paragraph; markup leaves it alone but answers handled. On
    // return each span tag's markerRange is where its replacement stands.
    ZQProcessLength renderMarkdown(plat::MutableAttributedString& markdown,
                                   const std::vector<std::shared_ptr<ZQInlineMarker>>& delimiters,
                                   ZQRenderContext& context) override;
    // A paired span by value: its tags' ranges in the paragraph and its
    // marker character.
    struct Span {
        plat::Range open;
        plat::Range close;
        char16_t delimiter = 0;
    };
    // The same as renderMarkdown for the rich target, for spans none of
    // which is a tag ("+"), with no marker records made: on return each
    // span's open and close are where its tags were left.
    ZQProcessLength renderSpansToRich(plat::MutableAttributedString& markdown, std::vector<Span>& spans,
                                      ZQMarkupType markupType);
    // Styles a span record (node type 28) by its absolute ranges.
    bool highlightMarkdown(plat::MutableAttributedString& markup, const std::shared_ptr<ZQInlineMarker>& highlighter,
                           ZQRenderContext& context) override;
    // What highlightMarkdown writes, as paints in the order it writes them.
    bool highlightPaints(const plat::AttributedString& markup, const std::shared_ptr<ZQInlineMarker>& highlighter,
                         ZQRenderContext& context, ZQHighlighter::Paints& paints);
    // The attributes spans are painted with, each kind looked up once while
    // they are kept: for one paragraph, whose theme and typing stay.
    struct SpanStyles {
        std::array<plat::Attributes, 6> bodies;  // by node type from Strong; not a tag's, fresh each time
        std::array<plat::Attributes, 6> markers; // paired markers, by node type from Strong
    };
    // The same for a span kept as a value: its tags' whole-text ranges, its
    // character and the whole-text ranges of its characters.
    void paintSpan(const plat::AttributedString& markup, plat::Range openRange, plat::Range closeRange,
                   char16_t delimiter, std::span<const plat::Range> ranges, ZQRenderContext& context,
                   SpanStyles& kept, ZQHighlighter::Paints& paints);
    Answer paintMarkdown(const plat::AttributedString& markup, const std::shared_ptr<ZQInlineMarker>& marker,
                         ZQRenderContext& context, ZQHighlighter::Paints& paints) override
    {
        return highlightPaints(markup, marker, context, paints) ? Answer::Painted : Answer::NotMine;
    }
    // Inserts the written marker of the border's node type at its position.
    bool renderRichToMarkdown(QString& markdown, const ZQInlineMarkerBorder& border,
                              ZQRenderContext& context) override;
    bool writesNodeType(quint64 nodeType) const override;

    // A typed marker character that closes (or opens) a span on the caret's line
    // styles the span's body and drops its markers, as one undo step.
    bool filterRichOnFly(const QString& typed, qint64 position, plat::TextView& view,
                         ZQRenderContext& context) override;
    // Toggles the style of the action tag on range; YES when the text changed.
    bool filterRangeOnFly(plat::Range range, quint64 tag, plat::TextView& view, ZQRenderContext& context) override;

    // The element markup that a span's tag (its marker's length read) becomes in HTML.
    QString htmlOfTag(const ZQInlineMarkerTag& tag, ZQMarkupType markupType) const;
    // The same for a tag of length marker characters c, opening or closing.
    static QString htmlOfTag(char16_t c, bool open, qsizetype length, ZQMarkupType markupType);

    // How a code span holding body is written as markup: backtick runs of a
    // length the body does not hold, each kept apart by a blank from a
    // backtick at the body's edge. Whatever checks how a written span reads
    // spells it so.
    struct CodeSpanFence {
        qsizetype length = 1;
        bool blankAfterOpening = false;
        bool blankBeforeClosing = false;
    };
    static CodeSpanFence codeSpanFence(QStringView body);

    // A tag's chips, one for each comma-separated name of written, side by
    // side, appended to to.
    static void appendTagChips(ZQRunBuilder& to, QStringView written);

private:
    struct RunTypes {
        quint64 doubled = 0; // what each pair of marker characters stands for
        quint64 single = 0;  // what an odd last character stands for
    };
    // The run-length reading of a run of c.
    static RunTypes runTypes(char16_t c, ZQMarkupType markupType);
    // The styles a span of length marker characters c puts on its body,
    // outer first (0 for none).
    using SpanTypes = std::array<quint64, 2>;
    static SpanTypes spanTypes(char16_t c, qsizetype length, ZQMarkupType markupType);
    static QString markerFromNodeType(quint64 nodeType, ZQMarkupType markupType);
    // Writes one border of a code span so that its body reads back unchanged.
    static bool writeCodeSpanBorder(QString& markdown, const ZQInlineMarkerBorder& border);
    static quint64 nodeTypeFromMarker(const QString& marker, ZQMarkupType markupType);
    static QString getHTMLTag(quint64 nodeType, bool isForEnd);

    using Tags = std::vector<std::shared_ptr<ZQInlineMarkerTag>>;
    static Tags sortDelimiters(const std::vector<std::shared_ptr<ZQInlineMarker>>& spans);
    ZQProcessLength renderMarkdownToRich(plat::MutableAttributedString& markdown,
                                         const std::vector<std::shared_ptr<ZQInlineMarker>>& spans,
                                         ZQRenderContext& context);
    // Rich text of spans; writtenBodies (by span, null when no span is a
    // tag) holds a tag span's names as written.
    ZQProcessLength renderSpans(plat::MutableAttributedString& markdown, std::vector<Span>& spans,
                                const std::vector<QString>* writtenBodies, ZQMarkupType markupType);
    ZQProcessLength renderMarkdownToHTML(plat::MutableAttributedString& markdown,
                                         const std::vector<std::shared_ptr<ZQInlineMarker>>& spans,
                                         ZQRenderContext& context);
    // Applies the style of nodeType over range; the change of length (tags become chips).
    qint64 applyStyleOnRich(quint64 nodeType, plat::MutableAttributedString& content, plat::Range range);
    // Replaces range by a chip for each comma-separated name of written.
    qint64 convertTagsToRich(plat::MutableAttributedString& content, plat::Range range, const QString& written);

    // Live typing and commands.
    static quint64 nodeTypeFromMenuTag(quint64 tag);
    static QString actionFromTextNodeType(quint64 nodeType);
    using Patterns = std::vector<const plat::Regex*>;
    static Patterns getOnFlyPattenForKeyChar(const QString& key, bool isFoward, ZQMarkupType markupType);
    void renderRichOnFly(plat::Range markerRange, plat::Range bodyRange, plat::TextView& view, bool backward,
                         ZQRenderContext& context);
    // The caret goes after the styled body, or before it (forward).
    void processReplaceOnRich(quint64 nodeType, plat::TextView& view, plat::Range range, plat::Range bodyRange,
                              bool replaceItalic, bool forward);
    bool filterMarkupRange(plat::Range range, quint64 nodeType, plat::TextView& view, ZQRenderContext& context);
    void filterRichRange(plat::Range range, quint64 tag, quint64 nodeType, plat::TextView& view);
    static void removeStyleOnRich(quint64 nodeType, plat::MutableAttributedString& content, plat::Range range);

    QString m_attributeName;
};
