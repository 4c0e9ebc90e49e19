#include "kit/filters/ZQListFilter.h"

#include "kit/foundation/ZQStringAppend.h"
#include "kit/model/ZQBlockNodes.h"
#include "kit/model/ZQBlockPaints.h"
#include "kit/filters/ZQLineRewrite.h"
#include "kit/filters/ZQMarkerRuns.h"
#include "kit/filters/ZQViewEditing.h"
#include "kit/model/ZQAttributedString.h"
#include "kit/foundation/ZQShared.h"
#include "kit/model/ZSUtils.h"
#include "kit/model/ZQAttributeNames.h"
#include "kit/model/ZQHighlighter.h"
#include "kit/model/ZQRenderContext.h"
#include "kit/model/ZQRenderUtil.h"
#include "platform/foundation/Regex.h"
#include "platform/text/TextView.h"

#include <QDebug>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <typeinfo>

using ZQBlockNodes::textNodeOf;

namespace {

// Whether a marker format begins with the ASCII prefix. Asked for every item
// written: compared here, character by character until the first that
// differs, rather than by a call into the string library.
template <std::size_t N>
bool formatBeginsWith(const QString& format, const char (&prefix)[N])
{
    constexpr auto length = qsizetype(N - 1);
    if (format.size() < length)
        return false;
    for (qsizetype i = 0; i < length; ++i) {
        if (format.at(i) != QLatin1Char(prefix[i]))
            return false;
    }
    return true;
}

std::shared_ptr<ZQTextNodeListItem> itemInfo(const ZSTree& tree)
{
    const auto node = textNodeOf(tree);
    return node && node->nodeType() == ZQNodeType::ListItem ? ZQBlockNodes::infoOf<ZQTextNodeListItem>(*node)
                                                            : nullptr;
}

// The item's information, borrowed from its node (the node shares it, so a
// change made through it is the node's).
ZQTextNodeListItem* changeableInfo(const ZQTextNode* node)
{
    if (!node || node->nodeType() != ZQNodeType::ListItem)
        return nullptr;
    return ZQBlockNodes::infoIn<ZQTextNodeListItem>(*node);
}

const ZQTextNodeListItem* borrowedInfo(const ZQTextNode* node)
{
    return changeableInfo(node);
}

// Whether an item holds items or tasks of its own (a nested list).
bool holdsItems(const ZSTreeNode& item)
{
    return std::any_of(item.children.begin(), item.children.end(), [](const std::shared_ptr<ZSTreeNode>& child) {
        const ZQTextNode* const node = ZQBlockNodes::textNodeIn(*child);
        return node && (node->nodeType() == ZQNodeType::ListItem || node->nodeType() == ZQNodeType::Task);
    });
}

// The item and its following sibling items, each in the same list as the one
// before it, read in place among their parent's children: a long list copies
// no handle per item.
class ItemRun {
public:
    explicit ItemRun(const ZSTreeNode& first) : m_first(first)
    {
        if (!first.parent)
            return;
        const auto& siblings = first.parent->children;
        const ZQTextNodeListItem* previous = borrowedInfo(ZQBlockNodes::textNodeIn(first));
        for (std::size_t next = std::size_t(first.indexInParent) + 1; next < siblings.size(); ++next) {
            const ZQTextNode* node = ZQBlockNodes::textNodeIn(*siblings[next]);
            if (!node || node->nodeType() != ZQNodeType::ListItem)
                break;
            const ZQTextNodeListItem* info = borrowedInfo(node);
            if (previous && !previous->isSameList(info))
                break;
            ++m_size;
            previous = info;
        }
    }

    std::size_t size() const { return m_size; }
    const ZSTreeNode& operator[](std::size_t i) const
    {
        return i == 0 ? m_first : *m_first.parent->children[std::size_t(m_first.indexInParent) + i];
    }

private:
    const ZSTreeNode& m_first;
    std::size_t m_size = 1;
};

// Numbered items are written with "." (or "#"), but two numbered lists in a
// row would be read back as one: a list that follows another takes ")" where
// that one took ".", and its further items the delimiter of the item before.
QChar orderedDelimiter(const ZSTree& item, const ZQTextNodeListItem& info)
{
    ZSTree previous = item.previousSibling();
    while (ZQBlockNodes::hasType(previous, ZQNodeType::BlankLine))
        previous = previous.previousSibling();
    const auto before = itemInfo(previous);
    if (!before || !before->isOrdered())
        return QLatin1Char('.');
    const QString written = ZQShared::trim(textNodeOf(previous)->content());
    const QChar delimiter = written.endsWith(QLatin1Char(')')) ? QLatin1Char(')') : QLatin1Char('.');
    const bool startsList = info.markerOrderIndex() == info.markerOrderStartIndex();
    return !startsList ? delimiter : delimiter == QLatin1Char('.') ? QLatin1Char(')') : QLatin1Char('.');
}

// The marker without the blanks around it; read per item, so not copied.
// Markers are mostly one sign with nothing around it.
QStringView trimmedMarker(const QString& marker)
{
    if (marker.size() == 1 && !marker.front().isSpace())
        return marker;
    const plat::Range kept = ZQShared::rangeOfTrimCharactersInSet(marker, plat::CharacterSet::whitespaceAndNewline(),
                                                                  plat::wholeRange(marker));
    return QStringView(marker).mid(kept.location, kept.length);
}

// Two bullet lists of one bullet inside a quote or an item, parted by blank
// lines alone (a definition stood between them, gone to the page's end),
// would read back as one loose list: blank lines end a list at the page's
// level only. The list from first, whose items are written with sign, then
// takes a bullet that neither the list before it nor one right after it has,
// as two numbered lists take two delimiters. The bullet to write instead, or
// a null string.
QString bulletPartingFromListBefore(const ZSTreeNode& first, QStringView sign, ZQMarkupType markupType)
{
    const ZSTreeNode* const parent = first.parent;
    if (!parent || !parent->parent)
        return QString();
    const auto& siblings = parent->children;
    std::size_t at = std::size_t(first.indexInParent);
    std::size_t blanks = 0;
    while (at > 0 && ZQBlockNodes::hasType(ZSTree(siblings[at - 1]), ZQNodeType::BlankLine)) {
        --at;
        ++blanks;
    }
    if (blanks == 0 || at == 0)
        return QString();
    // The item before was written already: its node holds its marker.
    const ZQTextNode* const before = ZQBlockNodes::textNodeIn(*siblings[at - 1]);
    const ZQTextNodeListItem* const beforeInfo = borrowedInfo(before);
    if (!beforeInfo || beforeInfo->isOrdered() || trimmedMarker(before->content()) != sign)
        return QString();
    // The list right after this one, when one follows with no blank line.
    QString nextSign;
    for (std::size_t next = std::size_t(first.indexInParent) + 1; next < siblings.size() && nextSign.isNull(); ++next) {
        const ZQTextNodeListItem* const info = borrowedInfo(ZQBlockNodes::textNodeIn(*siblings[next]));
        if (!info)
            break;
        const QString written = info->isOrdered() ? QStringLiteral("1.")
            : ZQListFilter::markupMarkerFromRichMarkerFormat(info->richMarkerFormat(), 0, 1, markupType);
        if (written != sign)
            nextSign = written;
    }
    // The own dialect has no "+" bullet.
    const std::array<QStringView, 3> bullets{u"-", u"*", u"+"};
    const std::size_t choices = markupType == ZQMarkupType::QuorvelMarkup ? 2 : 3;
    for (std::size_t i = 0; i < choices; ++i) {
        if (bullets[i] != sign && bullets[i] != nextSign)
            return bullets[i].toString();
    }
    return QString();
}


// "#" items are written without a number: they count from one.
bool isCountedItem(const ZQTextNodeListItem& info)
{
    return info.marker().contains(QLatin1Char('#')) && trimmedMarker(info.marker()) == u"#";
}

qint64 startIndexOf(const ZQTextNodeListItem* first)
{
    return !first ? 0 : isCountedItem(*first) ? 1 : first->markerOrderIndex();
}


// The level of a list starting at start, at an item's number.
std::shared_ptr<ZQTextList> levelAt(const QString& format, qint64 start, qint64 number)
{
    auto level = ZQTextList::initWithMarkerFormat(format, quint64(start));
    level->setListIndex(quint64(number));
    return level;
}

// Makes the item's own level of a list starting at start, at the item's
// number: its place in the run for items that count themselves.
std::shared_ptr<ZQTextList> makeItemLevel(ZQTextNodeListItem& info, const QString& format, qint64 start,
                                          std::size_t positionInRun, bool counted)
{
    auto level = levelAt(format, start, counted ? qint64(positionInRun) + 1 : info.markerOrderIndex());
    info.setRichMarkerFormat(format);
    info.setCurrentTextlist(level);
    info.setMarkerOrderStartIndex(start);
    return level;
}

// The items of a page share a few markers (a bullet, or the first numbers of
// each list): the last few markers made are kept per thread with their
// format and number and lent to the items that ask for them again, shared
// rather than written anew.
class RichMarkers {
public:
    const QString& of(ZQTextList& level)
    {
        for (const Made& made : m_made) {
            if (!made.marker.isNull() && made.number == level.listIndex() && made.format == level.richMarkerFormat())
                return made.marker;
        }
        Made& made = m_made[m_next];
        m_next = (m_next + 1) % m_made.size();
        made.format = level.richMarkerFormat();
        made.number = level.listIndex();
        made.marker = QStringLiteral("\t%1\t").arg(level.markerForItemNumber(made.number));
        return made.marker;
    }

private:
    struct Made {
        QString format;
        quint64 number = 0;
        QString marker;
    };
    std::array<Made, 8> m_made;
    std::size_t m_next = 0;
};

// The same, and the item's rich marker, which only rich text shows: styling
// markup skips writing it out.
void makeItemLevelAndMarker(ZQTextNodeListItem& info, const QString& format, qint64 start, std::size_t positionInRun,
                            bool counted, RichMarkers& markers)
{
    const auto level = makeItemLevel(info, format, start, positionInRun, counted);
    info.setRichMarker(markers.of(*level));
}

bool hasType(const ZSTreeNode& item, qsizetype index, quint64 type)
{
    if (index < 0 || std::size_t(index) >= item.children.size())
        return false;
    const ZQTextNode* node = ZQBlockNodes::textNodeIn(*item.children[std::size_t(index)]);
    return node && node->nodeType() == type;
}

// A blank line between the item's blocks, not before its first nor (for the
// last item) after its last; one inside a run of indented code is the code's.
bool hasInnerBlankLine(const ZSTreeNode& item, bool countLastChild)
{
    const auto count = qsizetype(item.children.size());
    const qsizetype end = countLastChild ? count : count - 1;
    for (qsizetype i = 1; i < end; ++i) {
        if (!hasType(item, i, ZQNodeType::BlankLine))
            continue;
        qsizetype after = i + 1;
        while (hasType(item, after, ZQNodeType::BlankLine))
            ++after;
        if (!(hasType(item, i - 1, ZQNodeType::IndentedCode) && hasType(item, after, ZQNodeType::IndentedCode)))
            return true;
    }
    return false;
}

} // namespace

namespace {

bool isLooseRun(const ItemRun& run)
{
    for (std::size_t i = 0; i < run.size(); ++i) {
        if (hasInnerBlankLine(run[i], i + 1 < run.size()))
            return true;
    }
    return false;
}

} // namespace

bool ZQListFilter::isLooseList(const ZSTree& first)
{
    return first && isLooseRun(ItemRun(*first.node()));
}

QString ZQListFilter::richMarkerFormatFromMarkupMarker(const QString& marker)
{
    static const QString decimal = QStringLiteral("{decimal}.");
    for (const QChar c : marker) {
        if (c.unicode() >= u'0' && c.unicode() <= u'9')
            return decimal;
    }
    static const QString disc = QStringLiteral("{disc}");
    static const QString check = QStringLiteral("{check}");
    static const QString hyphen = QStringLiteral("{hyphen}");
    const QStringView sign = trimmedMarker(marker);
    if (sign.size() != 1)
        return QString();
    switch (sign.front().unicode()) {
    case u'#':
        return decimal;
    case u'*':
        return disc;
    case u'+':
        return check;
    case u'-':
        return hyphen;
    default:
        return QString();
    }
}

QString ZQListFilter::markupMarkerFromRichMarkerFormat(const QString& format, qint64 orderIndex, qint64 startIndex,
                                                       ZQMarkupType markupType)
{
    if (formatBeginsWith(format, "{decimal}"))
        return markupType == ZQMarkupType::Markdown || startIndex != 1 ? QString::number(orderIndex) + QLatin1Char('.')
                                                                       : QStringLiteral("#");
    if (formatBeginsWith(format, "{hyphen}"))
        return QStringLiteral("-");
    if (formatBeginsWith(format, "{check}"))
        return QStringLiteral("+");
    return QStringLiteral("*");
}

bool ZQListFilter::preJoinMarkupToRich(const ZSTree& treeNode, ZQRenderContext& /*context*/)
{
    const auto first = textNodeOf(treeNode);
    if (!first || first->nodeType() != ZQNodeType::ListItem)
        return false;
    if (first->nodeStatus() & ZQTextNode::StatusConverted)
        return true;
    // The items are read in place, with no handle each.
    const ItemRun items(*treeNode.node());
    const qint64 start = startIndexOf(borrowedInfo(first.get()));
    thread_local RichMarkers markers;
    // Items written alike share their format, and whether they count themselves.
    QString lastMarker;
    QString format;
    bool counted = false;
    for (std::size_t i = 0; i < items.size(); ++i) {
        ZQTextNode* const node = ZQBlockNodes::textNodeIn(items[i]);
        ZQTextNodeListItem* const info = changeableInfo(node);
        if (!info)
            continue;
        if (i == 0 || info->marker() != lastMarker) {
            lastMarker = info->marker();
            format = richMarkerFormatFromMarkupMarker(lastMarker);
            counted = isCountedItem(*info);
        }
        if (format.isEmpty()) {
            qWarning().noquote() << QStringLiteral("Unexpected: no valid marker in %1").arg(node->content());
            continue;
        }
        // The marker's text only: its style follows the items around it,
        // which the join knows.
        makeItemLevelAndMarker(*info, format, start, i, counted, markers);
        node->setNodeStatus(node->nodeStatus() | ZQTextNode::StatusConverted);
    }
    return true;
}

const QString* ZQListFilter::richMarkerRun(const ZSTree& treeNode, plat::Attributes& attributes)
{
    const ZQTextNode* const node = ZQBlockNodes::textNodeIn(treeNode);
    ZQTextNodeListItem* const info = changeableInfo(node);
    if (!info || !(node->nodeStatus() & ZQTextNode::StatusConverted) || info->richMarker().isEmpty())
        return nullptr;
    // The levels of the items around this one, outermost first. An enclosing
    // item joined before this one holds the levels down to it already: the
    // walk stops there instead of climbing the whole stack for every item.
    // The nodes are read in place, with no handle or vector per item.
    // An item of the page's root (most items) has no levels around it: its
    // own is the style's one level.
    std::shared_ptr<ZQListStyle> style;
    const ZSTreeNode* const parent = treeNode.node()->parent;
    if (parent && !parent->parent) {
        if (info->currentTextlist())
            style = ZQListStyle::initWithOuterStyle(nullptr, info->currentTextlist());
    } else {
        QVarLengthArray<ZQTextListPtr, 4> inner;
        std::shared_ptr<const ZQListStyle> outer;
        for (const ZSTreeNode* up = treeNode.node().get(); up && up->parent; up = up->parent) {
            const ZQTextNodeListItem* const around = borrowedInfo(ZQBlockNodes::textNodeIn(*up));
            if (!around)
                continue;
            if (up != treeNode.node().get() && around->listStyle()) {
                outer = around->listStyle();
                break;
            }
            if (around->currentTextlist())
                inner.push_back(around->currentTextlist());
        }
        style = std::const_pointer_cast<ZQListStyle>(outer);
        for (auto level = inner.rbegin(); level != inner.rend(); ++level)
            style = ZQListStyle::initWithOuterStyle(style, *level);
    }
    if (!style)
        style = ZQListStyle::initWithTextLists({});
    // At its depth the item needs no repair.
    if (!(node->nodeStatus() & ZQTextNode::StatusHoldsIndentedCode))
        style->setLevel(style->depth());
    info->setListStyle(style);
    // The marker is written once, in its final style: the tab stops follow
    // the depth of the whole stack.
    attributes = ZQHighlighter::sharedHighlighter().listRich(style);
    return &info->richMarker();
}

bool ZQListFilter::joinRichNode(const ZSTree& treeNode, plat::MutableAttributedString& content,
                                ZQRenderContext& /*context*/)
{
    const auto node = textNodeOf(treeNode);
    if (!itemInfo(treeNode))
        return false;
    plat::AttributeRun run;
    const QString* const marker = richMarkerRun(treeNode, run.attributes);
    if (!marker) {
        // A marker without a rich form keeps its text as written.
        auto rendered = std::make_shared<plat::MutableAttributedString>(
            node->content(), ZQHighlighter::sharedHighlighter().settings()->defaultTypingAttribute(ZQEditorType::Rich));
        node->setRenderContent(rendered);
        content.append(*rendered);
        return true;
    }
    // Most items begin a piece of their own, which then takes a string
    // sharing the marker's buffer (no text to copy, no run table to splice);
    // after other text its one run goes in as it is.
    if (content.length() == 0) {
        content.setAttributedString(plat::AttributedString(*marker, run.attributes));
        return true;
    }
    run.length = marker->size();
    content.replaceCharacters(plat::Range(content.length(), 0), *marker, std::span(&run, 1));
    return true;
}

bool ZQListFilter::joinMarkdownNode(const ZSTree& treeNode, QString& /*content*/, ZQRenderContext& context)
{
    // Borrowed: every block of a page is offered, and most are no item.
    const ZQTextNode* const first = ZQBlockNodes::textNodeIn(treeNode);
    if (!first || first->nodeType() != ZQNodeType::ListItem)
        return false;
    if (first->nodeStatus() & ZQTextNode::StatusStyled)
        return true;
    // Each item's marker depends on the item alone; an item already written in
    // this pass ends the run, so a list is written once, not once per item.
    // The siblings are read in place; a handle is made for the questions
    // that take one.
    const ZSTreeNode* const parent = treeNode.node()->parent;
    const std::size_t count = parent ? parent->children.size() : 1;
    const std::size_t firstIndex = parent ? std::size_t(treeNode.node()->indexInParent) : 0;
    // A bullet's marker and its blank are one of a few strings all items share.
    QString lastSign;
    QString lastSpaced;
    // The first list's items written with another bullet, and their own.
    QString partingBullet;
    QString partedSign;
    for (std::size_t at = firstIndex; at < count; ++at) {
        const std::shared_ptr<ZSTreeNode>& held = parent ? parent->children[at] : treeNode.node();
        ZQTextNode* const node = ZQBlockNodes::textNodeIn(*held);
        if (!node || node->nodeType() != ZQNodeType::ListItem
            || (at != firstIndex && (node->nodeStatus() & ZQTextNode::StatusConverted)))
            break;
        const ZSTree item(held);
        const ZQTextNodeListItem* const info = borrowedInfo(node);
        QString marker = markupMarkerFromRichMarkerFormat(info ? info->richMarkerFormat() : QString(),
                                                          info ? info->markerOrderIndex() : 0,
                                                          info ? info->markerOrderStartIndex() : 1,
                                                          context.runningMarkupType());
        if (info && info->isOrdered() && orderedDelimiter(item, *info) == QLatin1Char(')'))
            marker = QString::number(info->markerOrderIndex()) + QLatin1Char(')');
        if (at == firstIndex && info && !info->isOrdered()) {
            partingBullet = bulletPartingFromListBefore(*held, marker, context.runningMarkupType());
            partedSign = marker;
        }
        if (!partingBullet.isNull()) {
            // The list ends where another marker begins the next one.
            if (marker == partedSign)
                marker = partingBullet;
            else
                partingBullet = QString();
        }
        if (ZQRenderUtil::requireTrailingSpaceForRichTreeNode(item, context.richSource())) {
            if (marker != lastSign) {
                lastSign = marker;
                lastSpaced = marker + QLatin1Char(' ');
            }
            marker = lastSpaced;
        }
        node->setContent(std::move(marker));
        node->setNodeStatus(node->nodeStatus() | ZQTextNode::StatusConverted);
    }
    return true;
}

bool ZQListFilter::highlightMarkdown(plat::MutableAttributedString& markup, const ZSTree& treeNode,
                                     ZQRenderContext& context)
{
    const auto first = textNodeOf(treeNode);
    if (!first || first->nodeType() != ZQNodeType::ListItem)
        return false;
    if (first->nodeStatus() & ZQTextNode::StatusStyled)
        return true;
    std::shared_ptr<const ZQListStyle> parentStyle;
    const ZSTreeNode* const above = treeNode.node()->parent;
    if (const ZQTextNodeListItem* parent = above ? borrowedInfo(ZQBlockNodes::textNodeIn(*above)) : nullptr;
        parent && parent->listStyle())
        parentStyle = parent->listStyle();
    const ZQHighlighter& highlighter = ZQHighlighter::sharedHighlighter();
    // The items are read in place, with no handle each.
    const ItemRun items(*treeNode.node());
    const qint64 start = startIndexOf(borrowedInfo(first.get()));
    // Items of one format and number (every item of a bullet list) share one
    // level, style and paint: a style is a value no reader changes, and the
    // paints merge a dictionary they have met once. Of the item's list the
    // styling tree keeps only the style, which the items nested in it read.
    QString lastMarker;
    QString markerFormat;
    QString styledFormat;
    qint64 styledNumber = 0;
    // Whether the items of the last marker read count themselves ("#"):
    // asked once per marker, not per item.
    const ZQTextNodeListItem* countedAsked = nullptr;
    bool counted = false;
    std::shared_ptr<ZQListStyle> style;
    // The markers, each with the place of its paint among those made; held
    // by the paints until the blocks inside the items reach them.
    std::vector<plat::Attributes> paintsMade;
    std::vector<std::pair<plat::Range, std::size_t>> markers;
    markers.reserve(items.size());
    ZQBlockPaints::with(context, markup, [&](ZQBlockPaints& paints) {
        for (std::size_t i = 0; i < items.size(); ++i) {
            ZQTextNode* const node = ZQBlockNodes::textNodeIn(items[i]);
            node->setNodeStatus(node->nodeStatus() | ZQTextNode::StatusStyled);
            ZQTextNodeListItem* const info = changeableInfo(node);
            if (!info)
                continue;
            if (info->richMarkerFormat().isEmpty() && (lastMarker.isNull() || info->marker() != lastMarker)) {
                lastMarker = info->marker();
                markerFormat = richMarkerFormatFromMarkupMarker(lastMarker);
            }
            const QString& format = info->richMarkerFormat().isEmpty() ? markerFormat : info->richMarkerFormat();
            if (format.isEmpty())
                continue;
            if (!countedAsked || info->marker() != countedAsked->marker()) {
                counted = isCountedItem(*info);
                countedAsked = info;
            }
            const qint64 number = counted ? qint64(i) + 1 : info->markerOrderIndex();
            if (!style || format != styledFormat || number != styledNumber) {
                style = ZQListStyle::initWithOuterStyle(parentStyle, levelAt(format, start, number));
                paintsMade.push_back(highlighter.listMarkdown(style));
                styledFormat = format;
                styledNumber = number;
            }
            // Only the items and tasks nested straight in an item read its
            // style: an item without them keeps none, which would cost it a
            // record of its own.
            if (holdsItems(items[i]))
                info->setListStyle(style);
            markers.emplace_back(node->markerRange(), paintsMade.size() - 1);
        }
        paints.mergeInTurn(std::move(paintsMade), std::move(markers));
    });
    return true;
}

bool ZQListFilter::joinsHTMLOf(quint64 nodeType) const
{
    return nodeType == ZQNodeType::ListItem;
}

bool ZQListFilter::joinHTMLNode(const ZSTree& treeNode, QString& content, ZQRenderContext& context)
{
    ZQTextNode* const first = ZQBlockNodes::textNodeIn(treeNode);
    if (!first || first->nodeType() != ZQNodeType::ListItem)
        return false;
    if (first->nodeStatus() & ZQTextNode::StatusStyled) {
        ZQStringAppend::append(content, first->renderHtml());
        return true;
    }
    const ZQTextNodeListItem* const firstInfo = borrowedInfo(first);
    const ItemRun run(*treeNode.node());

    // The own dialect's "#" items are numbered from one.
    const bool numbered = firstInfo
        && (firstInfo->isOrdered()
            || (context.runningMarkupType() == ZQMarkupType::QuorvelMarkup
                && firstInfo->marker().startsWith(QLatin1Char('#'))));
    const qint64 start = numbered ? startIndexOf(firstInfo) : 1;
    const bool tight = !isLooseRun(run);
    // The first item opens the list here; the later ones are written when
    // the walk reaches them. The first keeps its opening too: a list joined
    // again once styled writes it from there; most lists share one of two.
    static const QString unorderedOpening = QStringLiteral("<ul>\n<li>");
    static const QString orderedOpening = QStringLiteral("<ol>\n<li>");
    if (!numbered || start == 1) {
        const QString& opening = numbered ? orderedOpening : unorderedOpening;
        ZQStringAppend::append(content, opening);
        first->setRenderHtml(opening);
    } else {
        const qsizetype opened = content.size();
        ZQStringAppend::append(content, u"<ol start=\"");
        content += QString::number(start);
        ZQStringAppend::append(content, u"\">\n<li>");
        first->setRenderHtml(content.mid(opened));
    }
    static const QString itemOpening = QStringLiteral("<li>");
    static const QString itemEnd = QStringLiteral("</li>");
    ZQTextNode* previous = nullptr;
    for (std::size_t i = 0; i < run.size(); ++i) {
        ZQTextNode* const item = i == 0 ? first : ZQBlockNodes::textNodeIn(run[i]);
        if (previous) {
            item->setRenderHtml(itemOpening);
            previous->insertSubtreeCloseTags(itemEnd);
        }
        item->setNodeStatus(item->nodeStatus() | ZQTextNode::StatusStyled);
        item->setIsTightList(tight);
        previous = item;
    }
    static const QString orderedEnd = QStringLiteral("</li>\n</ol>");
    static const QString unorderedEnd = QStringLiteral("</li>\n</ul>");
    previous->insertSubtreeCloseTags(numbered ? orderedEnd : unorderedEnd);
    return true;
}

// ---- editing ---------------------------------------------------------------

namespace {

const QString kActionName = QStringLiteral("List");

bool isDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// A typed marker and one blank ending at the caret: at the content's start
// (after blanks in Markdown), or anywhere before the caret when the line
// already has a rich marker.
const plat::Regex& typingPattern(ZQMarkupType markupType, bool afterRichMarker)
{
    static const QString markdown = QStringLiteral("(?:[-+*]|(?:[0-9]+[.)]))+");
    static const QString own = QStringLiteral("(?:[-#*]|(?:[0-9]+[.)])|(?:[iIaA]\\.))+");
    const auto make = [](const QString& format, const QString& run) {
        return plat::Regex::create(format.arg(QStringLiteral("(%1)[ \t]").arg(run)), plat::RegexAnchorsMatchLines);
    };
    static const auto patterns = std::array{
        make(QStringLiteral("^[ \t]*%1\\z"), markdown), make(QStringLiteral("%1\\z"), markdown),
        make(QStringLiteral("^%1\\z"), own), make(QStringLiteral("%1\\z"), own)};
    return *patterns[(markupType == ZQMarkupType::QuorvelMarkup ? 2 : 0) + (afterRichMarker ? 1 : 0)];
}

// The marker of a line in the markup editor.
const plat::Regex& markupMarkerPattern(ZQMarkupType markupType)
{
    static const auto markdown = plat::Regex::create(QStringLiteral("(?:[-+*]|(?:[0-9]+[.)]))"));
    static const auto own = plat::Regex::create(QStringLiteral("(?:[-#*]|(?:[0-9]+[.)]))"));
    return markupType == ZQMarkupType::QuorvelMarkup ? *own : *markdown;
}

// The rich marker of a level of that format; nullptr for a format of unknown markers.
std::shared_ptr<const plat::Regex> richMarkerPattern(const QString& format)
{
    static const std::vector<std::pair<QString, std::shared_ptr<const plat::Regex>>> rows = [] {
        const std::pair<const char*, const char*> table[] = {
            {"{decimal}", "\t\\d+[).]\t"},
            {"{hyphen}", "\t\\p{P}\t"},
            {"{disc}", "\t\\p{P}\t"},
            {"{circle}", "\t\\p{S}\t"},
            {"{check}", "\t\\p{S}\t"},
            {"{lower-roman}", "\t[mdclxvi]+\\.\t"},
            {"{upper-roman}", "\t[MDCLXVI]+\\.\t"},
            {"{cjk-heavenly-stem}", "\t\\p{L}\t"},
            {"{lower-alpha}", "\t[a-z][).]?\t"},
            {"{upper-alpha}", "\t[A-Z][).]?\t"},
        };
        std::vector<std::pair<QString, std::shared_ptr<const plat::Regex>>> compiled;
        for (const auto& [prefix, pattern] : table)
            compiled.emplace_back(QString::fromLatin1(prefix), plat::Regex::create(QString::fromLatin1(pattern)));
        return compiled;
    }();
    for (const auto& [prefix, regex] : rows) {
        if (format.startsWith(prefix))
            return regex;
    }
    qWarning().noquote() << QStringLiteral("Unable to decide list marker regex %1").arg(format);
    return nullptr;
}

ZQListStylePtr listStyleOf(const plat::Value& value)
{
    return value.toObject<ZQListStyle>();
}

} // namespace

plat::AttributedString ZQListFilter::richMarkerFromMarkupMarker(const QString& marker,
                                                                const std::vector<ZQTextListPtr>& parentLevels)
{
    for (const QChar c : marker) {
        const QString format = richMarkerFormatFromMarkupMarker(QString(c));
        if (format.isEmpty())
            continue;
        // "#" counts from one like the items it stands for.
        const qint64 start = isDigit(c) ? ZQListStyle::parseListIndex(marker, plat::Range(0, marker.size()))
            : format.startsWith(QLatin1String("{decimal}")) ? 1
                                                            : 0;
        std::vector<ZQTextListPtr> levels = parentLevels;
        levels.push_back(ZQTextList::initWithMarkerFormat(format, quint64(start)));
        const QString text = QStringLiteral("\t%1\t").arg(levels.back()->markerForItemNumber(quint64(start)));
        return plat::AttributedString(text, ZQHighlighter::sharedHighlighter().listRich(
                                                ZQListStyle::initWithTextLists(levels)));
    }
    return {};
}

bool ZQListFilter::filterRichOnFly(const QString& typed, qint64 position, plat::TextView& view,
                                   ZQRenderContext& context)
{
    if (!ZQShared::trim(typed).isEmpty())
        return false;
    const auto line = ZQMarkerRuns::caretLine(*view.textStorage(), position);
    if (!line)
        return false;
    const QString& masked = line->masked;
    const ZQMarkupType markupType = context.runningMarkupType();

    const auto make = [&](plat::Range replaced, const QString& marker, const std::vector<ZQTextListPtr>& parents) {
        // The own dialect's i., I., a. and A. name no list kind: the blank
        // stays an ordinary blank.
        const plat::AttributedString rich = richMarkerFromMarkupMarker(marker, parents);
        if (rich.length() == 0)
            return false;
        ZQViewEditing::replace(view, replaced, rich, plat::Range(replaced.location + rich.length(), 0), kActionName);
        // Text typed after the marker is body text, not part of the marker.
        view.setTypingAttributes(
            ZQHighlighter::sharedHighlighter().settings()->defaultTypingAttribute(ZQEditorType::Rich));
        return true;
    };

    if (const auto typedMarker = typingPattern(markupType, true).firstMatch(masked, line->content)) {
        const plat::Range marker = typedMarker->rangeAtIndex(1);
        if (const auto item = ZQMarkerRuns::listItemMarker(*view.textStorage(), *line);
            item && item->marker.end() == marker.location) {
            return make(plat::Range(item->run.location, position - item->run.location),
                        masked.mid(marker.location, marker.length), item->parentLevels);
        }
    }
    const auto typedMarker = typingPattern(markupType, false).firstMatch(masked, line->content);
    if (!typedMarker)
        return false;
    const plat::Range marker = typedMarker->rangeAtIndex(1);
    return make(plat::Range(marker.location, position - marker.location), masked.mid(marker.location, marker.length),
                {});
}

bool ZQListFilter::filterRangeOnFly(plat::Range range, quint64 tag, plat::TextView& view, ZQRenderContext& context)
{
    const plat::TextStorage& text = *view.textStorage();
    const plat::Range affected = ZQAttributedString::lineRange(text, range, true);
    const ZQMarkupType markupType = context.runningMarkupType();
    const ZQEditorType editorType = ZSUtils::getEditorType(view);
    const bool ordered = tag == 50;
    const QString markerText = !ordered        ? QStringLiteral("* ")
        : markupType == ZQMarkupType::Markdown ? QStringLiteral("1. ")
                                               : QStringLiteral("# ");
    const plat::AttributedString marker = editorType == ZQEditorType::Markup
        ? plat::AttributedString(
            markerText, ZQHighlighter::sharedHighlighter().settings()->defaultTypingAttribute(ZQEditorType::Markup))
        : richMarkerFromMarkupMarker(ZQShared::trim(markerText), {});

    ZQLineRewrite rewrite(text.attributedSubstring(affected));
    const plat::AttributedString& source = rewrite.source();
    rewrite.forEachLine([&](plat::Range line) {
            plat::Range run;
            const auto style = listStyleOf(
                ZQAttributedString::findAttributeValue(source, m_attributeName, line, 0, &run));
            if (!style || style->textLists().empty()) {
                rewrite.insert(marker);
                return;
            }
            run = plat::intersection(run, line);
            const QString format = style->textLists().back()->richMarkerFormat();
            const auto richPattern = editorType == ZQEditorType::Markup ? nullptr : richMarkerPattern(format);
            const plat::Regex* pattern
                = editorType == ZQEditorType::Markup ? &markupMarkerPattern(markupType) : richPattern.get();
            const plat::Range found = pattern ? pattern->rangeOfFirstMatch(source.string(), run) : plat::Range::notFound();
            if (found.isNotFound()) {
                rewrite.insert(marker);
                return;
            }
            const QString rest = source.string().mid(run.location, run.length).remove(
                found.location - run.location, found.length);
            if (!ZQShared::trim(rest).isEmpty()) {
                rewrite.insert(marker);
                return;
            }
            const QString foundText = source.string().mid(found.location, found.length);
            const bool lineOrdered = editorType == ZQEditorType::Markup
                ? std::any_of(foundText.begin(), foundText.end(), isDigit) || foundText == QLatin1String("#")
                : format.startsWith(QLatin1String("{decimal}"));
            if (lineOrdered == ordered)
                rewrite.remove(run);
            else
                rewrite.insert(marker);
    });
    rewrite.apply(view, affected, kActionName);
    return true;
}

void ZQListFilter::handleMarkerFromRich(plat::MutableAttributedString& content)
{
    // Only markers of a kind this filter knows.
    ZQMarkerRuns::deleteMarkers(content, m_attributeName, [](const plat::Value& value, plat::Range run) {
        const auto style = listStyleOf(value);
        const auto& levels = style ? style->textLists() : std::vector<ZQTextListPtr>();
        const bool known = std::any_of(levels.begin(), levels.end(), [](const ZQTextListPtr& level) {
            return ZQListStyle::richListMakerRegex(level->richMarkerFormat()) != nullptr;
        });
        return known ? run : plat::Range::notFound();
    });
}
