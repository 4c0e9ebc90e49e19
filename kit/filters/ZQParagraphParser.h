#pragma once
// The inline parser of both dialects. It finds the inline constructs of one
// paragraph (emphasis-family runs, code spans, links and images, raw HTML,
// autolinks, entities) and has each rendered at once, in place, by the inline
// filter that owns it, for the render target the context names. For the markup
// target nothing changes and the records the markup editor styles are collected.
//
// Its class operations read the destination and title of a link: inside the
// parentheses of an inline link, and after the colon of a link reference
// definition.

#include "platform/foundation/Object.h"
#include "platform/foundation/Range.h"
#include "platform/text/AttributedString.h"

#include <QString>
#include <QStringView>
#include <array>
#include <memory>
#include <optional>
#include <vector>

class ZQBaseFilter;
class ZQEscapeFilter;
class ZQImageFilter;
class ZQInlineMarker;
class ZQLinkFilter;
class ZQLinkRef;
class ZQRenderContext;
class ZQTagEntityFilter;

class ZQParagraphParser : public plat::Object {
public:
    // Bits of parseParagraph's options.
    enum ParseOption : qint64 {
        RenderOption = 4,     // entities rendered, escapes resolved after the scan
        HighlightOption = 16, // every inline record collected
        ImageScanOption = 32, // image records collected
        HTMLTextOption = 64,  // "<", ">", "&" and '"' of plain text written as entities
    };

    using Markers = std::vector<std::shared_ptr<ZQInlineMarker>>;
    // A paired span (emphasis, strong, strike, tag, code) as styling reads
    // it: its tags' ranges in the paragraph, its character, and how many
    // records were collected before it, so that it keeps its place among
    // them. A value: a page of spans makes no marker objects.
    struct PairedSpan {
        plat::Range open;
        plat::Range close;
        char16_t delimiter = 0;
        std::size_t recordsBefore = 0;
    };
    using PairedSpans = std::vector<PairedSpan>;

    ZQParagraphParser();
    ~ZQParagraphParser() override;

    QString className() const override { return QStringLiteral("ZQParagraphParser"); }

    // Scans paragraph, rewriting it for the context's render target; records go
    // to highlighters (may be null) as the options ask.
    void parseParagraph(plat::MutableAttributedString& paragraph, Markers* highlighters, qint64 parseOptions,
                        ZQRenderContext& context);
    // The same for styling (the markup target, HighlightOption), with the
    // paired spans going to spans instead of highlighters.
    void parseParagraph(plat::MutableAttributedString& paragraph, Markers* highlighters, PairedSpans* spans,
                        qint64 parseOptions, ZQRenderContext& context);
    // A paragraph's HTML as parseParagraph writes it for the HTML target
    // with no records: the text, and where it is marked raw ("ZQTARaw"),
    // told by the stretches written plain or, when the paragraph had to be
    // written as attributed text, by that text.
    struct HTML {
        QString text;
        std::vector<plat::Range> raw; // in order, apart
        std::optional<plat::MutableAttributedString> attributed;
        bool rawAt(qsizetype position) const;
        // Whether the character at position is text as it stands: raw, or a
        // character a reference stands for.
        bool literalAt(qsizetype position) const;
    };
    // Plain prose is scanned too: a caller that meets much of it asks
    // isPlainProse first.
    HTML paragraphHTML(const QString& text, qint64 parseOptions, ZQRenderContext& context);
    // Whether nothing in text can open, close, escape or need escaping: the
    // scan would give such a paragraph back as it is, for every target.
    static bool isPlainProse(QStringView text);
    // The same, telling also whether text holds a tab (read only when it is plain).
    static bool isPlainProse(QStringView text, bool& hasTabs);

    // A typed "<...>" or "</...>" at range of text: 1 raw HTML, 2 autolink, 0 neither.
    int checkTag(const plat::AttributedString& text, plat::Range range);

    // The last two strings read of a kind. A page links to the same place
    // many times, mostly one link after another or taking turns with an
    // image's, and its links' texts repeat alike ("here", a note's label):
    // such a string shares the one kept, not a new copy.
    class RecentStrings {
    public:
        // The kept string equal to text; one not kept replaces the older.
        const QString& share(QStringView text);

    private:
        std::array<QString, 2> m_last;
        std::size_t m_older = 0;
    };
    RecentStrings& recentDestinations() { return m_recentDestinations; }
    RecentStrings& recentLinkTexts() { return m_recentLinkTexts; }

    // Reads destination and optional title from the start of text. effectRange (when
    // given) receives the consumed part (0, length). With matched set, nothing but
    // white space may follow that part. Null when no valid destination is there.
    // recent (when given) shares a destination read just before.
    static std::shared_ptr<ZQLinkRef> parseLinkAndTitle(QStringView text, plat::Range* effectRange, bool matched,
                                                        qint64 parseOptions, RecentStrings* recent = nullptr);
    // What parseLinkAndTitle reads, as ranges of text, with no reference
    // made: a definition that is only read past needs no more.
    struct LinkAndTitle {
        plat::Range destination;
        plat::Range title; // empty without one
        bool withTitle = false;
        bool angle = false; // the destination is written in "<...>"
        char16_t titleQuote = 0;
        qsizetype consumed = 0;
    };
    static std::optional<LinkAndTitle> readLinkAndTitle(QStringView text, bool matched);

    // The parser's own inline filters.
    const std::shared_ptr<ZQLinkFilter>& linkFilter() const { return m_linkFilter; }
    const std::shared_ptr<ZQImageFilter>& imageFilter() const { return m_imageFilter; }
    const std::shared_ptr<ZQBaseFilter>& baseFilter() const { return m_baseFilter; }
    const std::shared_ptr<ZQTagEntityFilter>& tagEntityFilter() const { return m_tagEntityFilter; }
    const std::shared_ptr<ZQEscapeFilter>& escapeFilter() const { return m_escapeFilter; }

    // Vectors a scan of the parser borrows (defined with the scan).
    struct ScanBuffers;
    ScanBuffers& scanBuffers() { return *m_scanBuffers; }

private:
    std::unique_ptr<ScanBuffers> m_scanBuffers;
    RecentStrings m_recentDestinations;
    RecentStrings m_recentLinkTexts;
    std::shared_ptr<ZQLinkFilter> m_linkFilter;
    std::shared_ptr<ZQImageFilter> m_imageFilter;
    std::shared_ptr<ZQBaseFilter> m_baseFilter;
    std::shared_ptr<ZQTagEntityFilter> m_tagEntityFilter;
    std::shared_ptr<ZQEscapeFilter> m_escapeFilter;
};
