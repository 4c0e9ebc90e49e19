/*
 * Checks a parsed block tree and describes the first range that breaks nesting or text order, or
 * returns an empty string. firstBrokenInvariant first rejects a null tree or a range outside the
 * text, then a Walker goes through the nodes depth first with its own stack of frames. On the way
 * down each child is compared with its parent's start and the end of the sibling before it. On the
 * way up each subtree's furthest end is handed to the parent's frame, where the next sibling's
 * check reads it.
 */
#include "kit/parsers/ZQDocTreeCheck.h"

#include "kit/model/ZQBlockNodes.h"
#include "kit/model/ZQTextNode.h"

#include <algorithm>
#include <vector>

namespace ZQDocTreeCheck {

namespace {

using plat::Range;

QString rangeText(Range r)
{
    return QStringLiteral("{%1, %2}").arg(r.location).arg(r.length);
}

// An empty inner range standing at the outer one's end still counts as inside.
bool inside(Range inner, Range outer)
{
    return inner.location >= outer.location && inner.end() <= outer.end();
}

// Marker and content ranges are unset (not found, or empty at 0) on some kinds.
bool isSet(Range r)
{
    return !r.isNotFound() && r.length > 0;
}

// Walks without recursion: pages may nest thousands of levels.
class Walker {
public:
    explicit Walker(Range inRange) : m_inRange(inRange) {}

    QString walk(const ZSTree& root)
    {
        // Only the presence of a text node is checked for the root; its own ranges are not, and
        // its frame takes its bounds from the parsed range.
        if (!ZQBlockNodes::textNodeOf(root))
            return describe(root, QStringLiteral("the node holds no text node"));
        std::vector<Frame> stack;
        stack.push_back(Frame{root, m_inRange.location, m_inRange.location, m_inRange.location, 0, true});
        while (!stack.empty()) {
            // This reference points into the vector and may dangle after a push, so next is
            // advanced before the child's frame is pushed and the loop then starts over.
            Frame& frame = stack.back();
            if (frame.next < frame.tree.numberOfChildren()) {
                const ZSTree child = frame.tree.childAtIndex(frame.next);
                const auto node = ZQBlockNodes::textNodeOf(child);
                if (!node)
                    return describe(child, QStringLiteral("the node holds no text node"));
                const Range line = node->lineRange();
                // The first child has no sibling to overlap; if it starts before its parent,
                // checkOwnRanges reports that.
                if (frame.next > 0 && line.location < frame.previousEnd)
                    return describe(child,
                        QStringLiteral("line range %1 overlaps its previous sibling, which ends at %2")
                            .arg(rangeText(line))
                            .arg(frame.previousEnd));
                const QString problem = checkOwnRanges(*node, frame.start);
                if (!problem.isEmpty())
                    return describe(child, problem);
                ++frame.next;
                // A setext heading's lines end with its underline, which no node holds.
                qsizetype end = line.end();
                if (const auto heading = ZQBlockNodes::infoOf<ZQTextNodeHeading>(*node);
                    heading && isSet(heading->settextHeaderLineRange()))
                    end = std::max(end, heading->settextHeaderLineRange().end());
                // The new frame's end covers the node's own lines for now and grows as its
                // children finish.
                stack.push_back(Frame{child, line.location, end, line.location, 0, false});
                continue;
            }
            // All children done: the subtree ends at the furthest of them.
            if (!frame.isRoot) {
                const auto node = ZQBlockNodes::textNodeOf(frame.tree);
                // A quote records the marker of each of its lines, which its children hold.
                const Range extent(frame.start, frame.end - frame.start);
                // This check has to wait for the children, because the extent is complete only
                // now. A quote with line range {0, 4} whose children reach 12 may hold a marker at
                // {8, 1}.
                for (const Range r : node->mergedMarkerRanges()) {
                    if (isSet(r) && !inside(r, extent))
                        return describe(frame.tree, QStringLiteral("merged marker range %1 outside the node's lines %2")
                                                        .arg(rangeText(r), rangeText(extent)));
                }
            }
            // Copied out first, because the frame is destroyed by the pop.
            const qsizetype end = frame.end;
            stack.pop_back();
            if (!stack.empty()) {
                // A parent's own line can reach further than its children, so its end may only
                // grow.
                stack.back().previousEnd = std::max(stack.back().previousEnd, end);
                stack.back().end = std::max(stack.back().end, end);
            }
        }
        return QString();
    }

private:
    // One level of the walk: the node, its bounds and the place to resume among its children.
    struct Frame {
        ZSTree tree;
        qsizetype start;       // where the node's line starts
        qsizetype end;         // the end of its subtree so far
        qsizetype previousEnd; // the end of the children walked so far
        qsizetype next;        // the child to walk next
        bool isRoot;
    };

    QString checkOwnRanges(const ZQTextNode& node, qsizetype parentStart) const
    {
        const Range line = node.lineRange();
        // The line range is tested first, as the checks after it measure against it.
        if (line.isNotFound() || !inside(line, m_inRange))
            return QStringLiteral("line range %1 outside the parsed range %2")
                .arg(rangeText(line), rangeText(m_inRange));
        if (line.location < parentStart)
            return QStringLiteral("line range %1 starts before its parent at %2").arg(rangeText(line)).arg(parentStart);
        if (isSet(node.contentRange()) && !inside(node.contentRange(), line))
            return QStringLiteral("content range %1 outside its line range %2")
                .arg(rangeText(node.contentRange()), rangeText(line));
        if (isSet(node.markerRange()) && !inside(node.markerRange(), line))
            return QStringLiteral("marker range %1 outside its line range %2")
                .arg(rangeText(node.markerRange()), rangeText(line));
        // Merged content must stay within the node's own line range, while merged markers are held
        // to the whole subtree's extent in walk.
        for (const Range r : node.mergedContentRanges()) {
            if (isSet(r) && !inside(r, line))
                return QStringLiteral("merged content range %1 outside its line range %2")
                    .arg(rangeText(r), rangeText(line));
        }
        return QString();
    }

    static QString describe(const ZSTree& tree, const QString& what)
    {
        const auto node = ZQBlockNodes::textNodeOf(tree);
        // The node may be absent, since a missing text node is one of the problems reported
        // through here.
        return QStringLiteral("%1: %2").arg(node ? node->tidyDescription() : QStringLiteral("(no node)"), what);
    }

    Range m_inRange;
};

} // namespace

QString firstBrokenInvariant(const ZSTree& tree, const QString& text, plat::Range inRange)
{
    if (tree.isNull())
        return QStringLiteral("no tree");
    // The text serves only for its size. With the parsed range inside it, a line range found
    // inside the parsed range lies inside the text too.
    if (inRange.isNotFound() || inRange.location < 0 || inRange.end() > text.size())
        return QStringLiteral("the parsed range %1 lies outside the text").arg(rangeText(inRange));
    return Walker(inRange).walk(tree);
}

} // namespace ZQDocTreeCheck
