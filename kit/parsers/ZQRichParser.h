#pragma once
// Reads rich text back into structure: the block tree (the same ZSTree of
// ZQTextNode the markup parser builds) from the block attributes and leading
// tabs of each line, native text lists included, and one paragraph's styles
// as inline markup. One parser per render engine object, one thread at a time.

#include "kit/foundation/ZSTree.h"
#include "kit/model/ZQEditorTypes.h"
#include "kit/model/ZQLinkRef.h"
#include "platform/foundation/CharacterSet.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Range.h"
#include "platform/foundation/Value.h"
#include "platform/text/Attributes.h"
#include "platform/text/LargeArrayAllocator.h"

#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

class ZQFilterPipe;
class ZQInlineMarker;
class ZQListStyle;
class ZQRenderContext;
class ZQRichRuns;
class ZQRichSlice;
class ZQRichToMarkdownWriter;
class ZQTextNode;
class ZQTextNodeListIndentTabs;
namespace plat {
class AttributedString;
} // namespace plat

// One attribute found in rich text: its name, value and range.
class ZQRichAttribute : public plat::Object {
public:
    static std::shared_ptr<ZQRichAttribute> attribute(const QString& name, const plat::Value& attr, plat::Range range);

    QString className() const override { return QStringLiteral("ZQRichAttribute"); }
    // The value is copied with its own copy operation.
    plat::ObjectPtr copy() const override;

    const plat::Value& attribute() const { return m_attribute; }
    void setAttribute(const plat::Value& attribute) { m_attribute = attribute; }
    const QString& name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    plat::Range range() const { return m_range; }
    void setRange(plat::Range range) { m_range = range; }

private:
    plat::Value m_attribute;
    QString m_name;
    plat::Range m_range;
};

using ZQRichAttributePtr = std::shared_ptr<ZQRichAttribute>;

// A search from one place over the lines of a paragraph that the next
// line's question goes on: each indented line of a long paragraph after an
// HTML block asks from the same place, and searching from there again each
// time would cost the square of the lines. By the place searched from.
struct ZQHtmlScan {
    qsizetype to = -1; // nothing found up to here
    qsizetype found = -1; // or where it was found
};
using ZQHtmlScans = std::unordered_map<qsizetype, ZQHtmlScan>;

class ZQRichParser : public plat::Object {
public:
    using IndentTabsList = std::vector<std::shared_ptr<ZQTextNodeListIndentTabs>>;
    using Markers = std::vector<std::shared_ptr<ZQInlineMarker>>;

    ZQRichParser();
    ~ZQRichParser() override;

    QString className() const override { return QStringLiteral("ZQRichParser"); }

    // The block tree of the whole text (inRange is not read: the whole text is
    // always parsed). unusedListIndentTab, when given, receives the list-indent
    // tabs that no list item took, one record per tab.
    ZSTree processDocTree(const plat::AttributedString& content, IndentTabsList* unusedListIndentTab,
                          plat::Range inRange);
    // The block tree of the lines from `from` on as a text of their own; from
    // must be a line start that no construct before it reaches across. It ends
    // after the first blank line of the root that starts at or after
    // atLeastTo and that mayEndAfter accepts, or at the text's end; parsedTo
    // receives where. A null tree when a line belongs to a native text list,
    // which only the whole text can tell. A caller that has looked the whole
    // text over tells what it may hold, so that no line is asked again.
    struct TextHolds {
        bool nativeLists;
        bool entities;
    };
    ZSTree processDocTree(const plat::AttributedString& content, IndentTabsList* unusedListIndentTab,
                          qsizetype from, qsizetype atLeastTo,
                          const std::function<bool(plat::Range blankLine)>& mayEndAfter, qsizetype& parsedTo,
                          TextHolds holds = {true, true});
    // Off, paragraph nodes carry no copy of their rich text: a caller that
    // only reads the tree's structure and ranges is spared a copy per line.
    bool rendersContent() const { return m_rendersContent; }
    void setRendersContent(bool renders) { m_rendersContent = renders; }
    // On, paragraph nodes (a fenced block's lines too) carry no copy of their
    // rich text either, only their ranges in the text (the content range, and
    // each line's for a merged one): a caller that reads each paragraph where
    // it stands is spared a copy per paragraph. Indented code still joins its
    // lines' rich text. An item whose marker ends its line holds the line's
    // end (ZQTextNode::StatusLineEndHeld) instead of a blank line node.
    bool paragraphsInPlace() const { return m_paragraphsInPlace; }
    void setParagraphsInPlace(bool inPlace) { m_paragraphsInPlace = inPlace; }
    // The runs of the text the next whole parse reads, read already by the
    // caller: the parse takes the runs that mark lines from them instead of
    // walking the text again. They must stay while set; null sets none.
    void setTextRuns(const ZQRichRuns* runs) { m_textRuns = runs; }
    // The markup of one paragraph's rich text in the context's markup type.
    // asItStands, when given, tells whether the markup is the text itself
    // (words alone, with a heading's underline, in no marker).
    QString parseParagraph(const ZQRichSlice& paragraph, ZQRenderContext& context, bool* asItStands = nullptr);
    QString parseParagraph(const plat::AttributedString& paragraph, ZQRenderContext& context);

    // The tree of the parse under way: a finished parse hands its tree to the
    // caller alone, since a whole page's tree is large and kept here would
    // live on until the next parse.
    const std::shared_ptr<ZQTextNode>& root() const { return m_root; }
    const ZSTree& rootNode() const { return m_rootNode; }
    const std::shared_ptr<ZQFilterPipe>& filterProvider() const { return m_filterProvider; }
    const std::vector<plat::ObjectPtr>& inlineFilters() const { return m_inlineFilters; }

private:
    ZSTree takeTree();
    // One list-indent tab of a line: its offset in the line and its list style.
    struct VirtualTab {
        qsizetype offset;
        std::shared_ptr<ZQListStyle> listStyle;
    };
    using VirtualTabs = std::vector<VirtualTab>;
    // A block attribute of a line: its range, kind (the place of its name
    // among the block attributes' names) and value (the value stays in the
    // text's runs, or in the native list's record).
    struct LineAttribute {
        plat::Range range;
        int kind;
        const plat::Value* value;
    };
    // Takes the list-indent tab at that offset of the line out of the list.
    static std::shared_ptr<ZQListStyle> takeVirtualTab(VirtualTabs& virtualTabs, qsizetype offset);

    std::vector<ZQRichAttributePtr> tidyMarkups(std::vector<ZQRichAttributePtr> attributes,
                                                const plat::AttributedString& content) const;
    // The line's blocks, found from the root of the tree under parse; the
    // node the next line's blocks go on from.
    ZSTree parseLine(const plat::AttributedString& content, plat::Range lineRange,
                     IndentTabsList* unusedListIndentTab, const ZQRichAttributePtr& nativeList);
    // An item's node for its marker's run, with its list's levels, under parent; the node made.
    ZSTree appendItem(const QString& text, plat::Range lineRange, plat::Range run, quint64 type,
                      const std::shared_ptr<ZQListStyle>& style, std::shared_ptr<ZQTextNodeListIndentTabs> leading,
                      const ZSTree& parent);
    // A line of an item's or a quote's marker and its line feed alone, read
    // as parseLine would read it without gathering the line's block
    // attributes (a long list of empty items, a quote's empty lines, are
    // many such lines); null for another line.
    ZSTree parseMarkerLine(const plat::AttributedString& content, plat::Range lineRange);
    std::shared_ptr<ZQTextNodeListIndentTabs> searchingLeadingTabs(qsizetype position, qsizetype end,
                                                                   QStringView line, plat::Range lineRange,
                                                                   VirtualTabs& virtualTabs) const;
    static ZSTree retrieveListParentListNode(ZSTree parent, qint64 level, quint64 nodeType);
    qsizetype retrieveParentListNode(ZSTree& parent, qsizetype position, qsizetype length, QStringView line,
                                     plat::Range lineRange, VirtualTabs& virtualTabs) const;
    // Where the tabs from position on stop taking the line into a deeper item
    // after parent's last one, as retrieveParentListNode would read them.
    static qsizetype tabsTakingLineDeeper(const ZSTree& parent, qsizetype position, QStringView line,
                                          const VirtualTabs& virtualTabs);
    ZSTree addParagraphNode(const plat::AttributedString& content, plat::Range lineRange, QStringView line,
                            qsizetype processedLength, ZSTree indentParentNode, bool isNativeListAppendLine,
                            VirtualTabs& virtualTabs);
    // The rest of the line (after its blocks' markers) as a blank line of
    // parent's when it is a line end alone that nothing else takes in; false
    // otherwise, for addParagraphNode's full reading.
    bool addLineEndAlone(const plat::AttributedString& content, plat::Range lineRange, QStringView rest,
                         const ZSTree& parent, bool isNativeListAppendLine);
    // For a line after the block fenced (the parent's last child): 0 outside
    // an open fenced block, 2 a body line, 3 the closing fence.
    int checkFencedCodeBlock(ZQTextNode* fenced, QStringView line, qsizetype processedLength) const;

    // Whether the paragraph's markup is its text: words alone (with a
    // heading's underline), in dictionaries that make no marker.
    bool writtenAsItStands(const ZQRichSlice& rich, ZQMarkupType markupType) const;
    Markers parseRichAttributeInParagraph(const ZQRichSlice& paragraph, ZQRenderContext& context) const;
    // The styles a run of a dictionary read lately is written with, in the
    // order its names come, for a dictionary whose styles depend on it alone.
    // A record holds its dictionary, so that no other takes its identity
    // while it is kept.
    struct StyleRecord {
        static constexpr std::size_t most = 8;
        plat::Attributes attributes;
        std::array<quint64, most> types{};
        std::size_t count = 0;
        bool kept = false;
    };
    const StyleRecord* knownStyles(const plat::Attributes& attributes) const;
    void rememberStyles(const plat::Attributes& attributes,
                        std::span<const std::shared_ptr<ZQInlineMarker>> styles) const;
    Markers fixAttributeRanges(Markers markers, const QString& paragraph, ZQMarkupType markupType) const;
    // Escape records for the plain characters of the paragraph that the
    // markup's inline parser would read as delimiters, beside the markers
    // given; definitions (may be null) are the labels the page defines, and
    // context holds the storages of the paragraph's images.
    Markers literalDelimiterEscapes(const ZQRichSlice& paragraph, const Markers& markers, ZQMarkupType markupType,
                                    const ZQLinkRefMap* definitions, const ZQRenderContext& context);
    static void sortAttributes(Markers& markers);

    std::shared_ptr<ZQTextNode> m_root;
    ZSTree m_rootNode;
    std::shared_ptr<ZQFilterPipe> m_filterProvider;
    std::vector<plat::ObjectPtr> m_inlineFilters;
    // The inline filters that write markup from rich text, in their order.
    std::vector<ZQRichToMarkdownWriter*> m_markdownWriters;
    // Per node type (below writtenTypes) those of them that may write its
    // borders: a paragraph's borders each ask only those, not every writer.
    static constexpr quint64 writtenTypes = 64;
    std::array<std::vector<ZQRichToMarkdownWriter*>, writtenTypes> m_writersByType;
    // The writers that may write a border of a marker's node type.
    const std::vector<ZQRichToMarkdownWriter*>& writersOf(quint64 nodeType) const
    {
        return nodeType < writtenTypes ? m_writersByType[nodeType] : m_markdownWriters;
    }
    plat::CharacterSet m_spaces;
    plat::CharacterSet m_tabs;
    bool m_rendersContent = true;
    bool m_paragraphsInPlace = false;
    // Whether the text under parse holds character references: without any,
    // no line needs to be asked for one.
    bool m_entities = true;
    // What the remedies for emphasis delimiters that do not read back may
    // still read, in characters: each paragraph parsed adds a few times its
    // length, so that pages of paragraphs no rule writes stay linear.
    qsizetype m_delimiterSearchCredit = MostDelimiterSearchCredit;
    static constexpr qsizetype MostDelimiterSearchCredit = 1 << 17;

    // The runs that may hold a block attribute, a list-indent tab or a code
    // span's mark, read in one walk when the whole text is parsed: each line,
    // in order, takes its own from here rather than searching the text.
    // The dictionary stays in the text's runs (or the caller's copy of them).
    struct MarkedRun {
        plat::Range range;
        const plat::Attributes* attributes;
    };
    std::vector<MarkedRun, plat::LargeArrayAllocator<MarkedRun>> m_markedRuns;
    std::size_t m_nextMarkedRun = 0;
    bool m_runsMarked = false;
    // The searches for an HTML block's end and for a block opening after it
    // that a parse's indented lines go on.
    ZQHtmlScans m_htmlEndScans;
    ZQHtmlScans m_htmlOpeningScans;
    const ZQRichRuns* m_textRuns = nullptr;
    // The run of the text's runs (m_textRuns) found last: a parse asks about
    // its lines in order, so the next run asked for is at or near it.
    std::size_t m_askedTextRun = 0;
    // A run of the text with nothing a line's structure or a span is read
    // from, whose line feed alone made a blank line at the page's level: the
    // next such line inside it joins that line's node without the parse.
    plat::Range m_lineFeedRun;
    // The dictionary at position of the text under parse, read from the
    // caller's runs when set (search from the run found last) or asked of
    // the text; run is set to its run's range. Valid until the next question.
    const plat::Attributes& attributesAt(const plat::AttributedString& content, qsizetype position,
                                         plat::Range* run = nullptr);
    plat::Attributes m_askedAttributes;
    mutable std::array<StyleRecord, 4> m_styleRecords;
    mutable std::size_t m_nextStyleRecord = 0;
    // The style each name string of the dictionaries read names, by the
    // string's place: the runs share their names' strings, so each is told
    // once rather than by its bit and a comparison per style for each entry.
    // A string kept here cannot go and leave its place to another.
    struct NameKind {
        QString name;
        std::size_t kind = 0;
    };
    mutable std::array<NameKind, 256> m_nameKinds;
    // The escape search's buffers, kept from one paragraph to the next: what
    // is known of each position, where the further lines begin.
    std::vector<quint8> m_escapeFlags;
    std::vector<qsizetype> m_lineStarts;
    // A line's block attributes and list-indent tabs, kept from line to line:
    // most lines then need no allocation of their own.
    std::vector<LineAttribute> m_lineAttributes;
    VirtualTabs m_lineTabs;
    // The block attributes of the dictionary read last, in its order (kind
    // -1: a list-indent tab): the lines of a quote or a list share a few
    // dictionaries, each read once. Known by their tables, which the text
    // under parse holds: forgotten when a parse ends.
    struct BlockEntry {
        int kind;
        const plat::Value* value;
    };
    const void* m_blockEntriesOf = nullptr;
    std::vector<BlockEntry> m_blockEntries;
    // The names of the dictionaries read last by name, and the places and
    // kinds of their block attributes among them: the markers of a list's
    // items each have a dictionary of their own, copied from one, which
    // holds the same name strings in the same order (and a quote's lines
    // take turns with them). Held, so that the strings compared by address
    // stay the ones they were. A page's lines begin in a handful of layouts
    // (text, heading, quote, item, task, the parts of a fence): with fewer
    // kept than that, they push each other out on every line.
    struct Layout {
        std::vector<QString> names;
        std::vector<std::pair<std::size_t, int>> blocks;
    };
    std::array<Layout, 12> m_layouts;
    std::size_t m_nextLayout = 0;
    const std::vector<BlockEntry>& blockEntries(const plat::Attributes& attributes);
    // The marks of quotes, items and dividers, the same few on most lines of
    // a page: a mark read lately is shared rather than copied again.
    std::array<QString, 4> m_recentMarks;
    std::size_t m_nextRecentMark = 0;
    QString sharedMark(const QString& text, plat::Range range);
    void markRuns(const plat::AttributedString& content);
    // Visits the runs over range that may hold one of the names, cut to it;
    // ranges are asked in text order.
    template <typename Visit>
    void enumerateMarkedRuns(const plat::AttributedString& content, plat::Range range, const Visit& visit);
    // Where in range the first character holding the attribute stands,
    // NotFound when none does.
    qsizetype firstMarked(const plat::AttributedString& content, const QString& name, plat::Range range);
};
