#pragma once
// The value of each node of a page's block tree: one line, or several lines
// merged into a paragraph, with the ranges of its marker and content in the
// page text (absolute UTF-16 positions) and what the filters rendered from it.
// A node is used by one thread at a time, so its fields are plain members.

#include "kit/foundation/ZQCopiedPtr.h"
#include "kit/foundation/ZSTree.h"
#include "kit/model/ZQTextNodeInfo.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Range.h"
#include "platform/text/AttributedString.h"
#include "platform/text/LargeArrayAllocator.h"

#include <QString>
#include <algorithm>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

class ZSTreeNode;

// Kinds of block (0-10, on text nodes) and inline span (20-33, on inline markers).
namespace ZQNodeType {
inline constexpr quint64 Paragraph = 0;
inline constexpr quint64 BlankLine = 1;
inline constexpr quint64 Quote = 2;
inline constexpr quint64 ListItem = 3;
inline constexpr quint64 IndentedCode = 4;
inline constexpr quint64 FencedCode = 5;
inline constexpr quint64 Divider = 6;
inline constexpr quint64 Heading = 7;
inline constexpr quint64 SetextHeading = 8;
inline constexpr quint64 HtmlBlock = 9;
inline constexpr quint64 Task = 10;
inline constexpr quint64 Link = 20;
inline constexpr quint64 Image = 21;
inline constexpr quint64 Strong = 22;
inline constexpr quint64 Emphasis = 23;
inline constexpr quint64 StrikeThrough = 24;
inline constexpr quint64 CodeSpan = 25;
inline constexpr quint64 Underline = 26;
inline constexpr quint64 TagMacro = 27;
inline constexpr quint64 Delimiter = 28;
inline constexpr quint64 Autolink = 29;
inline constexpr quint64 RawHtml = 30;
inline constexpr quint64 Entity = 31;
inline constexpr quint64 FootnoteReference = 32;
inline constexpr quint64 BackslashEscape = 33;
} // namespace ZQNodeType

class ZQTextNode : public ZSTreePayload {
public:
    // Bits of nodeStatus.
    // An item whose marker ends its line holds that line's end itself, for
    // the writing, rather than a blank line node under it: written right
    // after the marker, as that node would be.
    static constexpr qint64 StatusLineEndHeld = 1;
    static constexpr qint64 StatusLiteral = 2;      // code or HTML body: no inline parsing
    static constexpr qint64 StatusFenceClosed = 4;  // a fenced block that takes no more lines
    static constexpr qint64 StatusConverted = 8;    // already taken into an earlier node's output
    static constexpr qint64 StatusStyled = 16;      // rendered or styled with its group
    static constexpr qint64 StatusFencedChild = 32; // written by its fenced block, not on its own
    // A list item or task with indented code among its blocks, nested or not,
    // other than one line that ends its container: rich text leaves its level
    // to the repair, which then also restyles the indentation tabs that the
    // code's styling took over.
    static constexpr qint64 StatusHoldsIndentedCode = 64;

    QString className() const override { return QStringLiteral("ZQTextNode"); }
    // "Text; Indent:0; ContentRange={0, 3}; Content=abc\n; RenderContent=...; Line:{0, 4}; Merged:N;".
    QString description() const override;
    // "T,{content},{marker},indent"; one line of the tree's debug print.
    QString tidyDescription() const override;

    // Each merge joins the other node's line only when it starts exactly where this
    // node's lines end, and answers whether it did.
    // Plain text: the contents are joined. Without keepRanges the merged
    // content ranges are not recorded, for a tree that styling never reads.
    bool mergeParagraph(const ZQTextNode& other, bool keepRanges = true);
    // The same for a line given by its ranges and content, with no node made for it.
    bool mergeParagraphLine(plat::Range otherLine, plat::Range otherContent, const QString& otherText,
                            bool keepRanges = true);
    // Rich text: the render contents are joined; a literal node's content becomes
    // the joined plain text.
    bool mergeRichParagraph(const ZQTextNode& other);
    // The same for a line whose rich text is source over the line's content
    // range: appended from there, without a copy of the line's own first.
    bool mergeRichParagraph(const ZQTextNode& other, const plat::AttributedString& source);
    // Indented code from rich text: the content range grows too and the content
    // becomes the joined plain text. Lines a container's markers part (code in
    // a quote) record their content ranges as merged ranges, as the grown
    // range runs over the markers. Lines read without their rich text join
    // their plain text.
    bool mergeRichIndentCode(const ZQTextNode& other);
    // A blank line of a line feed alone joins the run of such lines this
    // blank line node holds (each line's range its content's): one node for
    // the run rather than one per line. Answers whether it did.
    bool mergeLineFeedLine(plat::Range otherLine);
    // The same for a line of its containers' markers and a line feed, right
    // below this node's lines: its content gains the line feed, its ranges
    // reach the line's end. Answers whether it did.
    bool mergeMarkedLineFeedLine(plat::Range otherLine);
    // The content with tabs expanded and HTML's special characters escaped.
    QString convertContentToRenderHTML() const;
    // Prepends, so the tags inserted last are emitted first.
    void insertCloseTags(const QString& tags);
    // Tags written once the node's whole subtree is: a container keeps its own,
    // so closing a deeply nested one needs no walk down to its last leaf.
    // Prepends, as insertCloseTags does.
    void insertSubtreeCloseTags(const QString& tags) { prependTags(extra().subtreeCloseTags, tags); }
    const QString& subtreeCloseTags() const { return m_extra ? m_extra->subtreeCloseTags : noText(); }
    // A walk that has written the node's HTML, tags and its subtree's lets
    // them go: the next nodes' reuse their memory, so a page's are not all
    // held at once.
    void releaseWrittenHtml();

    bool isMergedParagraph() const { return m_isMergedParagraph; }
    void setIsMergedParagraph(bool merged) { m_isMergedParagraph = merged; }
    bool isTightList() const { return m_isTightList; }
    void setIsTightList(bool tight) { m_isTightList = tight; }
    bool isListMarkerInsideLine() const { return m_isListMarkerInsideLine; }
    void setIsListMarkerInsideLine(bool inside) { m_isListMarkerInsideLine = inside; }
    // On a root's value: the child last appended to the root. Weak, so it never
    // keeps a removed node alive; the tree clears it when that child is removed.
    std::weak_ptr<ZSTreeNode> level2LastChild() const
    {
        return hasAside() ? m_extra->aside->level2LastChild : std::weak_ptr<ZSTreeNode>();
    }
    void setLevel2LastChild(std::weak_ptr<ZSTreeNode> child) { aside().level2LastChild = std::move(child); }
    // A root text node is the tree's memory of its last child.
    std::weak_ptr<ZSTreeNode> rememberedLastChild() const override { return level2LastChild(); }
    void setRememberedLastChild(const std::shared_ptr<ZSTreeNode>& child) override
    {
        if (child || hasAside())
            aside().level2LastChild = child;
    }
    quint64 nodeType() const { return m_nodeType; }
    void setNodeType(quint64 type)
    {
        Q_ASSERT(type <= std::numeric_limits<decltype(m_nodeType)>::max());
        m_nodeType = quint8(type);
    }
    // Columns (tabs expanded) continuation lines need to stay inside this node.
    qint64 indentLength() const { return m_indentLength; }
    void setIndentLength(qint64 length)
    {
        m_indentLength = qint32(std::clamp<qint64>(length, std::numeric_limits<qint32>::min(),
                                                   std::numeric_limits<qint32>::max()));
    }
    const QString& content() const { return m_content; }
    void setContent(const QString& content) { m_content = content; }
    void setContent(QString&& content) { m_content = std::move(content); }
    const std::vector<plat::Range>& mergedMarkerRanges() const
    {
        return hasAside() ? m_extra->aside->mergedMarkerRanges : noRanges();
    }
    std::vector<plat::Range>& mergedMarkerRanges() { return aside().mergedMarkerRanges; }
    void setMergedMarkerRanges(std::vector<plat::Range> ranges) { aside().mergedMarkerRanges = std::move(ranges); }
    // Empty until the first merge, which records this node's own content range first.
    // A paragraph of a million lines records as many (see LargeArrayAllocator).
    using ContentRanges = std::vector<plat::Range, plat::LargeArrayAllocator<plat::Range>>;
    const ContentRanges& mergedContentRanges() const
    {
        return hasAside() ? m_extra->aside->mergedContentRanges : noContentRanges();
    }
    ContentRanges& mergedContentRanges() { return aside().mergedContentRanges; }
    void setMergedContentRanges(ContentRanges ranges) { aside().mergedContentRanges = std::move(ranges); }
    qint64 nodeStatus() const { return m_nodeStatus; }
    void setNodeStatus(qint64 status)
    {
        Q_ASSERT(status >= 0 && status <= std::numeric_limits<decltype(m_nodeStatus)>::max());
        m_nodeStatus = quint8(status);
    }
    const std::shared_ptr<ZQTextNodeInfo>& nodeInfo() const { return m_nodeInfo; }
    void setNodeInfo(std::shared_ptr<ZQTextNodeInfo> info) { m_nodeInfo = std::move(info); }
    const std::shared_ptr<plat::MutableAttributedString>& renderContent() const
    {
        static const std::shared_ptr<plat::MutableAttributedString> none;
        return hasAside() ? m_extra->aside->renderContent : none;
    }
    void setRenderContent(std::shared_ptr<plat::MutableAttributedString> content)
    {
        if (content || hasAside())
            aside().renderContent = std::move(content);
    }
    // Whether any part that only some nodes carry (tags, HTML, merged ranges,
    // rich text, the root's memory) was ever made: a node without holds none.
    bool hasExtraParts() const { return bool(m_extra); }
    const QString& renderHtml() const { return m_extra ? m_extra->renderHtml : noText(); }
    QString& renderHtml() { return extra().renderHtml; }
    void setRenderHtml(const QString& html) { extra().renderHtml = html; }
    const QString& closeTags() const { return m_extra ? m_extra->closeTags : noText(); }
    void setCloseTags(const QString& tags) { extra().closeTags = tags; }
    plat::Range lineRange() const { return range(LineRange); }
    void setLineRange(plat::Range range) { setRange(LineRange, range); }
    plat::Range contentRange() const { return range(ContentRange); }
    void setContentRange(plat::Range range) { setRange(ContentRange, range); }
    plat::Range markerRange() const { return range(MarkerRange); }
    void setMarkerRange(plat::Range range) { setRange(MarkerRange, range); }

private:
    bool isFollowedBy(const ZQTextNode& other) const { return lineRange().end() == other.lineRange().location; }
    // The bookkeeping every kind of merge shares.
    void recordMerge(plat::Range otherLine, plat::Range otherContent, bool keepRanges = true);
    // Appends range of source to the render content; a literal node's content
    // becomes the joined plain text.
    void appendRichText(const plat::AttributedString& source, plat::Range range);
    // Appends the other's render content; the content becomes the joined plain text.
    void appendRenderContent(const ZQTextNode& other, bool replaceContent);

    // What only some nodes carry: held aside, so that the hundreds of
    // thousands of plain line nodes of a large page stay small. The tags and
    // HTML of containers, list items and code come first; merged lines, rich
    // text and the root need a further part, which the many items of a list
    // then go without.
    // Ranges that do not fit the node's 32-bit fields (not found, negative, or
    // beyond 4 G code units), kept whole.
    struct WideRanges {
        plat::Range ranges[3];
    };
    struct Aside {
        std::weak_ptr<ZSTreeNode> level2LastChild;
        std::vector<plat::Range> mergedMarkerRanges;
        ContentRanges mergedContentRanges;
        std::shared_ptr<plat::MutableAttributedString> renderContent;
        ZQCopiedPtr<WideRanges> wide;
    };
    struct Extra {
        QString renderHtml;
        QString closeTags;
        QString subtreeCloseTags;
        ZQCopiedPtr<Aside> aside;
    };
    // The first tags are taken as they are, sharing the caller's string (most
    // are literals), rather than copied into a new one.
    static void prependTags(QString& own, const QString& tags)
    {
        if (own.isEmpty())
            own = tags;
        else
            own.prepend(tags);
    }
    Extra& extra() { return m_extra.made(); }
    bool hasAside() const { return m_extra && m_extra->aside; }
    Aside& aside() { return extra().aside.made(); }
    static const QString& noText()
    {
        static const QString none;
        return none;
    }
    static const std::vector<plat::Range>& noRanges()
    {
        static const std::vector<plat::Range> none;
        return none;
    }
    static const ContentRanges& noContentRanges()
    {
        static const ContentRanges none;
        return none;
    }

    // The line, content and marker ranges, each kept in two 32-bit halves;
    // a range that does not fit is marked Wide and held aside.
    enum WhichRange { LineRange, ContentRange, MarkerRange };
    static constexpr quint32 Wide = std::numeric_limits<quint32>::max();
    plat::Range range(WhichRange which) const
    {
        const PackedRange packed = m_ranges[which];
        if (packed.location == Wide)
            return m_extra->aside->wide->ranges[which];
        return plat::Range(packed.location, packed.length);
    }
    void setRange(WhichRange which, plat::Range range)
    {
        if (range.location >= 0 && range.length >= 0 && range.location < Wide && range.length <= Wide)
            m_ranges[which] = PackedRange{quint32(range.location), quint32(range.length)};
        else
            setWideRange(which, range);
    }
    // Out of line: the rare case stays out of every setter's inlined body.
    void setWideRange(WhichRange which, plat::Range range);
    // A range's change of length, kept wide where it no longer fits.
    void growRange(WhichRange which, qsizetype by)
    {
        plat::Range grown = range(which);
        grown.length += by;
        setRange(which, grown);
    }

    struct PackedRange {
        quint32 location = 0;
        quint32 length = 0;
    };

    // Kinds and status bits fit a byte each, the flags one more, and the
    // indentation (columns of a line) 32 bits: together with the ranges they
    // take 32 bytes, so that the many line nodes of a page take less room.
    quint8 m_nodeType = 0;
    quint8 m_nodeStatus = 0;
    bool m_isMergedParagraph : 1 = false;
    bool m_isTightList : 1 = false;
    bool m_isListMarkerInsideLine : 1 = false;
    qint32 m_indentLength = 0;
    PackedRange m_ranges[3];
    QString m_content;
    std::shared_ptr<ZQTextNodeInfo> m_nodeInfo;
    // A copy has parts of its own.
    ZQCopiedPtr<Extra> m_extra;
};
