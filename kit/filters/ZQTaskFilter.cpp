/*
 * Carries task items between the parsed tree, markup, rich text and HTML, and edits their markers
 * in a text view. The join methods take a task's state and list style from its node. A task's
 * style extends its parent's, so a parent must have its style before its children are joined. In
 * rich text a marker is a run of one attribute, checked against a pattern where its shape matters.
 * State changes and line toggles are made on a copy of the whole lines before the view is touched.
 * Finished text is struck through with attributes in rich text and with delimiters in markup.
 */
#include "kit/filters/ZQTaskFilter.h"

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
#include "kit/model/ZQHelpTip.h"
#include "kit/model/ZQRenderContext.h"
#include "kit/model/ZQRenderUtil.h"
#include "platform/foundation/CharacterSet.h"
#include "platform/foundation/Regex.h"
#include "platform/foundation/StringLines.h"
#include "platform/text/TextStorage.h"
#include "platform/text/TextView.h"

#include <typeinfo>

using ZQBlockNodes::textNodeOf;

namespace {

// Null for a node of another type as well as for a missing one, so createTaskListStyle and
// highlightMarkdown also use it to ask whether a parent is a task.
std::shared_ptr<ZQTextNodeListItem> taskInfo(const ZSTree& tree)
{
    const auto node = textNodeOf(tree);
    return node && node->nodeType() == ZQNodeType::Task ? ZQBlockNodes::infoOf<ZQTextNodeListItem>(*node) : nullptr;
}

// A null string when the node has no task info. The writers cope with it: richMarkerText draws a
// blank between the brackets, and joinMarkdownNode writes "- []".
QString stateOf(const ZSTree& tree)
{
    const auto info = taskInfo(tree);
    return info ? info->taskStateMarker() : QString();
}

// The text of the task whose marker ends at markerEnd: the rest of its line,
// without blanks and line breaks around it; empty when there is none.
plat::Range taskTextRange(const QString& text, qsizetype markerEnd)
{
    // The line range takes in the line break, which the trimming below removes again. In "\t[ ]\t
    // buy \n" with markerEnd 5, start moves from 5 to 6 and end from 11 to 9, giving (6, 3). On a
    // line of blanks the two meet and the length is 0.
    const plat::Range line = plat::lineRangeForRange(text, plat::Range(markerEnd, 0));
    const auto& blank = plat::CharacterSet::whitespaceAndNewline();
    qsizetype start = markerEnd;
    qsizetype end = line.end();
    while (start < end && blank.contains(text.at(start)))
        ++start;
    while (end > start && blank.contains(text.at(end - 1)))
        --end;
    return plat::Range(start, end - start);
}

// Either case counts, since nextStateMarker writes "X" while markup may hold "x". The "-" state is
// not done, so its text is not struck through.
bool isDoneState(const QString& state)
{
    return state.toLower() == QLatin1String("x");
}

const QString kActionName = QStringLiteral("Task");

// Group 1 the bracket pair, group 2 the state.
const plat::Regex& onFlyPattern()
{
    // The closing \z ties the "]" to the end of the searched range, so a bracket pair with text
    // after it is not taken for a marker. Up to three spaces may stand before the pair; they lie
    // outside group 1 and are not part of the match that gets replaced.
    static const auto regex =
        plat::Regex::create(QStringLiteral("^ {0,3}(\\[([ -x]?)\\])\\z"), plat::RegexAnchorsMatchLines);
    return *regex;
}

const plat::Regex& markdownMarkerPattern()
{
    // The match stops at the "]". The space after it, which filterRangeOnFly writes as part of the
    // marker, stays outside, so toggleLines has to trim what is left over.
    static const auto regex =
        plat::Regex::create(QStringLiteral("^ {0,3}[*-] {0,3}(\\[([ -x]?)\\])"), plat::RegexAnchorsMatchLines);
    return *regex;
}

const plat::Regex& richMarkerPattern()
{
    // Both tabs are optional, so a marker that has lost one of them to an edit is still
    // recognised.
    static const auto regex =
        plat::Regex::create(QStringLiteral("^\\t?(\\[([ -x]?)\\])\\t?"), plat::RegexAnchorsMatchLines);
    return *regex;
}

// A task's rich marker: its state between brackets, between two tabs.
// Written once per task: one allocation, no format to read.
QString richMarkerText(const QString& state)
{
    QString marker;
    marker.reserve(state.size() + 4);
    marker += QLatin1String("\t[");
    // An empty state becomes a space, so the marker is at least five characters long: tab,
    // bracket, state, bracket, tab.
    marker += state.isEmpty() ? QStringView(u" ") : QStringView(state);
    marker += QLatin1String("]\t");
    return marker;
}

// Takes the outer levels by value and adds the task's own below them, so the depth of the style is
// the number of outer levels plus one. An empty list gives a task at the top level.
ZQListStylePtr taskLevelAfter(std::vector<ZQTextListPtr> levels)
{
    levels.push_back(ZQTextList::initWithMarkerFormat(QStringLiteral("{task}"), 0));
    return ZQListStyle::initWithTextLists(levels);
}

// Replaces range of the view's text (the whole lines of an edit) with the
// edited copy, the selection staying on the characters it was on.
void replaceLines(plat::TextView& view, plat::Range range, const plat::AttributedString& edited)
{
    // The selection is read before the replace, while its positions still refer to the old text.
    // Positions at or after the end of range shift by the change in length; those before it stay,
    // but are held within the new text. With range (10, 9) and an edited copy of 5, a caret at 19
    // goes to 15, one at 17 also to 15, and one at 12 stays.
    const plat::Range selection = view.selectedRange();
    const qsizetype change = edited.length() - range.length;
    const auto moved = [&](qsizetype p) {
        return p >= range.end() ? p + change : std::min(p, range.location + edited.length());
    };
    const qsizetype start = moved(selection.location);
    ZQViewEditing::replace(view, range, edited, plat::Range(start, moved(selection.end()) - start), kActionName);
}

} // namespace

// Only the direct parent is asked. If it is a task with a style, its levels come first and this
// task is one deeper: a parent with one level gives a style with two. Otherwise the task is at the
// top level. The result is a new style for each call, so a caller may set its level.
ZQListStylePtr ZQTaskFilter::createTaskListStyle(const ZSTree& treeNode)
{
    std::vector<ZQTextListPtr> levels;
    if (const auto parent = taskInfo(treeNode.parent()); parent && parent->listStyle())
        levels = plat::objectCast<ZQListStyle>(parent->listStyle()->copy())->textLists();
    return taskLevelAfter(levels);
}

// The text and its attributes are built from the same state and must change together, which is why
// taskStateChange replaces the whole marker in rich text and not just the character between the
// brackets.
plat::AttributedString ZQTaskFilter::taskRichMarkerForState(const QString& state,
                                                            const ZQListStylePtr& listStyle) const
{
    return plat::AttributedString(richMarkerText(state), ZQHighlighter::sharedHighlighter().taskRich(listStyle, state));
}

// Appends the marker and any text after it to content. False, with content untouched, when the
// node is no task.
bool ZQTaskFilter::joinRichNode(const ZSTree& treeNode, plat::MutableAttributedString& content,
                                ZQRenderContext& /*context*/)
{
    const auto node = textNodeOf(treeNode);
    if (!node || node->nodeType() != ZQNodeType::Task)
        return false;
    const auto info = taskInfo(treeNode);
    const ZQListStylePtr style = createTaskListStyle(treeNode);
    // At its depth the task needs no repair.
    if (!(node->nodeStatus() & ZQTextNode::StatusHoldsIndentedCode))
        style->setLevel(style->depth());
    // Stored before the children are joined: createTaskListStyle reads it from here to nest them
    // below this task.
    if (info)
        info->setListStyle(style);
    // Written into the page as made: no later step reads a task's rendering.
    // The marker and the text after it go in as runs of their own, with no
    // run table made for each and spliced in.
    const QString state = stateOf(treeNode);
    const ZQHighlighter& highlighter = ZQHighlighter::sharedHighlighter();
    const QString marker = richMarkerText(state);
    // The run's length has to equal the length of the string inserted with it.
    const plat::AttributeRun markerRun{marker.size(), highlighter.taskRich(style, state)};
    content.replaceCharacters(plat::Range(content.length(), 0), marker, std::span(&markerRun, 1));
    // What follows the brackets on the node's own text (the item's text is
    // usually a child paragraph).
    const qsizetype afterMarker = node->markerRange().end() - node->contentRange().location;
    if (afterMarker >= 0 && afterMarker < node->content().size()) {
        const QString after = node->content().mid(afterMarker);
        const plat::AttributeRun afterRun{after.size(),
                                          highlighter.settings()->defaultTypingAttribute(ZQEditorType::Rich)};
        content.replaceCharacters(plat::Range(content.length(), 0), after, std::span(&afterRun, 1));
    }
    return true;
}

// Writes the marker into the node itself and leaves content alone. The StatusConverted bit records
// that the node's content is now markup.
bool ZQTaskFilter::joinMarkdownNode(const ZSTree& treeNode, QString& /*content*/, ZQRenderContext& context)
{
    // Borrowed: every block of a page is offered, and most are no task.
    ZQTextNode* const node = ZQBlockNodes::textNodeIn(treeNode);
    if (!node || node->nodeType() != ZQNodeType::Task)
        return false;
    // A node already marked as styled counts as handled, and its content is not replaced.
    if (node->nodeStatus() & ZQTextNode::StatusStyled)
        return true;
    QString marker = QLatin1String("- [") + stateOf(treeNode) + QLatin1Char(']');
    if (ZQRenderUtil::requireTrailingSpaceForRichTreeNode(treeNode, context.richSource()))
        marker += QLatin1Char(' ');
    node->setContent(marker);
    node->setNodeStatus(node->nodeStatus() | ZQTextNode::StatusConverted);
    return true;
}

bool ZQTaskFilter::highlightMarkdown(plat::MutableAttributedString& markup, const ZSTree& treeNode,
                                     ZQRenderContext& context)
{
    const ZQTextNode* const node = ZQBlockNodes::textNodeIn(treeNode);
    if (!node || node->nodeType() != ZQNodeType::Task)
        return false;
    // Tasks under one parent (every task of a list) share one style, a value
    // no reader changes, and with it one paint: a page of tasks makes neither
    // per task. The parent's style is held, so that its address stays its own.
    struct Made {
        ZQListStylePtr parent;
        ZQListStylePtr style;
    };
    thread_local Made made;
    const auto parent = taskInfo(treeNode.parent());
    const ZQListStylePtr parentStyle = parent ? parent->listStyle() : nullptr;
    // The kept style is reused while the parent's style is the same object. Tasks without a parent
    // task, or whose parent has no style, all compare as null and share one top-level style. As it
    // is shared, it must not be altered here; joinRichNode, which sets a level, makes its own
    // instead.
    if (!made.style || made.parent != parentStyle)
        made = {parentStyle, createTaskListStyle(treeNode)};
    const ZQListStylePtr style = made.style;
    if (const auto info = taskInfo(treeNode))
        info->setListStyle(style);
    const ZQHighlighter& highlighter = ZQHighlighter::sharedHighlighter();
    ZQBlockPaints::with(context, markup, [&](ZQBlockPaints& paints) {
        paints.merge(highlighter.taskMarkdown(style, stateOf(treeNode)), node->markerRange());
    });
    return true;
}

// Has to agree with the type test in joinHTMLNode, which takes tasks and nothing else.
bool ZQTaskFilter::joinsHTMLOf(quint64 nodeType) const
{
    return nodeType == ZQNodeType::Task;
}

// The first task of a run prepares the HTML of the whole run and marks each task as styled; when
// the later ones are offered, they only append what was stored for them. This needs the tasks in
// document order, since the one that comes first opens the list.
bool ZQTaskFilter::joinHTMLNode(const ZSTree& treeNode, QString& content, ZQRenderContext& /*context*/)
{
    // Every block of the page is offered: the nodes are borrowed, not copied.
    ZQTextNode* const first = ZQBlockNodes::textNodeIn(treeNode);
    if (!first || first->nodeType() != ZQNodeType::Task)
        return false;
    if (!(first->nodeStatus() & ZQTextNode::StatusStyled)) {
        // Made once: the items of a page share these few strings.
        static const QString checked = QStringLiteral("<input type=\"checkbox\" disabled=\"disabled\" checked>");
        static const QString unchecked = QStringLiteral("<input type=\"checkbox\" disabled=\"disabled\">");
        static const QString opening = QStringLiteral("\n<ul class=\"task-list\">\n<li>");
        static const QString item = QStringLiteral("<li>");
        // The first index is 0 for the task that opens the list and 1 for those after it; the
        // second is 1 for a completed task.
        static const QString openings[2][2] = {{opening + unchecked, opening + checked},
                                               {item + unchecked, item + checked}};
        static const QString itemEnd = QStringLiteral("</li>");
        static const QString listEnd = QStringLiteral("</li>\n</ul>");
        // The task and the tasks after it, read in place among their
        // parent's children: a long list makes no handle per task.
        const ZSTreeNode& start = *treeNode.node();
        // Offset 0 is answered without looking at the parent, so a task that has none still makes
        // a list of one. The first sibling that is not a task ends the run: task, task, paragraph,
        // task gives two lists, the second made when its own task is offered.
        const auto taskAt = [&](std::size_t offset) -> ZQTextNode* {
            if (offset == 0)
                return first;
            if (!start.parent)
                return nullptr;
            const auto& siblings = start.parent->children;
            const std::size_t index = std::size_t(start.indexInParent) + offset;
            ZQTextNode* const node = index < siblings.size() ? ZQBlockNodes::textNodeIn(*siblings[index]) : nullptr;
            return node && node->nodeType() == ZQNodeType::Task ? node : nullptr;
        };
        ZQTextNode* previous = nullptr;
        for (std::size_t offset = 0; ZQTextNode* const node = taskAt(offset); ++offset) {
            const auto* info = ZQBlockNodes::infoIn<ZQTextNodeListItem>(*node);
            node->setRenderHtml(openings[previous ? 1 : 0][info && info->isCompletedTask() ? 1 : 0]);
            node->setNodeStatus(node->nodeStatus() | ZQTextNode::StatusStyled);
            // A task is closed only once the next one is found, because the last needs the end of
            // the list as well. For three tasks, the first two get "</li>" and the third
            // "</li>\n</ul>". The tags close the subtree, so children of a task stay inside its
            // item.
            if (previous)
                previous->insertSubtreeCloseTags(itemEnd);
            previous = node;
        }
        // Never null here: offset 0 yields the first task, so the loop runs at least once.
        previous->insertSubtreeCloseTags(listEnd);
    }
    ZQStringAppend::append(content, first->renderHtml());
    return true;
}

// The cycle is blank, "-", "X" and back to blank. A state outside it, "x" included, also goes to
// blank, so a task finished with a small "x" is reopened by one change.
QString ZQTaskFilter::nextStateMarker(const QString& state)
{
    if (state.isEmpty() || state == QLatin1String(" "))
        return QStringLiteral("-");
    return state == QLatin1String("-") ? QStringLiteral("X") : QStringLiteral(" ");
}

void ZQTaskFilter::taskStateChange(plat::TextView& view, plat::Range range) const
{
    const plat::TextStorage& storage = *view.textStorage();
    plat::Range markerRange;
    plat::Range stateRange;
    const QString state = ZQRenderUtil::parseTaskStateFromMarker(storage.string(), ZSUtils::getEditorType(view), range,
                                                                 &markerRange, &stateRange);
    // Null means no marker was found. An empty state is a different case, that of "[]", and goes
    // on to become "-".
    if (state.isNull())
        return;
    const QString next = nextStateMarker(state);
    // The edit works on a copy of the marker's line, which then replaces the
    // line as one undo step.
    if (ZSUtils::getEditorType(view) == ZQEditorType::Rich) {
        // Receives the full extent of the marker's attribute, which is what gets replaced, rather
        // than the range the parser reported. Without a list style on it the marker cannot be
        // rebuilt, and nothing changes.
        plat::Range run;
        const auto style = storage
                               .attributeAtIndexLongestEffectiveRange(ZQAttr::FilterTask, stateRange.location, &run,
                                                                      plat::Range(0, storage.length()))
                               .toObject<ZQListStyle>();
        if (!style)
            return;
        const plat::Range line = ZQAttributedString::lineRange(storage, run);
        plat::MutableAttributedString edited(storage.attributedSubstring(line));
        const plat::AttributedString marker = taskRichMarkerForState(next, style);
        // The copy starts at the line's first character, so storage positions are moved back by
        // the line's location.
        const plat::Range markerInLine(run.location - line.location, run.length);
        edited.replaceCharacters(markerInLine, marker);
        // Runs after the marker is replaced and is given the new marker's length, since the task's
        // text is looked for from the marker's end.
        crosslineRichOfTask(next, edited, plat::Range(markerInLine.location, marker.length()));
        replaceLines(view, line, edited);
        return;
    }
    const plat::Range line = ZQAttributedString::lineRange(storage, markerRange);
    plat::MutableAttributedString edited(storage.attributedSubstring(line));
    plat::Range markerInLine(markerRange.location - line.location, markerRange.length);
    const plat::Range stateInLine(stateRange.location - line.location, stateRange.length);
    edited.replaceCharacters(stateInLine, next);
    // Keeps the marker's end right when the state changes length: "[]" becoming "[-]" replaces 0
    // characters by 1, so the marker grows by 1.
    markerInLine.length += next.size() - stateInLine.length;
    crosslineMarkupOfTask(next, edited, markerInLine);
    replaceLines(view, line, edited);
}

void ZQTaskFilter::crosslineRichOfTask(const QString& state, plat::MutableAttributedString& richContent,
                                       plat::Range markerRange)
{
    // An empty task has no character to carry attributes, and the lookup at task.location further
    // down needs one, hence the early return.
    const plat::Range task = taskTextRange(richContent.string(), markerRange.end());
    if (task.length == 0)
        return;
    const ZSTextTheme& theme = *ZQHighlighter::sharedHighlighter().textTheme();
    if (isDoneState(state)) {
        richContent.addAttribute(plat::StrikethroughAttribute, plat::Value(qint64(1)), task);
        richContent.addAttribute(plat::StrikethroughColorAttribute, plat::Value(theme.richCrossColor()), task);
        richContent.addAttribute(plat::ForegroundColorAttribute, plat::Value(theme.richCrossColor()), task);
        return;
    }
    richContent.addAttribute(plat::ForegroundColorAttribute, plat::Value(theme.richTextColor()), task);
    // Only the first character is asked whether the text is struck through; the removal then
    // covers the whole text.
    if (!richContent.attributeAtIndex(plat::StrikethroughAttribute, task.location).isNull()) {
        richContent.removeAttribute(plat::StrikethroughAttribute, task);
        richContent.removeAttribute(plat::StrikethroughColorAttribute, task);
    }
}

void ZQTaskFilter::crosslineMarkupOfTask(const QString& state, plat::MutableAttributedString& markupContent,
                                         plat::Range markerRange)
{
    const plat::Range task = taskTextRange(markupContent.string(), markerRange.end());
    const ZSSettings& settings = *ZQHighlighter::sharedHighlighter().settings();
    const QString delimiter
        = settings.markupType() == ZQMarkupType::QuorvelMarkup ? QStringLiteral("-") : QStringLiteral("~~");
    const QStringView text = QStringView(markupContent.string()).mid(task.location, task.length);
    // Found before any edit, as text is a view into the string that the edits below change.
    const bool wrapped = text.startsWith(delimiter) && text.endsWith(delimiter);
    const qsizetype d = delimiter.size();
    if (isDoneState(state)) {
        // Text already wrapped is left as it is, so marking a task done twice does not double the
        // delimiters.
        if (task.length == 0 || wrapped)
            return;
        const plat::AttributedString mark(delimiter, settings.defaultTypingAttribute(ZQEditorType::Markup));
        // The end goes first, so that task.location is still valid for the second insertion: "buy"
        // at (6, 3) takes "~~" at 9, then at 6, and becomes "~~buy~~". The deletions below keep
        // the same order.
        markupContent.insert(mark, task.end());
        markupContent.insert(mark, task.location);
    } else if (task.length >= 2 * d && wrapped) {
        markupContent.deleteCharacters(plat::Range(task.end() - d, d));
        markupContent.deleteCharacters(plat::Range(task.location, d));
    }
}

// Reacts to two typed characters: "]" may complete a bracket pair and turn it into a marker, and a
// space may have to go again right after one. False leaves the text as typed.
bool ZQTaskFilter::filterRichOnFly(const QString& typed, qint64 position, plat::TextView& view,
                                   ZQRenderContext& /*context*/)
{
    if (typed == QLatin1String(" "))
        return dropSpaceAfterMarker(position, view);
    if (typed != QLatin1String("]"))
        return false;
    const auto line = ZQMarkerRuns::caretLine(*view.textStorage(), position);
    if (!line)
        return false;
    const auto typedPair = onFlyPattern().firstMatch(line->masked, line->content);
    if (!typedPair)
        return false;
    const plat::Range pair = typedPair->rangeAtIndex(1);
    const plat::Range stateRange = typedPair->rangeAtIndex(2);
    // "[]" has an empty group 2 and makes a task with a blank state.
    const QString state = stateRange.length > 0 ? line->masked.mid(stateRange.location, stateRange.length)
                                                : QStringLiteral(" ");

    plat::Range replaced = pair;
    ZQListStylePtr style = taskLevelAfter({});
    if (const auto item = ZQMarkerRuns::listItemMarker(*view.textStorage(), *line)) {
        // The item's own level becomes the task's.
        style = taskLevelAfter(item->parentLevels);
        // The list item's own marker goes together with the brackets, so the line does not end up
        // with two. With the item's run at 10 and the pair at (12, 3), the range is (10, 5).
        // Without an item, just the pair is replaced.
        replaced = plat::Range(item->run.location, pair.end() - item->run.location);
    }
    const plat::AttributedString marker = taskRichMarkerForState(state, style);
    ZQViewEditing::replace(view, replaced, marker, plat::Range(replaced.location + marker.length(), 0), kActionName);
    // Text typed next must not carry the marker's attribute: dropSpaceAfterMarker tells a typed
    // space from the marker by its absence.
    view.setTypingAttributes(ZQHighlighter::sharedHighlighter().settings()->defaultTypingAttribute(ZQEditorType::Rich));
    ZQHelpTip::sharedTip()->fire(8);
    ZQHelpTip::sharedTip()->fire(9);
    return true;
}

// In markup a task's brackets are followed by a space that is part of the
// marker; the rich marker ends in its own tab, which stands for it. A space
// typed right after the marker goes, so typing "- [ ] a task" gives what
// converting that line gives (a space kept there would not survive a trip
// through markup either).
bool ZQTaskFilter::dropSpaceAfterMarker(qint64 position, plat::TextView& view) const
{
    const plat::TextStorage& storage = *view.textStorage();
    // position is the caret after the typed space, so the space is at position - 1 and the
    // marker's last character at position - 2; below 2 there is no room for both.
    if (position < 2 || position > storage.length() || storage.string().at(position - 1) != u' ')
        return false;
    // The character before the space must belong to a marker and the space itself must not. After
    // a five-character marker at 0, a space at 5 with the caret at 6 passes and is removed,
    // leaving the caret at 5.
    if (storage.attributeAtIndex(m_attributeName, position - 2).isNull()
        || !storage.attributeAtIndex(m_attributeName, position - 1).isNull())
        return false;
    ZQViewEditing::replace(view, plat::Range(position - 1, 1), plat::AttributedString(),
                           plat::Range(position - 1, 0), kActionName);
    // The caret now follows the marker, whose attributes the task's text must not take.
    view.setTypingAttributes(ZQHighlighter::sharedHighlighter().settings()->defaultTypingAttribute(ZQEditorType::Rich));
    return true;
}

// Each line is decided by itself, so a selection mixing tasks and other lines swaps the two kinds.
// A line whose attribute run holds just a marker loses that run; any other line gets the marker.
void ZQTaskFilter::toggleLines(ZQLineRewrite& rewrite, const plat::AttributedString& marker,
                               const QString& attributeName, const plat::Regex& markerPattern)
{
    const plat::AttributedString& source = rewrite.source();
    rewrite.forEachLine([&](plat::Range line) {
            // The attribute may run on past the line, so it is cut to the line; otherwise a
            // removal could reach into a neighbour.
            const plat::Range run = plat::intersection(
                ZQAttributedString::findAttribute(source, attributeName, line, plat::EnumerationReverse), line);
            if (run.isNotFound() || run.length == 0) {
                rewrite.insert(marker);
                return;
            }
            const plat::Range found = markerPattern.rangeOfFirstMatch(source.string(), run);
            // What the run holds besides the marker. For "- [ ] " the pattern takes five
            // characters and leaves one space, which trims to nothing, so the run is removed. For
            // "- [ ] buy" the word remains, so the run is more than a marker and is kept.
            const QString rest = found.isNotFound()
                ? QString()
                : source.string().mid(run.location, run.length).remove(found.location - run.location, found.length);
            if (found.isNotFound() || !ZQShared::trim(rest).isEmpty())
                rewrite.insert(marker);
            else
                rewrite.remove(run);
    });
}

// The same toggle on a string outside a view, returning the result instead of applying it.
plat::AttributedString ZQTaskFilter::toggleMarker(const plat::AttributedString& content,
                                                  const plat::AttributedString& marker, const QString& attributeName,
                                                  const plat::Regex& markerPattern)
{
    ZQLineRewrite rewrite(content);
    toggleLines(rewrite, marker, attributeName, markerPattern);
    return rewrite.result();
}

bool ZQTaskFilter::filterRangeOnFly(plat::Range range, quint64 /*tag*/, plat::TextView& view,
                                    ZQRenderContext& /*context*/)
{
    const plat::TextStorage& text = *view.textStorage();
    // Widened to whole lines, since markers are judged and placed line by line.
    const plat::Range affected = ZQAttributedString::lineRange(text, range, true);
    const ZQListStylePtr style = taskLevelAfter({});
    const bool markup = ZSUtils::getEditorType(view) == ZQEditorType::Markup;
    // The marker and the pattern must be of the same kind of editor, or a second toggle would not
    // recognise what the first one wrote. New tasks start blank and at the top level.
    const plat::AttributedString marker = markup
        ? plat::AttributedString(QStringLiteral("- [ ] "), ZQHighlighter::sharedHighlighter().taskMarkdown(style, QStringLiteral(" ")))
        : taskRichMarkerForState(QStringLiteral(" "), style);
    ZQLineRewrite rewrite(text.attributedSubstring(affected));
    toggleLines(rewrite, marker, m_attributeName, markup ? markdownMarkerPattern() : richMarkerPattern());
    rewrite.apply(view, affected, kActionName);
    return true;
}

// Looks only at runs carrying the marker's attribute, so brackets typed as ordinary text stay.
// Within a run just the matched marker is reported, not other text that has taken on the
// attribute.
void ZQTaskFilter::handleMarkerFromRich(plat::MutableAttributedString& content)
{
    ZQMarkerRuns::deleteMarkers(content, m_attributeName, [&](const plat::Value&, plat::Range run) {
        return richMarkerPattern().rangeOfFirstMatch(content.string(), run);
    });
}
