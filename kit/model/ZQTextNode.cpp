/*
 * Joins neighbouring lines of a page into one block node and prints nodes for debugging. A merge
 * first checks that the other line starts where this node's lines end; a refused one returns false
 * with the node untouched. An accepted one grows the ranges and joins the plain text, the rich
 * text or both, making the rarer parts through aside() when first needed. Static initialisation
 * also registers the node as the payload of tree roots.
 */
#include "kit/model/ZQTextNode.h"

#include "kit/foundation/ZQShared.h"
#include "kit/foundation/ZQStringAppend.h"
#include "kit/foundation/ZQStringSlice.h"

namespace {

// Line feeds written as the two characters "\n", so a description stays on one line.
QString oneLine(const QString& s)
{
    // Null differs from empty here: a node without render content passes a null string and prints
    // as (null).
    if (s.isNull())
        return QStringLiteral("(null)");
    QString text = s;
    return text.replace(u'\n', QStringLiteral("\\n"));
}

QString typeName(quint64 type, const QString& paragraph, const QString& blank)
{
    if (type == ZQNodeType::Paragraph)
        return paragraph;
    if (type == ZQNodeType::BlankLine)
        return blank;
    return QString::number(type);
}

// Every tree made for a page's root holds a text node, whatever layer asks for it.
[[maybe_unused]] const bool rootPayloadInstalled = [] {
    // Runs while this constant is initialised; the order against static initialisers in other
    // source files is not fixed.
    ZSTree::setRootPayloadFactory([] { return std::make_shared<ZQTextNode>(); });
    return true;
}();

} // namespace

QString ZQTextNode::description() const
{
    QString type = typeName(m_nodeType, QStringLiteral("Text"), QStringLiteral("Blank Line"));
    // Kinds without a name come back as bare numbers, so a heading prints as "Type 7".
    if (m_nodeType > ZQNodeType::BlankLine)
        type = QStringLiteral("Type ") + type;
    // The last five values go in through one arg call, which fills their places in a single pass,
    // so a "%6" inside the page text is not taken for a placeholder.
    return QStringLiteral("%1; Indent:%2; ContentRange=%3; Content=%4; RenderContent=%5; Line:%6; Merged:%7;")
        .arg(type)
        .arg(m_indentLength)
        .arg(plat::toString(contentRange()), oneLine(m_content), oneLine(renderContent() ? renderContent()->string() : QString()),
             plat::toString(lineRange()), m_isMergedParagraph ? QStringLiteral("Y") : QStringLiteral("N"));
}

QString ZQTextNode::tidyDescription() const
{
    return QStringLiteral("%1,%2,%3,%4")
        .arg(typeName(m_nodeType, QStringLiteral("T"), QStringLiteral("B")), plat::toString(contentRange()),
             plat::toString(markerRange()))
        .arg(m_indentLength);
}

// The content range stays that of the first line. Merging line {4, 4} with content {4, 3} into
// line {0, 4} with content {0, 3} gives line {0, 8} and merged ranges {0, 3}, {4, 3}.
void ZQTextNode::recordMerge(plat::Range otherLine, plat::Range otherContent, bool keepRanges)
{
    if (keepRanges) {
        ContentRanges& merged = aside().mergedContentRanges;
        if (merged.empty()) {
            merged.reserve(5);
            merged.push_back(contentRange());
        }
        merged.push_back(otherContent);
    }
    growRange(LineRange, otherLine.length);
    m_isMergedParagraph = true;
}

bool ZQTextNode::mergeParagraph(const ZQTextNode& other, bool keepRanges)
{
    return mergeParagraphLine(other.lineRange(), other.contentRange(), other.m_content, keepRanges);
}

bool ZQTextNode::mergeParagraphLine(plat::Range otherLine, plat::Range otherContent, const QString& otherText,
                                    bool keepRanges)
{
    if (lineRange().end() != otherLine.location)
        return false;
    recordMerge(otherLine, otherContent, keepRanges);
    ZQStringSlice::append(m_content, otherText);
    return true;
}

void ZQTextNode::insertCloseTags(const QString& tags)
{
    prependTags(extra().closeTags, tags);
}

void ZQTextNode::setWideRange(WhichRange which, plat::Range range)
{
    // The aside must exist before the field is marked Wide, because range() follows the mark
    // without checking.
    aside().wide.made().ranges[which] = range;
    m_ranges[which] = PackedRange{Wide, 0};
}

void ZQTextNode::releaseWrittenHtml()
{
    if (!m_extra)
        return;
    // An aside may hold merged ranges, rich text or the wide ranges that m_ranges refers to, so
    // with one present only the strings are let go.
    if (!m_extra->aside) {
        m_extra = ZQCopiedPtr<Extra>();
        return;
    }
    m_extra->renderHtml = QString();
    m_extra->closeTags = QString();
    m_extra->subtreeCloseTags = QString();
}

void ZQTextNode::appendRenderContent(const ZQTextNode& other, bool replaceContent)
{
    // Without any render content there is nothing to take the text from: keep it.
    const bool replace = replaceContent && (renderContent() || other.renderContent());
    // The content shares the render content's text from the last merge: let go
    // first, or each append copies all the lines merged so far.
    if (replace)
        m_content = QString();
    if (other.renderContent()) {
        std::shared_ptr<plat::MutableAttributedString>& own = aside().renderContent;
        if (!own)
            own = std::make_shared<plat::MutableAttributedString>();
        // Appends in place, so any other holder of this shared render content sees the added text
        // too.
        own->append(*other.renderContent());
    }
    if (replace)
        m_content = renderContent()->string();
}

bool ZQTextNode::mergeRichParagraph(const ZQTextNode& other)
{
    if (!isFollowedBy(other))
        return false;
    recordMerge(other.lineRange(), other.contentRange());
    // For a node that is not literal, content() keeps its text and only the render content grows.
    appendRenderContent(other, m_nodeStatus & StatusLiteral);
    return true;
}

bool ZQTextNode::mergeRichParagraph(const ZQTextNode& other, const plat::AttributedString& source)
{
    if (!isFollowedBy(other))
        return false;
    recordMerge(other.lineRange(), other.contentRange());
    // The range is used unshifted, so source must be indexed by the same positions as the node's
    // ranges.
    appendRichText(source, other.contentRange());
    return true;
}

void ZQTextNode::appendRichText(const plat::AttributedString& source, plat::Range range)
{
    const bool replace = m_nodeStatus & StatusLiteral;
    if (replace)
        m_content = QString();
    std::shared_ptr<plat::MutableAttributedString>& own = aside().renderContent;
    if (!own)
        own = std::make_shared<plat::MutableAttributedString>();
    own->append(source, range);
    if (replace)
        m_content = own->string();
}

bool ZQTextNode::mergeRichIndentCode(const ZQTextNode& other)
{
    if (!isFollowedBy(other))
        return false;
    const plat::Range content = contentRange();
    // Adjoining contents need no list, as one range covers them. Content {2, 5} followed by {9, 5}
    // leaves a gap, so both are recorded; after that each further line is added, adjoining or not,
    // to keep the list complete.
    if (content.end() != other.contentRange().location || !mergedContentRanges().empty()) {
        ContentRanges& merged = aside().mergedContentRanges;
        if (merged.empty())
            merged.push_back(content);
        merged.push_back(other.contentRange());
    }
    growRange(LineRange, other.lineRange().length);
    growRange(ContentRange, other.contentRange().length);
    if (renderContent() || other.renderContent())
        appendRenderContent(other, true);
    else
        m_content += other.content();
    return true;
}

bool ZQTextNode::mergeLineFeedLine(plat::Range otherLine)
{
    // A run's content is line feeds alone, so its first character tells.
    const plat::Range line = lineRange();
    // Only the length of the other line is checked, so the caller must know that it is a line
    // feed. Content starting with a carriage return is refused, as is a node with extra parts.
    if (m_nodeType != ZQNodeType::BlankLine || line.end() != otherLine.location || otherLine.length != 1
        || contentRange() != line || m_content.isEmpty() || m_content.front() != u'\n' || m_extra)
        return false;
    setRange(LineRange, plat::Range(line.location, line.length + 1));
    setRange(ContentRange, plat::Range(line.location, line.length + 1));
    ZQStringAppend::append(m_content, QChar(u'\n'));
    return true;
}

bool ZQTextNode::mergeMarkedLineFeedLine(plat::Range otherLine)
{
    // A blank line's content is its line's end alone, so a first line feed
    // tells a run of line feeds.
    const plat::Range line = lineRange();
    if (m_nodeType != ZQNodeType::BlankLine || line.end() != otherLine.location || otherLine.length < 2
        || m_content.isEmpty() || m_content.front() != u'\n' || m_extra)
        return false;
    // Line {10, 3} with content {12, 1}, joined by line {13, 3}, becomes line {10, 6} with content
    // {12, 4}. The text is then two line feeds, shorter than its range, which also spans the
    // second line's markers.
    const plat::Range content = contentRange();
    setRange(LineRange, plat::Range(line.location, otherLine.end() - line.location));
    setRange(ContentRange, plat::Range(content.location, otherLine.end() - content.location));
    ZQStringAppend::append(m_content, QChar(u'\n'));
    return true;
}

QString ZQTextNode::convertContentToRenderHTML() const
{
    QString html = m_content;
    // Tabs go first, while each character is still itself; after escaping, a "<" before a tab
    // would already be the four characters of "&lt;".
    ZQShared::tabExpansion(html);
    ZQShared::escapeHTMLEntity(html);
    return html;
}
