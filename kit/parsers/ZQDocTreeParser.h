#pragma once
// Turns the markup of a page (Markdown or Quorvel Markup) into its block tree:
// a ZSTree whose root holds an empty ZQTextNode and whose nodes hold one
// ZQTextNode per block or line. Link reference and footnote definitions are
// taken out of paragraphs into a map, and footnotes are numbered in text order.

#include "kit/filters/ZQParagraphParser.h"
#include "kit/foundation/ZSTree.h"
#include "kit/model/ZQLinkRef.h"
#include "platform/foundation/CharacterSet.h"
#include "platform/foundation/Range.h"
#include "platform/foundation/Regex.h"

#include <QHash>
#include <QString>
#include <bitset>
#include <functional>
#include <memory>
#include <vector>

class ZQTextNode;
class ZQTextNodeListItem;
class ZQFilterPipe;
class ZQLeafBlockParser;

class ZQDocTreeParser {
public:
    // A character set whose ASCII half is read from a table: the parser asks it
    // about the first characters of nearly every line, and most are ASCII.
    class FastCharacterSet {
    public:
        explicit FastCharacterSet(plat::CharacterSet set);
        bool contains(QChar c) const { return c.unicode() < 128 ? m_ascii[c.unicode()] : m_set.contains(c); }
        const plat::CharacterSet& set() const { return m_set; }

    private:
        plat::CharacterSet m_set;
        bool m_ascii[128];
    };

    // Bits of the parsing option.
    static constexpr qint64 TrimLazyLines = 2;          // a lazy line's content loses its leading white space
    static constexpr qint64 SkipListIndent = 8;         // list indentation left out of content ranges
    static constexpr qint64 RecordMarkerRanges = 16;    // quote markers of every line, definition ranges
    static constexpr qint64 QuorvelMarkup = 0x100000;   // the own dialect (read by the leaf filters)
    // Contents share the text's buffer rather than copy it: for a caller that
    // drops the tree before it changes the text, which would otherwise be copied whole.
    static constexpr qint64 ShareText = 0x200000;
    // Blank lines between the page's blocks that neither the export nor the
    // styling reads are let go once the blocks around them are settled (their
    // nodes reused under StreamSettledBlocks): a large page's tree would
    // otherwise hold a node for every blank line.
    static constexpr qint64 DropSettledBlankLines = 0x400000;
    // Lines merged into a paragraph record no content ranges of their own:
    // only styling in place reads them.
    static constexpr qint64 SkipMergedRanges = 0x800000;
    // The page's top-level blocks that no later line can change go to the
    // settled-block handler as the parse reaches them, finished (their
    // definitions taken out, their footnotes numbered), and are let go
    // afterwards: the tree returned holds only the blocks after them. For the
    // export, which then never holds a large page's whole tree.
    static constexpr qint64 StreamSettledBlocks = 0x1000000;
    // Under DropSettledBlankLines: the caller reads only whether blank lines
    // part two items, not how many (the styling and the export): one stays.
    static constexpr qint64 OneBlankLineReadBetweenItems = 0x2000000;
    // Only spaces and tabs make a line blank, as in CommonMark: a line of a
    // vertical tab or a no-break space is text (the export, the rich text,
    // which must keep it, and the styling, which must show the blocks they
    // read). Without it any white space does.
    static constexpr qint64 OnlySpacesMakeBlankLines = 0x4000000;
    // A run of the page's blank lines that are each a line feed alone is one
    // blank line node holding them all (see ZQTextNode::mergeLineFeedLine),
    // not one per line, unless it follows indented code (whose blank lines
    // the code reads one by one): for the rich text, which writes the run's
    // line breaks as one piece.
    static constexpr qint64 MergeBlankLineRuns = 0x8000000;

    // Under StreamSettledBlocks: given the root and the count of its first
    // children that are settled; they leave the tree when it returns.
    using SettledBlocksHandler = std::function<void(const ZSTree& root, qsizetype count)>;
    void setSettledBlocksHandler(SettledBlocksHandler handler) { m_settledBlocks = std::move(handler); }

    // The deepest nesting of quotes and list items the tree holds. A marker
    // that would open a container below it is text of the deepest container:
    // only a hostile page nests this far, and a bound keeps every walk of the
    // tree (joining, writing, styling, the rich text's paragraph styles)
    // shallow and its cost per level from adding up over the whole page.
    static constexpr qsizetype MaxContainerDepth = 128;

    ZQDocTreeParser();

    // Parses the lines of text within range. With a null map no definitions are
    // taken out of paragraphs; duplicatedLinkRef receives later definitions of a
    // label already defined; highlighters receives the range of every backslash
    // escape. The returned tree belongs to the caller.
    ZSTree processDocTree(const QString& text, plat::Range inRange, ZQLinkRefMap* linkRefMap,
                          std::vector<std::shared_ptr<ZQLinkRef>>* duplicatedLinkRef,
                          std::vector<plat::Range>* highlighters, qint64 option);

    // Whether the line (its first blanks included) starts an HTML block.
    static bool checkHTMLBlock(const QString& line);
    // What ends the HTML block the line starts: the text whose line closes it
    // (a comment's "-->", a script's closing tag, ...), empty when a blank line does.
    static QString htmlBlockEnd(const QString& line);
    static bool containsHTMLBlockEnd(QStringView line, const QString& end);

    // Where a footnote body lost the blanks its line began with: at, in the
    // body as read; removed, how many characters went.
    struct BodyCut {
        qsizetype at;
        qsizetype removed;
    };
    // A footnote body as read from its definition's text: its lines after
    // the first lose up to four columns of blanks, the indentation that keeps
    // them in the definition's paragraph; a body begun below its definition's
    // line loses all the blanks its first line begins with. cuts (when
    // given) receives where.
    static QString footnoteBody(QStringView written, std::vector<BodyCut>* cuts = nullptr);

private:
    struct Line;
    // A stored footnote definition, numbered by its place in the text.
    struct Footnote {
        qsizetype lineLocation;
        int running;
        std::shared_ptr<ZQLinkRef> ref;
    };

    ZSTree parseLine(Line& line, const ZSTree& parentNode);
    // belowOpenFence: the line was not looked at for raw HTML, as it may be code.
    ZSTree parseContainers(Line& line, bool belowOpenFence);
    // A line of a quote's sign alone (">" or "> " and its line end) while the
    // page's last block is a quote: the quote's blank line (in its deepest
    // open item), found without the container steps for every level, as a
    // quote's empty lines are many; and "> " with a bullet alone after an
    // item of the quote, its empty item. Returns where the next line goes;
    // null when the line is no such line or an open item or fence would take it.
    ZSTree lineAfterQuoteSign(Line& line);
    // A block of raw HTML the line opens at the page's top level; none when it opens none.
    ZSTree openHTMLBlock(Line& line);
    // Whether the line's "<!" is followed by an escape, which opens no block.
    bool escapedAfterBang(const Line& line) const;
    // Whether the line is a bullet sign and its line end alone, and the
    // root's last child an item: nothing but the list's steps can take it.
    bool signAloneAfterItem(const Line& line) const;
    // The empty item of a bullet alone at sign before the line feed, in
    // container, and its blank line, made without the list steps' general
    // reading of the marker: a list of empty items is many of them.
    ZSTree emptyItemAt(Line& line, const ZSTree& container, qsizetype sign);
    // The list steps' last part, shared with emptyItemAt: the item made of
    // the marker's line (whole) put in container, and an empty item's blank
    // line, the line's rest from p.
    ZSTree appendItem(const ZSTree& container, std::shared_ptr<ZQTextNode> item, plat::Range whole,
                      plat::Range marker);
    void appendLineEnd(const ZSTree& item, const Line& line, qsizetype p);
    // Moves from down through the open items the indentation reaches; depth
    // counts the levels descended.
    void descendIntoOpenItems(ZSTree& from, qint64 indent, qint64* parentIndent, qsizetype* depth) const;
    bool isIndentCode(qint64 indent, const Line& line, qint64 parentIndent, const ZSTree& parentNode) const;
    // The line goes into the open fenced block; answers where the next line begins.
    ZSTree checkFencedBlock(Line& line, const ZSTree& block, qint64 parentIndent, qsizetype p);
    ZSTree parseLeafBlock(Line& line, qsizetype p, const ZSTree& parentNode);
    // container: where the item goes; a "#" item continues the numbering of the
    // list its last child belongs to.
    std::shared_ptr<ZQTextNodeListItem> parseListMarker(QStringView marker, const ZSTree& container) const;
    qsizetype checkTaskItem(Line& line, const plat::TextCheckingResult& task, const std::shared_ptr<ZQTextNode>& item);
    ZSTree lazinessCheck(const ZSTree& node) const;
    ZSTree parseRest(Line& line, qsizetype p, ZSTree container, qint64 parentIndent);
    QString contentFrom(const Line& line, qsizetype p) const;
    // A quote marker's text (inLine on the working line, its sign ending at signEnd).
    QString quoteMarkerContent(const Line& line, plat::Range inLine, qsizetype signEnd) const;
    // The text of a line, or a part of one; shared with the page under ShareText.
    QString lineText(plat::Range range) const;
    void append(const ZSTree& parent, std::shared_ptr<ZQTextNode> node);
    // Under MergeBlankLineRuns: the line feed alone at lineFeed joins the
    // root's last child, a run of such lines; answers whether it did.
    bool joinsBlankLineRun(qsizetype lineFeed);
    // A node for a blank line: one let go before, or a new one.
    std::pair<ZSTree, ZQTextNode*> blankLineNode(plat::Range lineRange);
    // Under DropSettledBlankLines, a blank line for the root that would have
    // the one before it let go at once takes that one's node; null when not.
    ZQTextNode* moveSettledBlankLine(plat::Range lineRange);
    // The same for a blank line bound for an item inside a quote whose
    // children end in two blank lines (the quote's lines all go there).
    ZQTextNode* moveSettledBlankLineInItem(const ZSTree& item, plat::Range lineRange);
    // Swaps the container's last two children and sets the node now last
    // over the line: the blank line that was last but one is let go.
    ZQTextNode* reuseLastButOne(const ZSTree& container, plat::Range lineRange);
    // Under DropSettledBlankLines: lets go the run of blank lines before the
    // page's last two blocks when neither the parse nor the export reads it.
    void dropSettledBlankLines();
    void appendTree(const ZSTree& parent, ZSTree child);

    // After the lines: definitions, trailing blank lines of lists, footnote numbers.
    void finishTree();
    // The same for the root's first count children alone (all of them when
    // negative), whose next sibling, if any, is in the tree already; returns
    // how many children took their place.
    qsizetype finishBlocks(qsizetype count);
    // Under StreamSettledBlocks: hands the settled blocks on and lets them go.
    void passSettledBlocks();
    // Takes the definitions at the start of a paragraph that begins with "["
    // out of it (its content from indent on); answers whether nothing else
    // is left.
    bool parseLinkRef(ZQTextNode* paragraph, qsizetype indent);
    // The paragraph's content from from for length, with the blanks its
    // lines lost put back.
    QString withTrimmedBlanks(const ZQTextNode& paragraph, qsizetype indent, qsizetype from, qsizetype length) const;
    static bool isSameList(const ZQTextNode* a, const ZQTextNode* b);

    std::shared_ptr<const plat::Regex> m_linkInlineRefMarkerPattern;
    FastCharacterSet m_blank;
    // What a blank line holds under OnlySpacesMakeBlankLines: spaces, tabs
    // and its line end.
    FastCharacterSet m_lineBlank;
    // What a blank line holds in this parse: one of the two sets.
    const FastCharacterSet* m_blankLine = &m_blank;
    FastCharacterSet m_newlineCharset;

    std::shared_ptr<ZQFilterPipe> m_filterProvider;
    std::vector<plat::ObjectPtr> m_leafBreakBlockFilters;
    std::vector<ZQLeafBlockParser*> m_leafParsers; // the same filters in their role
    // For each of them, the ASCII marker characters its blocks may begin with:
    // Markdown's at 0-127, Quorvel Markup's at 128-255.
    std::vector<std::bitset<256>> m_leafStarts;
    // Their union: most lines begin with a character no leaf block does.
    std::bitset<256> m_anyLeafStarts;
    ZQLeafBlockParser* m_dividerParser = nullptr;

    // The tree being built; handed to the caller at the end, so that the parser
    // keeps no page alive after it.
    ZSTree m_rootNode;

    // State of one parse.
    const QString* m_text = nullptr;
    ZQLinkRefMap* m_linkRefMap = nullptr;
    std::vector<std::shared_ptr<ZQLinkRef>>* m_duplicatedLinkRef = nullptr;
    qint64 m_option = 0;
    // Definitions next to each other often name one destination.
    ZQParagraphParser::RecentStrings m_recentDestinations;
    // The node appended last: the end of the tree's rightmost path, which is where
    // a lazy line looks for the paragraph it continues.
    ZSTree m_lastLeaf;
    std::vector<Footnote> m_footnotes;
    qint64 m_footnotesNumbered = 0;
    // The blanks that lines taken into a paragraph lost (with TrimLazyLines),
    // by the paragraph's first line and where in its content each line
    // begins: a footnote body reads its lines with them.
    QHash<qsizetype, std::vector<std::pair<qsizetype, QString>>> m_trimmedBlanks;
    SettledBlocksHandler m_settledBlocks;
    // The root's children up to here were looked at for the last block that
    // ends the blocks before it (see passSettledBlocks), found at m_lastBoundary.
    qsizetype m_boundaryScanned = 0;
    qsizetype m_lastBoundary = 0;
    // The end of the open HTML block; empty when a blank line ends it.
    QString m_htmlBlockEnd;
    // Blank lines let go under DropSettledBlankLines, for the next ones.
    std::vector<ZSTree> m_spareBlankLines;
    // The line just parsed was a blank line for the root that took the node
    // of the blank line before it (moveSettledBlankLine) and stands behind
    // another: the tree's last two blocks are blank lines, which the next
    // blank lines take over in turn.
    bool m_blankLineMoved = false;
};
