// Tab, Shift-Tab and Return inside structured text: list and task levels,
// indentation steps, and the quotes, markers and whitespace a new line
// continues. Each edit is one undo step named "Indent".

#include "kit/render/ZQRender.h"

#include "kit/model/ZQBlockNodes.h"
#include "kit/parsers/ZQRichParser.h"
#include "kit/filters/ZQTaskFilter.h"
#include "kit/model/ZQAttributedString.h"
#include "kit/foundation/ZQShared.h"
#include "kit/model/ZSSettings.h"
#include "kit/model/ZQAttributeNames.h"
#include "kit/parsers/ZQDocTreeParser.h"
#include "kit/model/ZQHighlighter.h"
#include "kit/model/ZQListStyle.h"
#include "kit/model/ZQTextNode.h"
#include "kit/parsers/ZQFilterPipe.h"
#include "kit/model/ZQHelpTip.h"
#include "kit/model/ZSUtils.h"
#include "platform/foundation/StringLines.h"
#include "platform/foundation/UndoManager.h"
#include "platform/text/KeyEvent.h"
#include "platform/text/TextView.h"

#include <algorithm>
#include <optional>

using plat::Range;

namespace {

constexpr qint64 IndentTip = 2;
// The most spaces one Shift-Tab removes: an indentation of six loses four, then two.
constexpr int StepSpaces = 4;

const QString& indentAction()
{
    static const QString name = QStringLiteral("Indent");
    return name;
}

bool isItemType(quint64 type)
{
    return type == ZQNodeType::ListItem || type == ZQNodeType::Task;
}

bool isContainerType(quint64 type)
{
    return type == ZQNodeType::Quote || isItemType(type);
}

// The selection's location, or the last character when it is at the end.
qsizetype caretPosition(const plat::TextView& view)
{
    const qsizetype location = view.selectedRange().location;
    // At the very end there is no character to read attributes from or to find in the tree, so the
    // one before it stands in: location 10 in a text of 10 gives 9. Empty text gives 0.
    return location == view.string().size() && location > 0 ? location - 1 : location;
}

std::shared_ptr<ZQTextNode> indentMarker(quint64 type, Range run, bool insideLine)
{
    auto marker = std::make_shared<ZQTextNode>();
    marker->setNodeType(type);
    marker->setContentRange(run);
    marker->setIsListMarkerInsideLine(insideLine);
    return marker;
}

void replaceUndoably(plat::TextView& view, Range range, const plat::AttributedString& replacement)
{
    ZQMutableAttributedString::replaceCharactersInRange(*view.textStorage(), range, replacement, view.undoManager(),
                                                        indentAction());
}

// The levels of a list style and the running index of each, so that a level
// change made in place can be taken back exactly.
struct ListLevels {
    ZQListStyle::TextLists lists;
    // Kept beside the lists because those are shared objects whose index can change in place;
    // saving the pointers alone would lose the old numbers.
    std::vector<quint64> indexes;

    static ListLevels of(const ZQListStyle& style)
    {
        ListLevels levels{style.textLists(), {}};
        for (const ZQTextListPtr& list : levels.lists)
            levels.indexes.push_back(list->listIndex());
        return levels;
    }
    void applyTo(ZQListStyle& style) const
    {
        for (std::size_t k = 0; k < lists.size(); ++k)
            lists[k]->setListIndex(indexes[k]);
        style.setTextLists(lists);
    }
};

// Sets the style, whose levels were just changed in place, over range again;
// undo gives it back the previous levels.
void settleListLevels(plat::TextStorage& storage, const QString& key, const ZQListStylePtr& style,
                      const ListLevels& previous, Range range, plat::UndoManager* undoManager)
{
    // The style object was altered in place, which is no edit of the storage by itself; setting
    // the attribute again makes it a change of that range.
    storage.beginEditing();
    storage.addAttribute(key, plat::Value(style), range);
    storage.endEditing();
    if (!undoManager)
        return;
    // Undo saves the current levels before it restores the previous ones and passes them on, so
    // the same function registers the redo. After a step from one level to two, undo brings back
    // one and holds two ready. The closure keeps the addresses of storage and manager, so both
    // must outlive the undo entry.
    undoManager->registerUndo(&storage, [&storage, key, style, previous, range, undoManager] {
        const ListLevels current = ListLevels::of(*style);
        previous.applyTo(*style);
        settleListLevels(storage, key, style, current, range, undoManager);
    });
    undoManager->setActionName(indentAction());
}

} // namespace

// Reads the markers of one line from its attributes, outer levels first. Runs are visited from the
// line's end and put in front. A style with two levels gives two markers over the same run, the
// inner one flagged as written there and the outer one not.
ZQRender::IndentNodes ZQRender::lineExistedIndentMarkers(const plat::AttributedString& content, Range lineRange) const
{
    IndentNodes markers;
    const QString& text = content.string();
    content.enumerateAttributes(lineRange, plat::EnumerationReverse,
                                [&](const plat::Attributes& attributes, Range run, bool*) {
        if (ZQShared::containOnlyCharactersInSet(text, m_spaces, run))
            return;
        if (!attributes.value(ZQAttr::FilterQuote).isNull())
            markers.insert(markers.begin(), indentMarker(ZQNodeType::Quote, run, false));
        quint64 type = ZQNodeType::ListItem;
        plat::Value value = attributes.value(ZQAttr::FilterList);
        if (value.isNull()) {
            type = ZQNodeType::Task;
            value = attributes.value(ZQAttr::FilterTask);
            if (value.isNull())
                value = attributes.value(ZQAttr::InListIndent);
        }
        if (value.isNull())
            return;
        // An earlier run of the same kind adds no marker; it only flags the front one as written
        // on the line. When an inner run has already supplied two levels, this is how the outer
        // one gets its flag.
        if (!markers.empty() && markers.front()->nodeType() == type) {
            markers.front()->setIsListMarkerInsideLine(true);
            return;
        }
        const auto style = value.toObject<ZQListStyle>();
        const std::size_t levels = style ? style->textLists().size() : 0;
        // One marker per level, outermost first; the innermost is the one written here.
        for (std::size_t k = 0; k < levels; ++k)
            markers.insert(markers.begin(), indentMarker(type, run, k == 0));
    });
    return markers;
}

// Moves an item of the caret's line one level in or out. Rich text changes the level in the list
// style; markup adds or removes whitespace before the marker. Returns false when no item marker
// applies, or when markup has nothing to remove.
bool ZQRender::handleTab(plat::TextView& view, quint64 flag)
{
    const plat::AttributedString content = *view.textStorage();
    const qsizetype caret = caretPosition(view);
    const Range line = plat::lineRangeForRange(content.string(), Range(caret, 0));
    const IndentNodes markers = lineExistedIndentMarkers(content, line);
    // Compares the real selection, not caret, which may have been moved back by one. With the last
    // marker ending at 2, Tab at 2 can still change the level and at 3 does not.
    if (markers.empty() || view.selectedRange().location > markers.back()->contentRange().end())
        return false;

    // The item whose marker the caret stands before, else the first one behind it.
    std::shared_ptr<ZQTextNode> pending;
    std::shared_ptr<ZQTextNode> fallback;
    // Goes from the innermost marker outwards. With a one-level list marker at 0 and a task marker
    // at 2, a caret at 0 picks the one at 0, a caret at 1 the one at 2, and a caret at 4 falls
    // back to the one at 0.
    for (auto it = markers.rbegin(); it != markers.rend(); ++it) {
        const ZQTextNode& marker = **it;
        if (!isItemType(marker.nodeType())) {
            pending.reset();
            continue;
        }
        // An unflagged outer level only borrows the range of an inner run, so there is no marker
        // of its own to move.
        if (!marker.isListMarkerInsideLine())
            continue;
        if (marker.contentRange().location >= caret) {
            pending = *it;
            continue;
        }
        if (pending)
            break;
        fallback = *it;
    }
    const std::shared_ptr<ZQTextNode> chosen = pending ? pending : fallback;
    if (!chosen)
        return false;
    const Range markerRange = chosen->contentRange();

    if (ZSUtils::getEditorType(view) != ZQEditorType::Markup) {
        const QString& key = chosen->nodeType() == ZQNodeType::Task ? ZQAttr::FilterTask : ZQAttr::FilterList;
        const auto style = content.attributeAtIndex(key, markerRange.location).toObject<ZQListStyle>();
        if (!style)
            return false;
        // The level changes in place: every range holding the style follows.
        const ListLevels before = ListLevels::of(*style);
        if (flag == plat::ModifierFlag::Shift)
            style->decreaseLevel();
        else
            style->increaseLevel();
        // If the number of levels stayed the same, nothing is stored and no undo step appears, yet
        // the key counts as handled.
        if (style->textLists().size() != before.lists.size())
            settleListLevels(*view.textStorage(), key, style, before, markerRange, view.undoManager().get());
        return true;
    }

    const plat::Attributes plain = m_settings->defaultTypingAttribute(ZQEditorType::Markup);
    if (flag != plat::ModifierFlag::Shift) {
        replaceUndoably(view, Range(markerRange.location, 0), plat::AttributedString(QStringLiteral("\t"), plain));
        return true;
    }
    const QString& text = content.string();
    // The gap can lie on both sides of the range's start. For a line at 10 indented by four, with
    // a marker range from 12 that opens with two spaces, start goes back to 10 and forward is 2,
    // so the gap is 10 to 14.
    const qsizetype forward = ZQShared::lengthByLeadingCharactersInSet(text, m_spaces, markerRange);
    qsizetype start = markerRange.location;
    while (start > line.location && m_spaces.contains(text.at(start - 1)))
        --start;
    return shrinkTabOrSpaces(view, Range(start, markerRange.location - start + forward));
}

// Shortens the leading whitespace of the caret's line by one step. It returns true even if there
// was nothing to remove, so the key is taken either way.
bool ZQRender::defaultShiftTab(plat::TextView& view)
{
    const QString& text = view.string();
    const Range line = plat::lineRangeForRange(text, Range(caretPosition(view), 0));
    shrinkTabOrSpaces(view, Range(line.location, ZQShared::lengthByLeadingCharactersInSet(text, m_spaces, line)));
    return true;
}

// Removes one step from the front of gapRange, a tab or up to four spaces, and tells whether it
// did. The search ends at the first other editable character.
bool ZQRender::shrinkTabOrSpaces(plat::TextView& view, Range gapRange) const
{
    if (gapRange.isEmpty())
        return false;
    const plat::TextStorage& storage = *view.textStorage();
    const QString& text = storage.string();
    Range step = Range::notFound();
    int spaces = 0;
    for (qsizetype k = gapRange.location; k < gapRange.end(); ++k) {
        // Read-only characters are stepped over: they neither count nor end the search.
        if (!storage.attributeAtIndex(ZQAttr::Readonly, k).isNull())
            continue;
        const QChar c = text.at(k);
        // A tab replaces any spaces counted before it: in two spaces and a tab, the tab alone goes
        // and the spaces stay.
        if (c == u'\t') {
            step = Range(k, 1);
            break;
        }
        if (c != u' ')
            break;
        // The step reaches from the first space to the current one and so may span read-only
        // characters: spaces at 3 and 5 around a read-only character at 4 give the range 3 to 6.
        step = Range(spaces == 0 ? k : step.location, spaces == 0 ? 1 : k + 1 - step.location);
        if (++spaces == StepSpaces)
            break;
    }
    if (step.location == plat::NotFound)
        return false;
    // Read-only characters among the spaces stay, with their attributes.
    plat::MutableAttributedString kept;
    if (step.length > 1) {
        storage.enumerateAttribute(ZQAttr::Readonly, step, 0, [&](const plat::Value& value, Range run, bool*) {
            if (!value.isNull())
                kept.append(storage.attributedSubstring(run));
        });
    }
    replaceUndoably(view, step, kept);
    return true;
}

// The document tree tells which blocks hold the caret, the line's attributes which markers are
// written on it; both lists run outermost first and are trimmed together. Then the line is
// continued, steps out one level or ends the list. False means that nothing was edited.
bool ZQRender::handleEnter(plat::TextView& view, quint64 flag)
{
    const plat::AttributedString content = *view.textStorage();
    const QString& text = content.string();
    const Range selection = view.selectedRange();
    // Only the start of the selection picks the line, even if the selection runs over several.
    const plat::LineBounds bounds = plat::lineBounds(text, Range(selection.location, 0));
    const Range line = bounds.range();
    if (selection.location == line.location || line.isEmpty())
        return false;

    const ZQEditorType editorType = ZSUtils::getEditorType(view);
    IndentNodes containers;
    const bool keepsWhitespace = lineIndentForEditor(editorType, content, caretPosition(view), containers);
    const plat::Attributes plain = m_settings->defaultTypingAttribute(editorType);
    plat::MutableAttributedString indent(plat::AttributedString(QStringLiteral("\n"), plain));

    if (containers.empty()) {
        // With no container to repeat, only leading whitespace can go on. With four spaces in
        // front and the caret at 6, five characters go in, newline included, and the caret ends at
        // 11.
        if (!keepsWhitespace || !appendTabIndent(indent, content.attributedSubstring(line)))
            return false;
        replaceUndoably(view, selection, indent);
        view.setSelectedRange(Range(selection.location + indent.length(), 0));
        return true;
    }

    IndentNodes markers = lineExistedIndentMarkers(content, line);
    qsizetype offset = 0;
    // On a line without markers the containers stay whole. Otherwise they are cut from the inner
    // end to the number of markers kept: with markers ending at 2 and 4 and the caret at 3, one of
    // each remains at most.
    if (!markers.empty()) {
        // Markers the caret stands in or before are not continued.
        markers.erase(std::find_if(markers.begin(), markers.end(),
                                   [&](const auto& marker) { return marker->contentRange().end() > selection.location; }),
                      markers.end());
        offset = markers.empty() ? 0 : markers.back()->contentRange().end() - line.location;
        if (containers.size() > markers.size())
            containers.resize(markers.size());
    }

    enum class Mode { Continue, StepOut, EndList };
    Mode mode = Mode::Continue;
    Range replaced = selection;
    const bool withinLine = offset <= line.length;
    const Range rest = withinLine ? Range(line.location + offset, line.length - offset) : Range(line.end(), 0);
    if (withinLine && ZQShared::containOnlyCharactersInSet(text, plat::CharacterSet::whitespaceAndNewline(), rest)) {
        // An empty item: one level out, or out of the list.
        if (!containers.empty())
            containers.pop_back();
        if (!markers.empty())
            markers.pop_back();
        if (!containers.empty()) {
            // An empty item in a quote, "> - ", has the quote left, so the line's contents become
            // "> ". The line keeps its own terminator, which is why the newline is taken out of
            // indent below.
            mode = Mode::StepOut;
            replaced = bounds.contentsRange();
        } else {
            // Nothing is left to continue: the whole line, terminator included, becomes a single
            // newline, which removes the marker.
            mode = Mode::EndList;
            replaced = line;
        }
    }

    if (mode == Mode::StepOut)
        indent.deleteCharacters(Range(0, indent.length()));
    if (mode != Mode::EndList) {
        buildIndents(containers, markers, content, indent, editorType, flag);
        // In quotes, code and HTML the whitespace after the markers is carried too, so the new
        // line keeps the indentation of the old one.
        if (keepsWhitespace && withinLine) {
            Range carried = rest;
            // A markup quote's range holds the space after its ">", which the
            // line's marker does not: that space is copied once only.
            if (editorType == ZQEditorType::Markup && !containers.empty()
                && containers.back()->nodeType() == ZQNodeType::Quote && indent.string().endsWith(u' ')
                && !carried.isEmpty() && text.at(carried.location) == u' ')
                carried = Range(carried.location + 1, carried.length - 1);
            appendTabIndent(indent, content.attributedSubstring(carried));
        }
    }

    replaceUndoably(view, replaced, indent);
    view.setSelectedRange(Range(replaced.location + indent.length(), 0));
    ZQHelpTip::sharedTip()->fire(IndentTip);
    // Text typed next takes plain attributes, not those of the marker just inserted.
    view.setTypingAttributes(plain);
    return true;
}

// Collects the quotes and items around atLocation into indentList, outermost first. Returns
// whether the line's leading whitespace is to be carried on, which holds when the innermost block
// is a quote, code or HTML.
bool ZQRender::lineIndentForEditor(ZQEditorType editorType, const plat::AttributedString& content, qsizetype atLocation,
                                   IndentNodes& indentList)
{
    if (content.length() == 0)
        return false;
    // The whole text is parsed, not the line alone: whether a line belongs to a fenced block, for
    // one, depends on the lines before it.
    const Range whole(0, content.length());
    // The markup is read in the page's dialect, as it was styled.
    const qint64 option = ZQDocTreeParser::OnlySpacesMakeBlankLines
        | (m_settings->markupType() == ZQMarkupType::QuorvelMarkup ? ZQDocTreeParser::QuorvelMarkup : 0);
    const ZSTree tree = editorType == ZQEditorType::Markup
        ? m_textblockParser->processDocTree(content.string(), whole, nullptr, nullptr, nullptr, option)
        : m_richDocTreeParser->processDocTree(content, nullptr, whole);

    std::optional<quint64> innermostBlock;
    // Climbs from the innermost node, so inserting at the front puts the outermost container
    // first. The first type other than paragraph and blank line decides: a paragraph in an item in
    // a quote yields the item, and the result is false.
    for (ZSTree node = findTreeNode(tree, atLocation); node && !node.isRoot(); node = node.parent()) {
        const auto object = ZQBlockNodes::textNodeOf(node);
        if (!object)
            continue;
        const quint64 type = object->nodeType();
        if (isContainerType(type))
            indentList.insert(indentList.begin(), object);
        if (!innermostBlock && type != ZQNodeType::Paragraph && type != ZQNodeType::BlankLine)
            innermostBlock = type;
    }
    if (innermostBlock == ZQNodeType::Quote)
        return true;
    const bool literal = innermostBlock == ZQNodeType::FencedCode || innermostBlock == ZQNodeType::IndentedCode
        || innermostBlock == ZQNodeType::HtmlBlock;
    // A code or HTML line inside an item goes on as code: its leading
    // whitespace already holds the item's indentation, and a marker would end the block.
    if (literal) {
        indentList.erase(std::remove_if(indentList.begin(), indentList.end(),
                                        [](const auto& container) { return isItemType(container->nodeType()); }),
                         indentList.end());
    }
    return literal;
}

// Finds the node at a position in two passes, by line range first and then by content range. The
// result is null if the tree has no children or a level holds nothing that starts at or before the
// position.
ZSTree ZQRender::findTreeNode(const ZSTree& tree, qsizetype atLocation)
{
    ZSTree node = tree.firstChild();
    for (;;) {
        ZSTree found;
        // Relies on siblings in text order: the last one that does not begin after the position
        // wins. With siblings from 0, 10 and 25, position 12 picks the one from 10.
        for (ZSTree sibling = node; sibling; sibling = sibling.nextSibling()) {
            const auto object = ZQBlockNodes::textNodeOf(sibling);
            if (object && object->lineRange().location > atLocation)
                break;
            found = sibling;
        }
        node = found;
        if (!node)
            return node;
        const auto object = ZQBlockNodes::textNodeOf(node);
        if ((object && object->lineRange().contains(atLocation)) || node.isLeaf())
            break;
        node = node.firstChild();
    }
    // The position may still lie outside the content of the node found; then the first child is
    // followed down until the content matches or a leaf is reached.
    while (node && !node.isLeaf()) {
        const auto object = ZQBlockNodes::textNodeOf(node);
        if (object && object->contentRange().contains(atLocation))
            break;
        node = node.firstChild();
    }
    return node;
}

// Appends the start of the new line to indent, container by container. indentList holds nodes from
// the tree, lineIndents the markers read from the line; an index is taken to mean the same level
// in both.
void ZQRender::buildIndents(const IndentNodes& indentList, const IndentNodes& lineIndents,
                            const plat::AttributedString& content, plat::MutableAttributedString& indent,
                            ZQEditorType editorType, quint64 flag) const
{
    std::vector<std::size_t> marked;
    for (std::size_t k = 0; k < lineIndents.size(); ++k) {
        if (lineIndents[k]->isListMarkerInsideLine() && isItemType(lineIndents[k]->nodeType()))
            marked.push_back(k);
    }
    // The innermost item; size() stands for none and matches no index.
    std::size_t lastList = indentList.size();
    for (std::size_t k = indentList.size(); k-- > 0;) {
        if (isItemType(indentList[k]->nodeType())) {
            lastList = k;
            break;
        }
    }
    marked.erase(std::remove(marked.begin(), marked.end(), lastList), marked.end());

    const plat::Attributes plain = m_settings->defaultTypingAttribute(editorType);
    for (std::size_t k = 0; k < indentList.size(); ++k) {
        const ZQTextNode& container = *indentList[k];
        if (container.nodeType() == ZQNodeType::Quote) {
            indent.append(ZQAttributedString::deepCopy(content.attributedSubstring(container.contentRange())));
        } else if (flag == plat::ModifierFlag::Control) {
            // With Control only the innermost item adds anything. In markup an indentLength of 3
            // gives four spaces.
            if (k != lastList)
                continue;
            // The item's text goes on without a marker: a list-indent tab in
            // rich text, the item's content column in markup.
            if (editorType == ZQEditorType::Markup) {
                indent.append(plat::AttributedString(QString(container.indentLength() + 1, u' '), plain));
            } else {
                const auto info = ZQBlockNodes::infoOf<ZQTextNodeListItem>(container);
                if (info && info->listStyle()) {
                    indent.append(plat::AttributedString(
                        QStringLiteral("\t"), m_highlighter->listIndentTabRich(
                                                  info->listStyle(), container.nodeType() == ZQNodeType::Task)));
                }
            }
        } else if (k == lastList) {
            indent.append(cloneMarker(content, container, editorType));
        } else if (editorType == ZQEditorType::Markup) {
            // In markup an outer item turns into spaces as wide as its range, so two nested "- "
            // markers lead to two spaces and then the new "- ".
            indent.append(plat::AttributedString(QString(container.contentRange().length, u' '), plain));
        } else if (std::find(marked.begin(), marked.end(), k) != marked.end()) {
            // Rich text repeats an outer marker only if the line itself shows it; a level known
            // just from the style adds nothing.
            indent.append(cloneMarker(content, container, editorType));
        }
    }
}

// Copies a marker for the next item: a task comes back unchecked, an ordered item with the next
// number, so 3 leads to 4, and others as they are. Tasks are dealt with first.
plat::AttributedString ZQRender::cloneMarker(const plat::AttributedString& content, const ZQTextNode& nodeObj,
                                             ZQEditorType editorType) const
{
    const plat::MutableAttributedString marker =
        ZQAttributedString::deepCopy(content.attributedSubstring(nodeObj.contentRange()));
    const auto info = ZQBlockNodes::infoOf<ZQTextNodeListItem>(nodeObj);
    if (nodeObj.nodeType() == ZQNodeType::Task) {
        const ZQListStylePtr style = info && info->listStyle()
            ? plat::objectCast<ZQListStyle>(info->listStyle()->copy())
            : nullptr;
        return replaceTaskWithNew(marker, style, editorType);
    }
    if (info && info->isOrdered()) {
        info->setMarkerOrderIndex(info->markerOrderIndex() + 1);
        return incrementOrderListMarker(marker, info->markerOrderIndex());
    }
    return marker;
}

// Gives an unchecked marker. Outside markup the first task filter of the provider supplies it;
// with none there, the copied marker is returned as it stands.
plat::AttributedString ZQRender::replaceTaskWithNew(const plat::AttributedString& marker,
                                                    const ZQListStylePtr& listStyle, ZQEditorType editorType) const
{
    // Rich and block editors hold rich task markers; only markup is rewritten in place.
    if (editorType != ZQEditorType::Markup) {
        for (const plat::ObjectPtr& filter : m_filterProvider->container()) {
            if (const auto task = plat::objectCast<ZQTaskFilter>(filter))
                return task->taskRichMarkerForState(QStringLiteral(" "), listStyle);
        }
        return marker;
    }
    const QString& text = marker.string();
    const qsizetype open = text.indexOf(u'[');
    const qsizetype close = open < 0 ? -1 : text.indexOf(u']', open + 1);
    // Accepts "[x]" and "[]", whose brackets lie 2 and 1 apart, and leaves longer bracketed text
    // such as "[ab]" alone.
    if (close < 0 || close - open > 2)
        return marker;
    plat::MutableAttributedString unchecked(marker);
    unchecked.replaceCharacters(Range(open, close - open + 1),
                                plat::AttributedString(QStringLiteral("[ ]"), marker.attributesAtIndex(open)));
    return unchecked;
}

// Writes index over the first number in the marker and raises the innermost level of its list
// style by one. Text around the number stays.
plat::AttributedString ZQRender::incrementOrderListMarker(const plat::AttributedString& marker, qint64 index)
{
    const QString& text = marker.string();
    const plat::CharacterSet& digits = plat::CharacterSet::decimalDigits();
    qsizetype start = 0;
    while (start < text.size() && !digits.contains(text.at(start)))
        ++start;
    if (start == text.size())
        return marker;
    const qsizetype length = ZQShared::lengthByLeadingCharactersInSet(text, digits, Range(start, text.size() - start));
    // Something must follow the digits, such as the dot in "3."; a marker that ends with its
    // number is returned unchanged, as is one without digits.
    if (start + length == text.size())
        return marker;
    plat::MutableAttributedString numbered(marker);
    if (const auto style = marker.attributeAtIndex(ZQAttr::FilterList, start).toObject<ZQListStyle>();
        style && !style->textLists().empty()) {
        // The new marker counts on in a style of its own: the marker it was
        // copied from keeps its number, also in the text that undo puts back.
        const auto next = plat::objectCast<ZQListStyle>(style->copy());
        next->setMarkerRange(style->markerRange());
        const ZQTextListPtr& innermost = next->textLists().back();
        innermost->setListIndex(innermost->listIndex() + 1);
        // Only runs that hold this very style object get the new one; a run with another style
        // keeps its own.
        std::vector<Range> runs;
        marker.enumerateAttribute(ZQAttr::FilterList, Range(0, marker.length()), 0,
                                  [&](const plat::Value& value, Range run, bool*) {
                                      if (value.toObject() == style)
                                          runs.push_back(run);
                                  });
        for (const Range run : runs)
            numbered.addAttribute(ZQAttr::FilterList, plat::Value(plat::ObjectPtr(next)), run);
    }
    // Done last, since the runs above were measured on the old text: "9." turning into "10." grows
    // by one character.
    numbered.replaceCharacters(Range(start, length), QString::number(index));
    return numbered;
}

// Copies the leading whitespace with its attributes; false means there was none and indent is
// unchanged.
bool ZQRender::appendTabIndent(plat::MutableAttributedString& indent, const plat::AttributedString& line) const
{
    const qsizetype length = ZQShared::lengthByLeadingCharactersInSet(line.string(), m_spaces);
    if (length == 0)
        return false;
    indent.append(line.attributedSubstring(Range(0, length)));
    return true;
}
