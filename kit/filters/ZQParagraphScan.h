#pragma once
// One scan of one paragraph by ZQParagraphParser (private to the parser).
//
// The scan reads a "safe" copy of the text in which every backslash escape is
// masked, so an escaped character never opens or closes anything, and rewrites
// the paragraph in place through the filters as it goes. Records keep safe
// positions; the paragraph position of a safe position is found in a log of
// the rewrites (a Fenwick tree of length changes by where they end), so a
// rewrite never has to move records already made. Bracket levels (the text
// after an open "[") are kept on an explicit stack, so nesting depth costs no
// call stack.
//
// Every step is linear in the text: the part of the paragraph not yet reached
// is held aside and appended as the scan advances, so rewrites near the scan
// position never move the rest of the text; paired spans are rendered in one
// batch when a link needs its text or the paragraph ends; searches that could
// run to the end of the text (closing backticks, brackets, "?>", "]]>", ">")
// are answered from tables built once per scan.

#include "kit/model/ZQFilterRoles.h"
#include "kit/filters/ZQBacktickRuns.h"
#include "kit/filters/ZQParagraphParser.h"
#include "kit/filters/ZQRunBuilder.h"
#include "kit/model/ZQHighlighter.h"
#include "kit/model/ZQInlineMarker.h"
#include "platform/foundation/Regex.h"
#include "platform/text/AttributedString.h"
#include "platform/text/LargeArrayAllocator.h"

#include <QHash>
#include <QString>
#include <array>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class ZQLinkRef;

// The paragraph with its unscanned rest held aside. A short paragraph stays
// whole unless hold is Always: moving its rest on a rewrite costs less than
// giving it back piece by piece, where the rewrites are edits of the paragraph.
// Styling rewrites nothing: its paragraph, Never held, is not given back at all.
//
// For plain HTML (a paragraph without attributes, written for HTML with no
// records) the whole text is held aside and its HTML written beside it as
// plain text with its marked stretches: most paragraphs never become
// attributed text. A rewrite that needs the paragraph itself ends that: what
// was written becomes the paragraph's start, and the rest follows as above.
class ZQParagraphWindow {
public:
    enum class Hold { IfLong, Always, Never };
    ZQParagraphWindow(plat::MutableAttributedString& paragraph, bool plainHTML, Hold hold);
    // Brings back the text as it was up to original (safe) position end.
    void reach(qsizetype end);
    // The paragraph's text as it was.
    const QString& original() const { return m_original; }
    // Whether the text from position on is still held aside, as it was.
    bool holdsFrom(qsizetype position) const { return (m_plain || m_rest) && m_restTaken <= position; }
    // Whether the HTML is still written as plain text.
    bool plain() const { return m_plain; }
    // A rewrite of held text: the held text up to start is given back into
    // the piece returned, which takes what the rewrite makes (appendHeld reads
    // held text as it was); putPiece then counts the held text up to end as
    // taken. Pieces build up one after another and go into the paragraph in
    // one edit when it is next reached: a long paragraph of links is not
    // edited once per link. Not while plain.
    ZQRunBuilder& startPiece(qsizetype start);
    // The whole text as it was, while held aside (not plain).
    const plat::AttributedString& held() const { return *m_rest; }
    void appendHeld(ZQRunBuilder& piece, plat::Range range) const;
    void putPiece(qsizetype end) { m_restTaken = end; }

    // HTML in place of held text, plain or not: startHTML gives back the held
    // text up to start, putHTML and putHeldHTML write (mark, when given, is
    // the attributes of what is written and outlives the window), endHTML
    // counts the held text up to end as taken.
    void startHTML(qsizetype start);
    void putHTML(QStringView html, const plat::Attributes* mark);
    void putHeldHTML(plat::Range range);
    void endHTML(qsizetype end) { m_restTaken = end; }
    // Plain: html, unmarked, in place of the held text from start to end, in
    // one step (an escaped character, an entity).
    void putPlainHTML(qsizetype start, QStringView html, qsizetype end);
    // Plain: gives back the held text up to end as it was.
    void givePlainBack(qsizetype end);
    // Plain: rewrites text written at range (a range of the HTML) as html.
    void rewritePlain(plat::Range range, QStringView html);
    struct PlainEdit {
        plat::Range range; // of the HTML
        QString html;
    };
    // Plain: rewrites each text written at an edit's range (in order, apart)
    // as its html, the text after the first edit moved once, in place.
    void rewritePlain(std::span<const PlainEdit> edits);
    // Plain: writes the rest of the text as it was; the HTML is then whole.
    void finishPlain();
    // Plain, once whole: resolves the backslash escapes outside the marked
    // stretches as the escape filter does in attributed text. False, with
    // nothing changed, when an escaped character lies in a marked stretch.
    bool resolvePlainEscapes();
    const QString& plainText() const { return m_plainText; }
    // The marked stretches of the plain text, in order.
    std::vector<plat::Range> plainMarks() const;

private:
    // Ends plain writing: the paragraph becomes what was written and the rest.
    void leavePlain();
    void holdIfLong();

    struct Mark {
        plat::Range range;
        const plat::Attributes* attributes;
    };

    plat::MutableAttributedString& m_paragraph;
    const QString m_original;
    std::optional<plat::AttributedString> m_rest; // the whole text as it was, while held aside
    qsizetype m_restTaken = 0;                     // characters of it given back
    ZQRunBuilder m_pieces;                         // given back, not yet in the paragraph
    const qsizetype m_keptWhole; // a paragraph no longer than this is not held aside
    bool m_plain;
    QString m_plainText;       // while plain: the HTML written so far
    std::vector<Mark> m_marks; // its marked stretches
};

// The scan's records per delimiter run, span and link: one long paragraph's
// run to megabytes, which the heap maps afresh for every page (see
// LargeArrayAllocator).
template <class T>
using ZQPerMarkerArray = std::vector<T, plat::LargeArrayAllocator<T>>;

class ZQParagraphScan {
public:
    using Markers = ZQParagraphParser::Markers;
    using MarkerPtr = std::shared_ptr<ZQInlineMarker>;

    // plainHTML: the caller reads the result as plain HTML (wrotePlain,
    // plainText, plainMarks), so an HTML scan with no records need not
    // write the paragraph.
    ZQParagraphScan(ZQParagraphParser& parser, plat::MutableAttributedString& paragraph, Markers* highlighters,
                    qint64 options, ZQRenderContext& context, bool plainHTML = false);
    ~ZQParagraphScan();
    ZQParagraphScan(const ZQParagraphScan&) = delete;
    ZQParagraphScan& operator=(const ZQParagraphScan&) = delete;

    // The whole paragraph, then the escapes (option 4).
    void run();
    // After run: whether the HTML was written plain (see ZQParagraphWindow),
    // leaving the paragraph as it was; then the HTML and its marked stretches.
    bool wrotePlain() const { return m_window.plain(); }
    const QString& plainText() const { return m_window.plainText(); }
    std::vector<plat::Range> plainMarks() const { return m_window.plainMarks(); }
    // The tag check alone at position, the records going to the highlighters.
    void checkTagAt(qsizetype position);
    // Styling: paired spans go to spans as values, the other records to the
    // highlighters as before.
    void collectSpansAsValues(ZQParagraphParser::PairedSpans* spans) { m_spans = spans; }

private:
    friend struct ZQParagraphParser::ScanBuffers;

    // One bracket level (the top level is the first). Its delimiter runs are
    // the records of m_delimiters from base on.
    struct Level {
        size_t base = 0;
        int state = 0; // 0 text, 1 after "<", 2 after "<!", 4 a delimiter run reaching the end, 6 after "!"
        char16_t runChar = 0;
        qsizetype runStart = 0;
    };

    // An open bracket waiting for its closing bracket: its safe position,
    // whether it opens an image ("![") and how many links were made before
    // it: one made since lies in its text and rules it out (links do not
    // contain links, through images in them too).
    struct OpenBracket {
        qsizetype location = 0;
        bool image = false;
        qsizetype linksBefore = 0;
    };

    // A delimiter run that may open or close a span: safe range, character
    // and ZQInlinePatterns::delimiterRunType. Kept by value, as hostile pages
    // hold one per character.
    struct DelimiterRun {
        plat::Range range;
        char16_t delimiter = 0;
        quint8 type = 0;
    };

    // A paired span until it is written: its tags' safe ranges. Kept by
    // value, as most are written as their elements and never need a marker.
    struct PendingSpan {
        plat::Range open;
        plat::Range close;
        char16_t delimiter = 0;
        bool elements = false; // the tags are element markup (see ZQInlineMarkerTag::isForImageAlt)
    };

    // Pairs delimiter runs as they are met, in the text's order, with the
    // openers before them, as CommonMark does: a closer takes the nearest
    // opener of its character that the rule of three allows (and, for "+",
    // on its line), and the runs between the two are dropped. The openers
    // still waiting lie on a stack per character, and each kind of closer
    // keeps the lowest position an opener for it can still have (the
    // closer's own where a search found nothing), so that every run is
    // passed a bounded number of times however the runs are arranged.
    class DelimiterStacks {
    public:
        // Begins a list of runs of text.
        void start(const char16_t* text, bool quorvelMarkup);
        // Pairs run with the waiting openers, adding the pairs to pairs (with
        // elements), and keeps what is left of it when it can open.
        void feed(const DelimiterRun& run, ZQPerMarkerArray<PendingSpan>& pairs, bool elements);
        // Empties the stacks; those grown past kept give their room back.
        void clear(std::size_t kept);

    private:
        // An opener still waiting: what is left of it (its end moves back
        // as closers take from it), its first length modulo three and, for
        // "+", its line.
        struct Opener {
            qsizetype location;
            qint32 length;
            qint32 line;
            quint8 firstModThree;
            bool both; // it can close too
        };
        static constexpr std::size_t Characters = 5; // "*", "_", "~", "+", "-"
        static constexpr std::size_t KindsPerCharacter = 6; // can open or not, first length modulo three
        qint32 lineAt(qsizetype position);

        std::array<ZQPerMarkerArray<Opener>, Characters> m_stacks;
        std::array<qsizetype, Characters * KindsPerCharacter> m_bottoms{};
        const char16_t* m_text = nullptr;
        bool m_quorvelMarkup = false;
        qsizetype m_countedTo = -1; // line breaks are counted up to here, from the first "+" run
        qint32 m_line = 0;
    };

    // --- Positions and rewrites -----------------------------------------------
    qsizetype paragraphPosition(qsizetype safePosition) const;
    // The rewrite of text ending at safe position end changed its length by delta.
    void edited(qsizetype safeEnd, qint64 delta);
    void reachTo(qsizetype safeEnd);
    void replacePlain(qsizetype safePosition, qsizetype length, const QString& with);
    void escapePlain(qsizetype safePosition, char16_t c);
    bool htmlText() const { return m_options & ZQParagraphParser::HTMLTextOption; }
    void collect(const MarkerPtr& marker);
    // Whether paired spans are collected as values (see collectSpansAsValues).
    bool spansAsValues() const;
    // A paired span between tags at safe ranges open and close, as a value.
    void collectSpan(plat::Range open, plat::Range close, char16_t delimiter);
    // "ZQTARaw" = key over range, where nothing is marked yet.
    void markRaw(plat::Range range, const QString& key);

    // --- Scan loop --------------------------------------------------------------
    void step(qsizetype& i);
    // The first character at or after i that a step at the text's state would
    // do more with than pass by; m_n when there is none.
    qsizetype nextActive(qsizetype i) const;
    // Ends a level whose text runs up to safe position end; pair: its runs
    // pair among themselves (the top level, a link's text), else they wait
    // for the level below.
    void endSection(Level& level, qsizetype end, bool pair);
    void closeLevel(bool linkMade);

    // --- Delimiter runs and pairing ------------------------------------------
    // Reads the delimiter run starting at i to its end and classifies it
    // there; one reaching the paragraph's end is classified as its section ends.
    void readRun(Level& level, qsizetype& i);
    void classifyRun(Level& level, qsizetype runEnd);
    // Pairs the runs of m_delimiters from base on (a link's text) into
    // pending spans; the caller drops the runs.
    void pairDelimiters(size_t base, bool forImageAlt);
    // A run met at the top level (no bracket open) or coming down to it.
    void pairAtTop(const DelimiterRun& run);
    // Renders every pending span.
    void flushSpans();
    // Whether span can be written as its elements without the filter: HTML
    // with no highlighters, neither a tag nor code nor part of an image's
    // alternative text.
    bool writesSpanAsElements(const PendingSpan& span) const;
    // A lone span over text with no attributes written as its element in one
    // edit; false when the filter has to write it.
    bool writeSpanHTML(const PendingSpan& span);
    // Every pending span written as its elements while the window writes
    // plain HTML, in one edit; false when the filter has to write them.
    bool writeSpansPlain();
    // Every pending span written as rich text with no marker records, in one
    // edit; false when the filter has to write them (records are collected,
    // or a span is a tag).
    bool writeSpansRich();
    // A tag alone, its text still held aside, written as its chips into the
    // pieces with no marker record; false otherwise.
    bool writeTagRich();
    struct RichTagEdit {
        plat::Range safe;     // the tag in the safe text
        qsizetype beforeEnd;  // its end in the paragraph before rendering
        std::size_t span;
        bool open;
    };
    // Renders spans whose tags hold safe ranges and logs each tag's rewrite.
    ZQProcessLength renderSpans(const Markers& spans);
    struct TagEdit {
        plat::Range safe;   // the tag in the safe text
        plat::Range before; // the tag in the paragraph before rendering
        std::shared_ptr<ZQInlineMarkerTag> tag;
    };
    // Sets each tag's names as written; the tags no other tag holds, in text order.
    std::vector<ZQInlineMarker*> setTagNames(const Markers& spans) const;

    // --- Code spans and entities ---------------------------------------------------
    qsizetype tryCodeSpan(qsizetype i);
    // A code span in HTML with no highlighters written as its element in one
    // edit (elements: its tags are element markup); false when the filter has
    // to write it.
    bool writeCodeSpanHTML(qsizetype i, qsizetype runLength, qsizetype spanLength, bool elements);
    // A code span in rich text with no highlighters: its body, styled as code
    // (which keeps its escapes), in place of the span in one edit; false when the filter
    // has to write it.
    bool writeCodeSpanRich(qsizetype i, qsizetype runLength, qsizetype spanLength);
    // Appends body of text to piece as rich text shows code.
    void appendCodeRich(ZQRunBuilder& piece, const plat::AttributedString& text, plat::Range body, bool apart);
    // Whether the code span opening at i may touch the last one in rich text:
    // only delimiter runs, which emphasis can take away, stand between them.
    bool mayTouchLastCode(qsizetype i) const;
    qsizetype tryEntity(qsizetype i);

    // --- Links and images ---------------------------------------------------------
    void openBracket(qsizetype i, bool image);
    // An open "![" lies on the stack: what is rendered now may end up in an
    // image's alternative text.
    bool insideImageOpener() const;
    // At "]" (safe position j): the safe characters after it that the link took,
    // or -1 when no link was made.
    qsizetype tryLink(qsizetype j, Level& level);
    // Rich links and images left as written for an image's text become what
    // they are once no image can take them: when the last "![" below them
    // makes none.
    void writeAltLinks();
    // A link or footnote reference to ref from "[" at p to the tail's end,
    // its text still held aside as it was, written as it comes back; the
    // destination and title decoded first when decode is set.
    void writeFreshLink(qsizetype p, qsizetype j, qsizetype tailEnd, const ZQLinkRef& ref, bool decode);
    qsizetype matchingClose(qsizetype open);
    std::shared_ptr<ZQLinkRef> lookUp(qsizetype from, qsizetype to);
    // The copy the last use of the definition made, when this use (never an
    // image) would make one alike; else null.
    std::shared_ptr<ZQLinkRef> useAsBefore(const std::shared_ptr<ZQLinkRef>& defined, quint64 kind,
                                           QStringView label) const;

    // --- Raw HTML and autolinks ---------------------------------------------------
    // After "<" at i - 1: the safe position to resume at, or -1 when "<" is text.
    qsizetype tryAngle(qsizetype i);
    // An open tag or an autolink after "<" at i - 1, rendered.
    qsizetype tryTag(qsizetype i);
    qsizetype tryBang(qsizetype i);
    qsizetype rawHtml(qsizetype start, qsizetype end);
    // Raw HTML from start when pattern matches at i and ends with the first
    // close found from searchFrom; the safe position after it, or -1.
    qsizetype rawHtmlClosedBy(const plat::Regex& pattern, qsizetype start, qsizetype i, const QString& close,
                              qsizetype searchFrom, qsizetype& memo);
    // The end of the tag or autolink that begins after "<" at i - 1, or -1.
    qsizetype checkingTag(qsizetype i, quint64* nodeType, QString* link);
    // The first c ('"', '\'' or '>') at or after from, or -1.
    qsizetype nextCharacter(char16_t c, qsizetype from);
    qsizetype nextOccurrence(const QString& what, qsizetype from, qsizetype& memo);

    ZQParagraphParser& m_parser;
    // The parser's buffers, or the scan's own while another scan of the
    // parser holds those.
    std::unique_ptr<ZQParagraphParser::ScanBuffers> m_ownBuffers;
    ZQParagraphParser::ScanBuffers& m_buffers;
    plat::MutableAttributedString& m_paragraph;
    ZQParagraphWindow m_window;
    Markers* m_highlighters;
    ZQParagraphParser::PairedSpans* m_spans = nullptr;
    qint64 m_options;
    ZQRenderContext& m_context;
    bool m_quorvelMarkup;

    const QString m_unsafe;
    const QString m_safe;
    const char16_t* m_u;
    const char16_t* m_s;
    const qsizetype m_n;
    ZQPerMarkerArray<qint64>& m_edits; // Fenwick tree of length changes by safe end position, from the first
    bool m_edited = false;        // whether any rewrite changed a length (styling makes none)
    qsizetype m_scanned = 0;      // the original text is back in the paragraph up to here

    ZQPerMarkerArray<Level>& m_levels;
    // Delimiter runs of every open bracket level, lowest level first: an
    // opener that meets no "]" leaves its runs where they are, to the level
    // below (at the top level, to be paired there).
    ZQPerMarkerArray<DelimiterRun>& m_delimiters;
    ZQPerMarkerArray<OpenBracket>& m_linkMarkers;
    std::vector<char>& m_imageBelow; // per opener: an image opener lies below it
    ZQPerMarkerArray<PendingSpan>& m_pending; // paired spans, until rendered

    // The last label looked up, as written, and the reference it found (or null).
    std::optional<std::pair<QString, std::shared_ptr<ZQLinkRef>>> m_lastLabel;
    // A footnote or, while styling, a reference used all over a paragraph:
    // its uses' records share the copy the first made while it stays alike
    // (nothing changes such a copy once a record holds it), rather than a
    // copy and its strings per use. So do, while styling, inline links of one
    // tail: the last one's (no definition) is kept with its tail as written.
    std::shared_ptr<ZQLinkRef> m_lastDefined;
    std::shared_ptr<ZQLinkRef> m_lastUse;
    QStringView m_lastTail;

    // A rich link or image made inside an open "![", left as written: should
    // that opener make no image, it is written as itself after all. Safe
    // positions of its "[", "]" and tail's end; in the order they closed.
    struct AltLink {
        qsizetype open, close, tailEnd;
        std::shared_ptr<ZQInlineMarker> record;
        std::shared_ptr<ZQLinkRef> defined;
    };
    std::vector<AltLink> m_altLinks;
    qsizetype m_linksMade = 0; // links (not images) made so far: see OpenBracket

    // Built on first use.
    ZQBacktickRuns m_backtickRuns;
    // The code style of rich text, and what it made of each run dictionary met.
    std::optional<plat::Attributes> m_codeStyle;
    std::optional<plat::Attributes> m_codeApartStyle;
    ZQHighlighter::PaintMemo m_codeMemo;
    bool m_backtickScanned = false; // the first opener read the text for its closer
    // Where the last code span written as rich text ends in the markup, and
    // whether it took the other code value (so that the next takes the first).
    qsizetype m_lastCodeEnd = -1;
    bool m_lastCodeApart = false;
    std::vector<qint32> m_close; // matching ")" or "]" of each "(" or "[", else -1
    // Next "?>", "]]>" and "--" at or after the last search; -2 unknown, -1 none.
    qsizetype m_piClose = -2, m_cdataClose = -2, m_dashes = -2;
    std::vector<qint32> m_positions[3]; // of '"', '\'' and '>', ascending
    bool m_positionsIndexed = false;
    // Kept between spans: a paragraph of code spans renders them one by one.
    ZQPerMarkerArray<TagEdit> m_tagEdits;
    ZQPerMarkerArray<RichTagEdit> m_richTagEdits;
    Markers m_oneSpan;
};

// What a scan keeps in vectors, held by the parser between scans: a page of
// paragraphs does not allocate them once each. A scan takes them empty and
// gives them back so.
struct ZQParagraphParser::ScanBuffers {
    bool inUse = false;
    ZQPerMarkerArray<qint64> edits;
    ZQPerMarkerArray<ZQParagraphScan::Level> levels;
    ZQPerMarkerArray<ZQParagraphScan::DelimiterRun> delimiters;
    ZQPerMarkerArray<ZQParagraphScan::OpenBracket> linkMarkers;
    std::vector<char> imageBelow;
    ZQPerMarkerArray<ZQParagraphScan::PendingSpan> pending;
    // The top level's runs are paired as they are met, into pairs of their
    // own until the paragraph ends (a link's text flushes pending spans
    // first); a link's text is paired apart when the link is made.
    ZQParagraphScan::DelimiterStacks topStacks;
    ZQPerMarkerArray<ZQParagraphScan::PendingSpan> topPending;
    ZQParagraphScan::DelimiterStacks linkStacks;
};

inline void ZQParagraphScan::pairAtTop(const DelimiterRun& run)
{
    // Whether the tags are element markup is known when the paragraph ends.
    m_buffers.topStacks.feed(run, m_buffers.topPending, false);
}
