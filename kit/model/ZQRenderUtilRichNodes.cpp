#include "kit/model/ZQRenderUtil.h"

#include "kit/model/ZQBlockNodes.h"
#include "kit/model/ZQAttributedString.h"
#include "kit/model/ZSSettings.h"
#include "kit/foundation/ZSTree.h"
#include "kit/model/ZQAttributeNames.h"
#include "kit/model/ZQTextNode.h"
#include "platform/foundation/CharacterSet.h"
#include "platform/foundation/Regex.h"
#include "platform/text/TextStorage.h"
#include "platform/text/TextView.h"

#include <optional>

namespace {


// One blank and then text: the blank a marker needs is there already. More
// blanks are the text's own (a reader takes one blank after a quote marker,
// and four make an indented code line), so the marker must bring its blank.
bool startsWithOneBlank(QStringView text)
{
    // Other spaces (a no-break space, say) are text to the reader.
    if (text.isEmpty() || (text.front() != u' ' && text.front() != u'\t'))
        return false;
    return text.size() == 1 || !plat::CharacterSet::whitespaceAndNewline().contains(text.at(1));
}

// The beginning of a paragraph's rich text: its copy, or where its first line
// stands in the page it was read from. The text reaches at least to the end
// of the first line; at is where it begins in source.
struct RichStart {
    QStringView text;
    const plat::AttributedString* source = nullptr;
    qsizetype at = 0;
    bool holds(const QString& name, qsizetype offset = 0) const
    {
        return source && !source->attributeAtIndex(name, at + offset).isNull();
    }
    // A line break in a code span is written inside its backticks, one a
    // link's text holds inside its brackets, and one written as a character
    // reference stays on the line.
    bool keepsOnLine(qsizetype offset) const
    {
        return holds(ZQAttr::FilterCode, offset) || holds(ZQAttr::FilterLink, offset)
            || holds(ZQAttr::Entity, offset);
    }
};

std::optional<RichStart> richStart(const ZQTextNode& node, const plat::AttributedString* page)
{
    if (const auto& content = node.renderContent())
        return RichStart{content->string(), content.get(), 0};
    if (!page || node.nodeType() != ZQNodeType::Paragraph)
        return std::nullopt;
    const plat::Range range = node.contentRange();
    return RichStart{QStringView(page->string()).mid(range.location, range.length), page, range.location};
}

// A blank line, or a paragraph with no text on its first line.
bool endsItsLineAtOnce(const ZQTextNode& node, const plat::AttributedString* page)
{
    if (node.nodeType() == ZQNodeType::BlankLine)
        return true;
    if (node.nodeType() != ZQNodeType::Paragraph)
        return false;
    const std::optional<RichStart> start = richStart(node, page);
    const QStringView text = start ? start->text : QStringView(node.content());
    if (text.isEmpty())
        return true;
    if (!plat::CharacterSet::newline().contains(text.front()) || (start && start->keepsOnLine(0)))
        return false;
    // A form feed or vertical tab ends no line for the block reader: with text
    // after it (a line break that stays on the line among it), the marker
    // without its blank would take a narrower content column.
    if (text.front() != u'\f' && text.front() != u'\v')
        return true;
    for (qsizetype k = 0; k < text.size(); ++k) {
        const QChar c = text.at(k);
        if (c == u'\n' || c == u'\r')
            return !(start && start->keepsOnLine(k));
        if (!plat::CharacterSet::whitespaceAndNewline().contains(c))
            return false;
    }
    return true;
}

} // namespace

bool ZQRenderUtil::removeRichLink(plat::TextView& view, plat::Range range)
{
    plat::TextStorage& storage = *view.textStorage();
    qsizetype index = range.location;
    if (index == storage.length() && index > 0)
        --index;
    if (index < 0 || index >= storage.length())
        return false;
    plat::Range run;
    if (storage.attributeAtIndexLongestEffectiveRange(ZQAttr::FilterLink, index, &run, plat::Range(0, storage.length()))
            .isNull())
        return false;

    plat::MutableAttributedString copy(storage.attributedSubstring(run));
    const plat::Attributes plain = ZSSettings::sharedSettings()->defaultTypingAttribute(ZQEditorType::Rich);
    bool replaced = false;
    copy.enumerateAttribute(ZQAttr::FilterLink, plat::Range(0, copy.length()), plat::EnumerationReverse,
                            [&](const plat::Value& value, plat::Range sub, bool*) {
        const QStringView text = QStringView(copy.string()).mid(sub.location, sub.length);
        if (value.isNull() || text.size() < 2 || !text.startsWith(u'[') || !text.endsWith(u']'))
            return;
        copy.replaceCharacters(sub, plat::AttributedString(text.mid(1, text.size() - 2).toString(), plain));
        replaced = true;
    });
    if (!replaced)
        return false;
    ZQMutableAttributedString::replaceCharactersInRange(storage, run, plat::AttributedString(copy),
                                                        view.undoManager(), QStringLiteral("Unlink"));
    return true;
}

bool ZQRenderUtil::richNodeHasSpacePrefix(const ZQTextNode& node, const plat::AttributedString* page)
{
    switch (node.nodeType()) {
    case ZQNodeType::ListItem:
    case ZQNodeType::Task: // their rich markers' tabs are not written
    case ZQNodeType::Quote: // nor the blanks of a nested quote's marks
        return false;
    case ZQNodeType::FencedCode:
        // A space before a fence is its indentation, which its lines are read
        // against; a tab is what a marker left of its own blank.
        return startsWithOneBlank(node.content()) && node.content().front() == u'\t';
    case ZQNodeType::Paragraph: {
        // A blank that is code, an entity or a link's text is written inside
        // its markup, not first.
        const std::optional<RichStart> start = richStart(node, page);
        return start && startsWithOneBlank(start->text) && !start->holds(ZQAttr::FilterCode)
            && !start->holds(ZQAttr::Entity) && !start->holds(ZQAttr::FilterLink);
    }
    default:
        return startsWithOneBlank(node.content());
    }
}

bool ZQRenderUtil::requireTrailingSpaceForRichTreeNode(const ZSTree& treeNode, const plat::AttributedString* page)
{
    // Borrowed: asked for every item and quote a page writes.
    const ZQTextNode* const node = ZQBlockNodes::textNodeIn(treeNode);
    if (!node)
        return true;
    const ZSTreeNode* const held = treeNode.node().get();
    const ZQTextNode* const child
        = held && !held->children.empty() ? ZQBlockNodes::textNodeIn(*held->children.front()) : nullptr;
    // A marker with nothing after it on its line ends the line: a blank there
    // would be written once and dropped on reading.
    if (!child || child->lineRange().location != node->lineRange().location)
        return false;
    if (endsItsLineAtOnce(*child, page)) {
        // But a task's brackets end its marker only before a blank or at the
        // page's end: a form feed or vertical tab right after them would leave
        // them text.
        if (node->nodeType() != ZQNodeType::Task || child->nodeType() != ZQNodeType::Paragraph)
            return false;
        const std::optional<RichStart> start = richStart(*child, page);
        const QStringView text = start ? start->text : QStringView(child->content());
        return !text.isEmpty() && (text.front() == u'\f' || text.front() == u'\v');
    }
    return !richNodeHasSpacePrefix(*child, page);
}

QString ZQRenderUtil::parseTaskStateFromMarker(const QString& text, ZQEditorType editorType, plat::Range range,
                                               plat::Range* markerRange, plat::Range* stateRange)
{
    static const auto markupPattern =
        plat::Regex::create(QStringLiteral("^ {0,3}[*-] {0,3}(\\[([ -x]?)\\])"), plat::RegexAnchorsMatchLines);
    static const auto richPattern =
        plat::Regex::create(QStringLiteral("^\\t?(\\[([ -x]?)\\])\\t?"), plat::RegexAnchorsMatchLines);
    if (range.location < 0 || range.length < 0 || range.end() > text.size())
        return QString();
    // The rich marker, as the pattern reads it at the range's start (its
    // leftmost match), without the pattern: every task line asks.
    if (editorType != ZQEditorType::Markup) {
        const QStringView marker = QStringView(text).mid(range.location, range.length);
        const qsizetype open = !marker.isEmpty() && marker.front() == u'\t' ? 1 : 0;
        if (open < marker.size() && marker.at(open) == u'[') {
            const auto isState = [](QChar c) { return c.unicode() >= u' ' && c.unicode() <= u'x'; };
            const bool held = open + 2 < marker.size() && isState(marker.at(open + 1)) && marker.at(open + 2) == u']';
            if (held || (open + 1 < marker.size() && marker.at(open + 1) == u']')) {
                const plat::Range state(range.location + open + 1, held ? 1 : 0);
                if (markerRange)
                    *markerRange = plat::Range(range.location + open, held ? 3 : 2);
                if (stateRange)
                    *stateRange = state;
                return held ? text.mid(state.location, 1) : QStringLiteral(" ");
            }
        }
    }
    const auto match = (editorType == ZQEditorType::Markup ? markupPattern : richPattern)->firstMatch(text, range);
    if (!match)
        return QString();
    const plat::Range state = match->rangeAtIndex(2);
    if (markerRange)
        *markerRange = match->rangeAtIndex(1);
    if (stateRange)
        *stateRange = state;
    return state.length > 0 ? text.mid(state.location, state.length) : QStringLiteral(" ");
}
