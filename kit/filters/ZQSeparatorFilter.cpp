/*
 * Takes a divider line from markup to a node, from the node to HTML or rich text, and keeps its
 * style right while rich text is edited. parseLeafBlock stores the content, its range and the
 * range of the marks in a text node; the join and highlight methods read that node and answer
 * false for another node type. Mending uses no nodes: fixRichAttributeInRange takes the runs that
 * hold the divider attribute, matches their lines against m_markupPattern again, and clears or
 * restyles a run that no longer fits.
 */
#include "kit/filters/ZQSeparatorFilter.h"

#include "kit/filters/ZQAttributeStretches.h"
#include "kit/filters/ZQLineMarkers.h"
#include "kit/foundation/ZQStringAppend.h"
#include "kit/model/ZQBlockNodes.h"
#include "kit/model/ZQBlockPaints.h"
#include "kit/model/ZSUtils.h"
#include "kit/model/ZQAttributeNames.h"
#include "kit/model/ZQHighlighter.h"
#include "kit/foundation/ZQShared.h"
#include "kit/model/ZQLineMapping.h"
#include "kit/foundation/ZSTreeArena.h"
#include "kit/model/ZQTextNode.h"

#include <optional>

namespace {

const std::shared_ptr<const plat::Regex>& dividerPattern()
{
    // Built on the first call and shared from then on. Group 1 starts at the first mark, while the
    // whole match also takes in up to three leading spaces. The mending code compares whole
    // matches, so those spaces count as part of the styled divider.
    static const auto pattern = plat::Regex::create(
        QStringLiteral("^ {0,3}((?:-\\s*){3,}|(?:\\*\\s*){3,}|(?:_\\s*){3,}\\s*)$"), plat::RegexAnchorsMatchLines);
    return pattern;
}

// The lines of a container block as the markup reader reads them: the rich
// text's lines also end at a form feed or vertical tab, where the page's line
// goes on and a divider's marks may run past them.
std::vector<plat::Range> pageLinesOfContainerBlock(const plat::AttributedString& content, plat::Range range)
{
    const QString& text = content.string();
    std::vector<plat::Range> lines;
    for (const plat::Range line : ZSUtils::lineRangesOfContainerBlock(content, range)) {
        // The length test has to come first: for an empty last line, end() - 1 would fall before
        // that line. Since the joined line is tested again on the next round, several such breaks
        // in a row keep joining: "--\f-" arrives as (0, 3) and (3, 1) and leaves as (0, 4).
        const bool goesOn = !lines.empty() && lines.back().length > 0
                            && (text.at(lines.back().end() - 1) == u'\f' || text.at(lines.back().end() - 1) == u'\v');
        if (goesOn)
            lines.back() = plat::Range(lines.back().location, line.end() - lines.back().location);
        else
            lines.push_back(line);
    }
    return lines;
}

} // namespace

ZQSeparatorFilter::ZQSeparatorFilter()
    : m_attributeName(QStringLiteral("ZQFilterDivider")), m_markupPattern(dividerPattern())
{
}

bool ZQSeparatorFilter::mayBeginWith(char16_t markerCharacter, qint64 /*parsingOption*/) const
{
    // These are the same three marks that parseLeafBlock accepts, so the two tests have to change
    // together.
    return markerCharacter == u'-' || markerCharacter == u'*' || markerCharacter == u'_';
}

ZSTree ZQSeparatorFilter::parseLeafBlock(const QString& line, plat::Range lineRange, plat::Range processRange,
                                         const std::vector<plat::Range>& lineTabRanges, const QString& content,
                                         const ZSTree& indentParentNode, qint64 /*parsingOption*/)
{
    // A line that starts with another character leaves here, before the divider match is tried. An
    // empty tree means that no divider was found and nothing was added.
    const char16_t first = lineMarkerCharacter(line, processRange.location, processRange.end());
    if (first != u'-' && first != u'*' && first != u'_')
        return {};
    const auto match = ZQLineMarkers::divider(line, processRange);
    if (!match)
        return {};
    const plat::Range marks = match->rangeAtIndex(1);
    auto node = ZSTreeArena::make<ZQTextNode>();
    node->setNodeType(ZQNodeType::Divider);
    node->setLineRange(lineRange);
    // The content starts at processRange, so it keeps the blanks before the marks, while the
    // marker range below leaves them out. Both ranges are counted in line and must be mapped
    // through the tab ranges before they can index content.
    const plat::Range contentRange = textRangeOfLineRange(
        plat::Range(processRange.location, marks.end() - processRange.location), lineTabRanges, lineRange.location);
    node->setContentRange(contentRange);
    const plat::Range markerRange = textRangeOfLineRange(marks, lineTabRanges, lineRange.location);
    // A tab among the blanks before the marks may be split by the
    // container's indentation: the content keeps the columns left of it as
    // blanks, since the tab itself would stop at another column in the
    // rich text and read as code.
    const QStringView blanks
        = QStringView(content).mid(contentRange.location, markerRange.location - contentRange.location);
    // The number of blanks is counted in line, not in content: with processRange at 2 and the
    // marks at 4, two spaces go before the marks. The stored content can therefore differ in
    // length from the content range.
    if (blanks.contains(u'\t'))
        node->setContent(QString(marks.location - processRange.location, QLatin1Char(' '))
                         + content.mid(markerRange.location, contentRange.end() - markerRange.location));
    else
        node->setContent(content.mid(contentRange.location, contentRange.length));
    node->setMarkerRange(markerRange);
    // The parameter is const, so the node is appended through a copy of the handle, and that copy
    // is the answer.
    ZSTree parent = indentParentNode;
    parent.appendChildObject(node);
    return parent;
}

bool ZQSeparatorFilter::joinsHTMLOf(quint64 nodeType) const
{
    return nodeType == ZQNodeType::Divider;
}

bool ZQSeparatorFilter::joinHTMLNode(const ZSTree& treeNode, QString& content, ZQRenderContext& /*context*/)
{
    if (!ZQBlockNodes::hasType(treeNode, ZQNodeType::Divider))
        return false;
    ZQStringAppend::append(content, u"<hr />\n");
    return true;
}

bool ZQSeparatorFilter::joinMarkdownNode(const ZSTree& treeNode, QString& /*content*/, ZQRenderContext& /*context*/)
{
    // Answers true without touching content, which tells a divider apart from a node this filter
    // does not handle.
    return ZQBlockNodes::hasType(treeNode, ZQNodeType::Divider);
}

bool ZQSeparatorFilter::highlightMarkdown(plat::MutableAttributedString& markup, const ZSTree& treeNode,
                                          ZQRenderContext& context)
{
    if (!ZQBlockNodes::hasType(treeNode, ZQNodeType::Divider))
        return false;
    // Only the marks are painted; blanks before them keep the attributes they had.
    ZQBlockPaints::with(context, markup, [&](ZQBlockPaints& paints) {
        paints.replace(ZQHighlighter::sharedHighlighter().dividerMarkdown(),
                       ZQBlockNodes::textNodeOf(treeNode)->markerRange());
    });
    return true;
}

bool ZQSeparatorFilter::joinRichNode(const ZSTree& treeNode, plat::MutableAttributedString& content,
                                     ZQRenderContext& /*context*/)
{
    if (!ZQBlockNodes::hasType(treeNode, ZQNodeType::Divider))
        return false;
    // Appends the node's stored content rather than a slice of the source, so blanks put in place
    // of a split tab reach the rich text.
    ZQBlockNodes::appendStyledContent(*ZQBlockNodes::textNodeOf(treeNode),
                                      ZQHighlighter::sharedHighlighter().dividerRich(), content);
    return true;
}

bool ZQSeparatorFilter::fixRichAttribute(plat::MutableAttributedString& content, plat::Range selRange,
                                         plat::Attributes& typingAttributes)
{
    return fixRichAttributeInRange(content, selRange, typingAttributes, plat::wholeRange(content.string()));
}

bool ZQSeparatorFilter::fixRichAttributeInRange(plat::MutableAttributedString& content, plat::Range selRange,
                                                plat::Attributes& typingAttributes, plat::Range inRange)
{
    if (!content.mayHoldAttribute(ZQAttr::FilterDivider))
        return false;
    // Last to first, as the runs are mended.
    std::vector<plat::Range> runs;
    // The ranges are gathered before the first change, because clearing and restyling would alter
    // the stretches being walked. They stay valid afterwards, since only attributes change and the
    // text keeps its length.
    const auto stretches = ZQAttributeStretches::of(content, ZQAttr::FilterDivider, inRange);
    for (auto stretch = stretches.rbegin(); stretch != stretches.rend(); ++stretch)
        runs.push_back(stretch->range);
    const ZQHighlighter& highlighter = ZQHighlighter::sharedHighlighter();
    // The pattern reads a line alone, and a page's dividers are mostly
    // written alike: a line of the last line's text has its answer, moved.
    const QString& text = content.string();
    QString lastLine;
    std::optional<plat::Range> lastMatch;
    bool known = false;
    const auto matchOf = [&](plat::Range line) -> std::optional<plat::Range> {
        const QStringView lineText = QStringView(text).mid(line.location, line.length);
        if (!known || lineText != lastLine) {
            const auto match = m_markupPattern->firstMatch(text, line);
            lastLine = lineText.toString();
            // The match is kept relative to its line so that it can serve an equal line elsewhere:
            // " ---" at 20 matches (20, 4), is stored as (0, 4), and comes back as (50, 4) for the
            // same text at 50. A line without a match is remembered too.
            lastMatch = match ? std::optional(plat::Range(match->range().location - line.location, match->range().length))
                              : std::nullopt;
            known = true;
        }
        return lastMatch ? std::optional(plat::Range(lastMatch->location + line.location, lastMatch->length))
                         : std::nullopt;
    };
    bool changed = false;
    for (const plat::Range run : runs) {
        // Neighbouring dividers share one run: each line is held to its own part
        // of it, and every divider of a cleared run is styled again.
        std::vector<plat::Range> dividers;
        std::vector<plat::Range> invalid;
        bool restyle = false;
        for (const plat::Range line : pageLinesOfContainerBlock(content, run)) {
            // A line may reach beyond the run, so only the shared part counts as styled; a line
            // that shares nothing with the run is left alone.
            const plat::Range styled = plat::intersection(line, run);
            if (styled.isEmpty())
                continue;
            const std::optional<plat::Range> match = matchOf(line);
            if (!match) {
                invalid.push_back(line);
                continue;
            }
            dividers.push_back(*match);
            // The style must cover the match exactly. If "---" at 10 is styled only over (10, 2),
            // the match (10, 3) differs and the run is restyled. One such line is enough to
            // restyle the whole run.
            restyle = restyle || *match != styled;
        }
        if (!restyle && invalid.empty())
            continue;
        changed = true;
        // Clearing comes before restyling, as it takes the attribute from the valid dividers of
        // the run as well; in the other order their new style would be lost.
        content.removeAttribute(ZQAttr::FilterDivider, run);
        for (const plat::Range divider : dividers)
            highlighter.applyAttributes(highlighter.dividerRich(), content, divider);
        for (const plat::Range line : invalid) {
            // Without this, text typed at the selection would bring the removed style back into
            // the line.
            if (ZSUtils::intersect(line, selRange))
                typingAttributes.remove(ZQAttr::FilterDivider);
        }
    }
    return changed;
}
