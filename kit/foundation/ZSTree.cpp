/*
 * Implements a tree of shared nodes through light handles that may be null. Parents own their
 * children by shared_ptr, while the link upward is a raw pointer that has to be cut before a
 * parent lets a child go. A node lives inside its payload and shares its reference count; an
 * object that cannot serve as the payload is wrapped in a HeldObject, whose node is used instead.
 * Edits keep the child vector, the parent links and the stored indexes in step, and a root's
 * payload may also remember a last child. The walks at the end build on these links.
 */
#include "kit/foundation/ZSTree.h"

#include "kit/foundation/ZSTreeArena.h"


#include <QDebug>
#include <algorithm>
#include <deque>
#include <stdexcept>
#include <vector>

namespace {

using NodePtr = std::shared_ptr<ZSTreeNode>;

// Restores the rule that children[i] has indexInParent i, from the given position to the end.
// Sibling lookups and detach rely on it. A start at or past the end does nothing.
void renumberFrom(ZSTreeNode& parent, qsizetype from)
{
    for (qsizetype i = from; i < qsizetype(parent.children.size()); ++i)
        parent.children[size_t(i)]->indexInParent = qint32(i);
}

// A root's payload is classified once, out of the way of every append.
[[gnu::noinline]] void classifyPayload(const ZSTreeNode& node)
{
    using Kind = ZSTreeNode::PayloadKind;
    // The outcome is cached in the node, so the dynamic_cast is not repeated until setObject
    // resets the kind.
    node.payloadKind = dynamic_cast<ZSTreePayload*>(ZSTree::borrowedObject(node)) ? Kind::Remembering : Kind::Plain;
}

// Gives the payload that keeps the last-child record, or null. A node with a parent gets null at
// once, so the record is kept up for roots alone. The pointer is borrowed and owns nothing.
inline ZSTreePayload* rememberingPayload(const ZSTreeNode& node)
{
    if (node.parent)
        return nullptr;
    using Kind = ZSTreeNode::PayloadKind;
    if (node.payloadKind == Kind::Unknown) [[unlikely]]
        classifyPayload(node);
    // The static_cast is sound because the kind is Remembering only after a dynamic_cast succeeded
    // or when the node is a ZSTreePayload's own.
    return node.payloadKind == Kind::Remembering ? static_cast<ZSTreePayload*>(ZSTree::borrowedObject(node)) : nullptr;
}

// A node for an object that is not its payload's own: it holds the object.
class HeldObject final : public ZSTreePayload {
public:
    QString className() const override { return QStringLiteral("ZSTreeHeldObject"); }
    std::weak_ptr<ZSTreeNode> rememberedLastChild() const override { return {}; }
    void setRememberedLastChild(const std::shared_ptr<ZSTreeNode>&) override {}
    QString tidyDescription() const override { return className(); }

    // May be null: a tree can be made without an object.
    plat::ObjectPtr object;
};

std::function<plat::ObjectPtr()>& rootPayloadFactory()
{
    // Created on first use, so a factory can be set even while other static objects are still
    // being initialized. Empty until then.
    static std::function<plat::ObjectPtr()> factory;
    return factory;
}

// Takes node out of its parent's children. A root that remembered it as its
// last child forgets it, so that the root never answers a node it no longer holds.
void detach(const NodePtr& node)
{
    // The reference passed in must not be the slot in the parent's own vector: erase shifts the
    // next child into that slot, and the last line would then clear the wrong node's parent.
    ZSTreeNode* parent = node->parent;
    if (!parent)
        return;
    if (auto text = rememberingPayload(*parent); text && text->rememberedLastChild().lock() == node)
        text->setRememberedLastChild({});
    const qsizetype index = node->indexInParent;
    parent->children.erase(parent->children.begin() + index);
    // With children a, b, c, taking out b leaves c at position 1, so numbering resumes at the
    // freed index.
    renumberFrom(*parent, index);
    node->parent = nullptr;
}

// Checks nothing: the caller has made sure that node has no parent, that no cycle arises and that
// index lies between 0 and the number of children.
void attach(ZSTreeNode* parent, const NodePtr& node, qsizetype index)
{
    node->parent = parent;
    parent->children.insert(parent->children.begin() + index, node);
    renumberFrom(*parent, index);
}

// Climbs from node to its root looking for candidate, so the cost grows with the depth. The
// shortcut leaves out candidate == node, since a childless node must still be refused as its own
// child.
bool isSelfOrAncestor(const ZSTreeNode* candidate, const ZSTreeNode* node)
{
    // A node without children is nobody's ancestor: fresh nodes are checked at once.
    if (candidate != node && candidate->children.empty())
        return false;
    for (const ZSTreeNode* n = node; n; n = n->parent)
        if (n == candidate)
            return true;
    return false;
}

[[noreturn, gnu::noinline, gnu::cold]] void refuseAttachment(const char* why)
{
    throw std::invalid_argument(why);
}

// Refuses null and cycles. A cycle of owning pointers would never be freed, and climbing to the
// root would never end. An existing parent is not refused here, because insertChild and
// insertSibling move nodes that have one.
inline void requireAttachable(const NodePtr& node, const ZSTreeNode* under)
{
    if (!node)
        refuseAttachment("ZSTree: no node to attach");
    if (isSelfOrAncestor(node.get(), under))
        refuseAttachment("ZSTree: a node cannot become its own descendant");
}

QString payloadText(const plat::ObjectPtr& object, bool tidy)
{
    if (!object)
        return QStringLiteral("(null)");
    if (tidy) {
        // An object that is not a ZSTreePayload has no tidy form and falls back to its
        // description.
        if (auto text = dynamic_cast<const ZSTreePayload*>(object.get()))
            return text->tidyDescription();
    }
    return object->description();
}

} // namespace

ZSTreeNode::~ZSTreeNode()
{
    // Most nodes of a page are lines without children.
    if (children.empty())
        return;
    // Released iteratively: a deeply nested tree must not exhaust the stack.
    // A child that someone still holds becomes a root.
    ZSTreeNode::Children pending = std::move(children);
    for (const NodePtr& child : pending)
        child->parent = nullptr;
    while (!pending.empty()) {
        NodePtr node = std::move(pending.back());
        pending.pop_back();
        // A count of one means this local pointer is the last owner. The children are then moved
        // to pending before the node dies, so its own destructor finds none and returns at once. A
        // node with another owner keeps its whole subtree.
        if (node.use_count() == 1) {
            for (NodePtr& child : node->children) {
                child->parent = nullptr;
                pending.push_back(std::move(child));
            }
            node->children.clear();
        }
    }
}

ZSTree ZSTree::treeWithObject(plat::ObjectPtr object)
{
    // The aliasing constructor keeps the object's reference count under the payload type. A null
    // object fails the cast and is wrapped like any object that is not a payload.
    if (auto* payload = dynamic_cast<ZSTreePayload*>(object.get()))
        return treeWithPayload(std::shared_ptr<ZSTreePayload>(std::move(object), payload));
    return treeHolding(std::move(object));
}

ZSTree ZSTree::treeWithPayload(std::shared_ptr<ZSTreePayload> payload)
{
    if (!payload)
        return treeHolding(nullptr);
    ZSTreeNode* node = ZSTreePayload::nodeOf(payload.get());
    // The node is the payload's own only where handles on it can be made
    // again from the node alone: the payload is held by its own count.
    const std::weak_ptr<plat::Object>& self = payload->weak_from_this();
    // Two pointers share a count when neither orders before the other. Without this check,
    // shared() could later build a handle on a different count from the one that the first handle
    // uses.
    const bool ownCount = !payload.owner_before(self) && !self.owner_before(payload);
    // A payload whose node is already taken gets a holder with a new node, so the same object can
    // stand at two places without one node having two parents.
    if (node->taken || !ownCount)
        return treeHolding(std::move(payload));
    node->taken = true;
    node->payloadKind = ZSTreeNode::PayloadKind::Remembering;
    // The handle points at the node but counts on the payload, so the two live and die together.
    return ZSTree(std::shared_ptr<ZSTreeNode>(std::move(payload), node));
}

ZSTree ZSTree::treeHolding(plat::ObjectPtr object)
{
    auto holder = ZSTreeArena::make<HeldObject>();
    holder->object = std::move(object);
    ZSTreeNode* node = ZSTreePayload::nodeOf(holder.get());
    // Marks that the object sits inside the holder; object() and setObject look at this flag
    // before they cast the payload to HeldObject.
    node->holdsOther = true;
    node->taken = true;
    return ZSTree(std::shared_ptr<ZSTreeNode>(std::move(holder), node));
}

// Valid just for a node with holdsOther set, as the cast is not checked. The result is borrowed
// and may be null.
plat::Object* ZSTree::heldObject(const ZSTreeNode& node)
{
    return static_cast<HeldObject*>(ZSTreePayload::payloadOf(const_cast<ZSTreeNode*>(&node)))->object.get();
}

// Makes an owning handle from a raw pointer such as a parent link. It goes through the payload's
// shared_from_this, which is why treeWithPayload insists on the payload's own count.
std::shared_ptr<ZSTreeNode> ZSTree::shared(ZSTreeNode* node)
{
    return std::shared_ptr<ZSTreeNode>(ZSTreePayload::payloadOf(node)->shared_from_this(), node);
}

plat::ObjectPtr ZSTree::object() const
{
    if (!m_node)
        return nullptr;
    if (m_node->holdsOther)
        return static_cast<HeldObject*>(ZSTreePayload::payloadOf(m_node.get()))->object;
    // The node is part of the payload, so the returned pointer can share the node's count.
    return plat::ObjectPtr(m_node, ZSTreePayload::payloadOf(m_node.get()));
}

ZSTree ZSTree::treeForRoot()
{
    const auto& factory = rootPayloadFactory();
    // Without a factory the root holds a null object.
    return treeWithObject(factory ? factory() : nullptr);
}

void ZSTree::setRootPayloadFactory(std::function<plat::ObjectPtr()> factory)
{
    rootPayloadFactory() = std::move(factory);
}

QString ZSTree::description() const
{
    // The payload text is filled in last: in chained arg calls, a place marker inside it would
    // otherwise be replaced by the next call.
    return QStringLiteral("<ZSTree: 0x%1>{children = %2, object = %3}")
        .arg(quintptr(m_node.get()), 0, 16)
        .arg(numberOfChildren())
        .arg(payloadText(object(), false));
}

void ZSTree::setObject(plat::ObjectPtr object) const
{
    if (!m_node)
        return;
    // A payload's own node is part of that payload, so its object cannot be exchanged; nodes made
    // by treeHolding accept a new one.
    if (!m_node->holdsOther)
        throw std::invalid_argument("ZSTree::setObject: the node is its payload's own");
    static_cast<HeldObject*>(ZSTreePayload::payloadOf(m_node.get()))->object = std::move(object);
    // The new object may be of another type. A kept Remembering would make rememberingPayload cast
    // it to ZSTreePayload unchecked.
    m_node->payloadKind = ZSTreeNode::PayloadKind::Unknown;
}

ZSTree ZSTree::parent() const
{
    return m_node && m_node->parent ? ZSTree(shared(m_node->parent)) : ZSTree();
}

ZSTree ZSTree::root() const
{
    // A root or a null handle is returned as it is.
    if (!m_node || !m_node->parent)
        return *this;
    ZSTreeNode* node = m_node->parent;
    while (node->parent)
        node = node->parent;
    return ZSTree(shared(node));
}



ZSTree ZSTree::childAtIndex(qsizetype index) const
{
    // Out of range gives a null handle and does not throw; removeChildAtIndex turns that into a
    // RangeError.
    if (index < 0 || index >= numberOfChildren())
        return {};
    return ZSTree(m_node->children[size_t(index)]);
}

ZSTree ZSTree::lastChild() const
{
    if (!m_node)
        return {};
    // A root answers from its payload's memory and not from its child vector. If the payload
    // remembers nothing, the result is a null handle.
    if (!m_node->parent) {
        const auto text = rememberingPayload(*m_node);
        NodePtr remembered = text ? text->rememberedLastChild().lock() : nullptr;
        // A root that was itself a child for a while may remember a node it gave away.
        return remembered && remembered->parent == m_node.get() ? ZSTree(std::move(remembered)) : ZSTree();
    }
    return childAtIndex(numberOfChildren() - 1);
}

ZSTree ZSTree::nextSibling() const
{
    if (!m_node || !m_node->parent)
        return {};
    const auto& siblings = m_node->parent->children;
    const auto index = size_t(m_node->indexInParent + 1);
    return index < siblings.size() ? ZSTree(siblings[index]) : ZSTree();
}

ZSTree ZSTree::previousSibling() const
{
    if (!m_node || !m_node->parent || m_node->indexInParent == 0)
        return {};
    return ZSTree(m_node->parent->children[size_t(m_node->indexInParent - 1)]);
}

// Follows first children down; a node without children is its own first leaf.
ZSTree ZSTree::firstLeaf() const
{
    ZSTree node = *this;
    for (ZSTree child = node.firstChild(); child; child = node.firstChild())
        node = std::move(child);
    return node;
}

// Goes through lastChild, so a walk that starts at a root begins with the remembered child, and
// gives the root itself when there is none.
ZSTree ZSTree::lastLeaf() const
{
    ZSTree node = *this;
    for (ZSTree child = node.lastChild(); child; child = node.lastChild())
        node = std::move(child);
    return node;
}

qsizetype ZSTree::depth() const
{
    qsizetype depth = 0;
    // A root has depth 0 and its children 1; a null handle gives 0 too.
    for (const ZSTreeNode* node = m_node ? m_node->parent : nullptr; node; node = node->parent)
        ++depth;
    return depth;
}

IndexPath ZSTree::indexPath() const
{
    std::vector<qsizetype> indexes;
    // The indexes are gathered from the node upward and reversed below: the third child of a
    // root's second child collects 2, 1 and yields the path 1, 2. A root yields an empty path.
    for (const ZSTreeNode* node = m_node.get(); node && node->parent; node = node->parent)
        indexes.push_back(node->indexInParent);
    return IndexPath(std::vector<qsizetype>(indexes.rbegin(), indexes.rend()));
}

// The inverse of indexPath when called on the root. An empty path gives this node, and a step that
// does not exist gives a null handle.
ZSTree ZSTree::descendantAtIndexPath(const IndexPath& path) const
{
    ZSTree node = *this;
    for (qsizetype index : path.indexes()) {
        node = node.childAtIndex(index);
        if (!node)
            break;
    }
    return node;
}

void ZSTree::appendChildObject(plat::ObjectPtr object) const
{
    if (m_node)
        appendChild(treeWithObject(std::move(object)));
}

void ZSTree::appendChild(const ZSTree& child) const
{
    if (!m_node)
        return;
    // Has to come before the parent test, which dereferences the child. Unlike insertChild,
    // appending does not move a node: one with a parent must be detached first.
    requireAttachable(child.m_node, m_node.get());
    if (child.m_node->parent)
        throw std::invalid_argument("ZSTree: the appended node already has a parent");
    // At the end nothing after it is renumbered: a page's parse appends every node.
    child.m_node->parent = m_node.get();
    child.m_node->indexInParent = qint32(m_node->children.size());
    // A quote or an item mostly holds a few lines: room for them is made at
    // once rather than grown from one.
    if (m_node->children.capacity() == 0)
        m_node->children.reserve(4);
    m_node->children.push_back(child.m_node);
    if (auto text = rememberingPayload(*m_node))
        text->setRememberedLastChild(child.m_node);
}

void ZSTree::replaceChildren(const std::vector<ZSTree>& children) const
{
    if (!m_node)
        return;
    if (auto text = rememberingPayload(*m_node))
        text->setRememberedLastChild({});
    // The new children take the old ones' vector: a page's root is rebuilt
    // without a second vector of its size. Every link to the old ones is cut
    // before any of them may go.
    ZSTreeNode::Children& own = m_node->children;
    // The old children are parentless from here on, so the new list may name some of them again,
    // for instance to reorder them; the caller's handles keep those alive through the clear.
    for (const NodePtr& child : own)
        child->parent = nullptr;
    own.clear();
    // Each is linked as it is checked, so that a node listed twice is refused;
    // a refusal unlinks them again and leaves this node without children.
    for (size_t i = 0; i < children.size(); ++i) {
        const NodePtr& child = children[i].m_node;
        // For the list a, b, a the third entry already has this node as its parent: a and b are
        // unlinked and the call throws.
        if (!child || isSelfOrAncestor(child.get(), m_node.get()) || child->parent) {
            for (size_t j = 0; j < i; ++j)
                children[j].m_node->parent = nullptr;
            // Throws for a null node or a cycle; getting past it means that the existing parent
            // was the reason.
            requireAttachable(child, m_node.get());
            throw std::invalid_argument("ZSTree: the appended node already has a parent");
        }
        child->parent = m_node.get();
    }
    own.reserve(children.size());
    for (const ZSTree& child : children) {
        child.m_node->indexInParent = qint32(own.size());
        own.push_back(child.m_node);
    }
    if (auto text = rememberingPayload(*m_node); text && !children.empty())
        text->setRememberedLastChild(children.back().m_node);
}

// Positions in both lists count the children as they were before the call. Removed ones ascend
// strictly; an inserted node goes after its position, with -1 for the front, and equal positions
// keep their listed order. With a, b, c, d, removing 1 and inserting x at 1 and y at 3 gives a, x,
// c, d, y.
void ZSTree::spliceChildren(const std::vector<qsizetype>& removed,
                            const std::vector<std::pair<qsizetype, ZSTree>>& inserted) const
{
    if (!m_node || (removed.empty() && inserted.empty()))
        return;
    ZSTreeNode::Children& own = m_node->children;
    const auto n = qsizetype(own.size());
    for (size_t i = 0; i < removed.size(); ++i) {
        if (removed[i] < 0 || removed[i] >= n || (i > 0 && removed[i] <= removed[i - 1]))
            throw plat::RangeError("ZSTree::spliceChildren: removed positions out of range or order");
    }
    for (size_t i = 0; i < inserted.size(); ++i) {
        const qsizetype at = inserted[i].first;
        if (at < -1 || at >= n || (i > 0 && at < inserted[i - 1].first))
            throw plat::RangeError("ZSTree::spliceChildren: inserted positions out of range or order");
    }
    // Each is linked as it is checked, so that a node listed twice is refused;
    // a refusal unlinks them again and leaves the children as they were.
    for (size_t i = 0; i < inserted.size(); ++i) {
        const NodePtr& child = inserted[i].second.m_node;
        if (!child || isSelfOrAncestor(child.get(), m_node.get()) || child->parent) {
            for (size_t j = 0; j < i; ++j)
                inserted[j].second.m_node->parent = nullptr;
            requireAttachable(child, m_node.get());
            throw std::invalid_argument("ZSTree: the inserted node already has a parent");
        }
        child->parent = m_node.get();
    }
    if (auto text = rememberingPayload(*m_node))
        text->setRememberedLastChild({});

    // Forward, the removed ones go and the rest close up. They are kept until
    // every link to them is cut.
    std::vector<NodePtr> gone;
    gone.reserve(removed.size());
    qsizetype kept = 0;
    for (qsizetype from = 0, next = 0; from < n; ++from) {
        if (next < qsizetype(removed.size()) && removed[size_t(next)] == from) {
            own[size_t(from)]->parent = nullptr;
            gone.push_back(std::move(own[size_t(from)]));
            ++next;
        } else {
            // Before the first removal a pointer is moved onto itself, which shared_ptr leaves
            // unchanged.
            own[size_t(kept++)] = std::move(own[size_t(from)]);
        }
    }
    // Backward, the inserted ones open their gaps: each goes before the kept
    // child that followed its position.
    const auto removedUpTo = [&](qsizetype at) {
        return qsizetype(std::upper_bound(removed.begin(), removed.end(), at) - removed.begin());
    };
    // The slots past the kept ones hold moved-from, empty pointers, so shrinking drops no child.
    own.resize(size_t(kept) + inserted.size());
    qsizetype to = qsizetype(own.size());
    qsizetype from = kept;
    // The gap between to and from equals the number of nodes still to be placed, so no kept child
    // is overwritten before it has moved. Once the last is placed, the remaining front is already
    // in position.
    for (auto it = inserted.rbegin(); it != inserted.rend(); ++it) {
        // Counts the kept children up to and including the old position. In the example above, y
        // gives 3 + 1 - 1 = 3 and x gives 1 + 1 - 1 = 1.
        const qsizetype before = it->first + 1 - removedUpTo(it->first);
        while (from > before)
            own[size_t(--to)] = std::move(own[size_t(--from)]);
        own[size_t(--to)] = it->second.m_node;
    }
    // Children before the first edit keep their indexes. In the example this is min(1, 2) = 1; n
    // stands in for an empty list.
    const qsizetype firstChanged = std::min(removed.empty() ? n : removed.front(),
                                            inserted.empty() ? n : inserted.front().first + 1);
    renumberFrom(*m_node, std::min(firstChanged, qsizetype(own.size())));
    if (auto text = rememberingPayload(*m_node); text && !own.empty())
        text->setRememberedLastChild(own.back());
}

void ZSTree::insertChild(const ZSTree& child, qsizetype index) const
{
    if (!m_node)
        return;
    requireAttachable(child.m_node, m_node.get());
    const bool isOwnChild = child.m_node->parent == m_node.get();
    // For a node that is already a child here, index means its place after it has been taken out.
    // With a, b, c, moving a to 2 gives b, c, a, and 3 is refused. The checks come before detach,
    // so a refusal changes nothing.
    if (index < 0 || index > numberOfChildren() - (isOwnChild ? 1 : 0))
        throw plat::RangeError("ZSTree::insertChild: index out of range");
    detach(child.m_node);
    attach(m_node.get(), child.m_node, index);
}

void ZSTree::insertChildObject(plat::ObjectPtr object, qsizetype index) const
{
    if (m_node)
        insertChild(treeWithObject(std::move(object)), index);
}

void ZSTree::insertSibling(const ZSTree& sibling) const
{
    if (!m_node)
        return;
    ZSTreeNode* up = m_node->parent;
    if (!up)
        throw std::invalid_argument("ZSTree::insertSibling: a root has no siblings");
    requireAttachable(sibling.m_node, up);
    if (sibling.m_node == m_node)
        return;
    detach(sibling.m_node);
    // The index is read after detach, which may have shifted this node. With a, b, c, putting a
    // after c first moves c from 2 to 1, so a is inserted at 2.
    attach(up, sibling.m_node, m_node->indexInParent + 1);
}

void ZSTree::removeChildAtIndex(qsizetype index) const
{
    // The handle keeps the child alive while it is taken out of the vector.
    const ZSTree child = childAtIndex(index);
    if (!child && m_node)
        throw plat::RangeError("ZSTree::removeChildAtIndex: index out of range");
    child.removeFromParent();
}

void ZSTree::removeChildrenInRange(qsizetype index, qsizetype count) const
{
    if (!m_node || count == 0)
        return;
    // Subtracting avoids an overflow in index + count. With five children and a count of 2, the
    // highest index is 3. A count of 0 has already returned, whatever the index.
    if (index < 0 || count < 0 || index > numberOfChildren() - count)
        throw plat::RangeError("ZSTree::removeChildrenInRange: range out of bounds");
    const auto first = m_node->children.begin() + index;
    // The remembered child is matched by its owner among the ones removed,
    // without locking it, and every link to them is cut before the last of
    // them may go.
    ZSTreePayload* const text = rememberingPayload(*m_node);
    const std::weak_ptr<ZSTreeNode> remembered = text ? text->rememberedLastChild() : std::weak_ptr<ZSTreeNode>();
    bool forget = false;
    for (auto child = first; child != first + count; ++child) {
        forget = forget || (!remembered.owner_before(*child) && !child->owner_before(remembered));
        (*child)->parent = nullptr;
    }
    // text cannot be null here: without it remembered is empty, and an empty pointer shares no
    // owner with a child.
    if (forget)
        text->setRememberedLastChild({});
    m_node->children.erase(first, first + count);
    renumberFrom(*m_node, index);
}

void ZSTree::removeAllChildren() const
{
    if (!m_node)
        return;
    if (auto text = rememberingPayload(*m_node))
        text->setRememberedLastChild({});
    // Keep the children alive until every link to them is cut.
    const ZSTreeNode::Children children = std::move(m_node->children);
    m_node->children.clear();
    for (const NodePtr& child : children)
        child->parent = nullptr;
}

// Does nothing for a root. The node outlives the removal because this handle still holds it, and
// it becomes a root with its subtree intact.
void ZSTree::removeFromParent() const
{
    if (m_node)
        detach(m_node);
}

void ZSTree::enumerateTreeSibling(qint64 direction, const SiblingBlock& block) const
{
    bool isFirst = true;
    for (ZSTree node = *this; node;) {
        // The next node is fetched before the block runs, so the block may remove the current one
        // without ending the walk. Any direction other than SiblingsForward goes backward.
        ZSTree next = direction == SiblingsForward ? node.nextSibling() : node.previousSibling();
        bool stop = false;
        block(node, isFirst, next.isNull(), &stop);
        if (stop)
            return;
        node = std::move(next);
        isFirst = false;
    }
}

void ZSTree::enumerateTreeChildren(qint64 direction, const SiblingBlock& block) const
{
    // Going backward from a root starts at the remembered last child, so nothing is visited when
    // there is none.
    const ZSTree start = direction == ChildrenForward ? firstChild() : lastChild();
    if (start)
        start.enumerateTreeSibling(direction == ChildrenForward ? SiblingsForward : 0, block);
}

ZSTree ZSTree::nextSkippingChildren(const ZSTree& top) const
{
    const std::shared_ptr<ZSTreeNode>* const next = nextSkippingChildren(m_node.get(), top.m_node.get());
    return next ? ZSTree(*next) : ZSTree();
}

// Drops the slots that letGoUpTo emptied, in one erase, and renumbers the rest from 0. Until then
// the remaining children keep their old slots and indexes, so nothing else may shorten or reorder
// the vector.
ZSTree::LetGoFront::~LetGoFront()
{
    ZSTreeNode::Children& children = m_parent.children;
    children.erase(children.begin(), children.begin() + std::ptrdiff_t(m_count));
    renumberFrom(m_parent, 0);
}

void ZSTree::LetGoFront::letGoUpTo(qsizetype end)
{
    ZSTreeNode::Children& children = m_parent.children;
    // m_count never goes back, so a smaller end does nothing and an end past the last child is cut
    // to the size. Each child's parent link is cut before the local pointer lets it go.
    for (; m_count < std::min(end, qsizetype(children.size())); ++m_count) {
        const NodePtr gone = std::move(children[size_t(m_count)]);
        gone->parent = nullptr;
    }
}

void ZSTree::enumerateTreeLeafFirst(const NodeBlock& block) const
{
    if (!m_node)
        return;
    bool stop = false;
    // Handled apart because the climb below would leave a single leaf for its siblings and its
    // parent, outside this subtree.
    if (isLeaf()) {
        block(*this, &stop);
        return;
    }
    // Children come before their parent and this node last: a root with a, which holds b and c,
    // and then d is visited as b, c, a, d, root.
    ZSTree node = firstLeaf();
    for (;;) {
        stop = false;
        block(node, &stop);
        if (stop)
            return;
        // True when the block has just given the leaf children. They are visited next, and the
        // climb then reaches this node a second time.
        if (!node.isLeaf()) {
            node = node.firstLeaf();
            continue;
        }
        // Climb until a sibling is found, visiting each parent on the way up.
        for (;;) {
            if (ZSTree sibling = node.nextSibling()) {
                node = sibling.firstLeaf();
                break;
            }
            node = node.parent();
            if (!node)
                return;
            stop = false;
            block(node, &stop);
            // Stopping at the starting node, before its siblings are looked up, keeps the walk
            // inside this subtree.
            if (stop || node == *this)
                return;
        }
    }
}

void ZSTree::enumerateTreeByNextNodeBlock(const NextNodeBlock& block) const
{
    for (ZSTree node = *this; node;) {
        bool stop = false;
        const qint64 step = block(node, &stop);
        if (stop)
            return;
        const bool descends = step == NextNodeDescend && !node.isLeaf();
        // If the walk does not go below the starting node, nothing is left to visit.
        if (node == *this && !descends)
            return;
        if (descends)
            node = node.firstChild();
        else if (step == NextNodeDescend || step == NextNodeSkipChildren)
            node = node.nextSkippingChildren(*this);
    }
}

void ZSTree::enumerateDescendantsWithOptions(quint64 options, const NodeBlock& block) const
{
    if (!m_node)
        return;
    // The nodes are listed before the first block call, so the block may edit the tree; a node it
    // removes is still visited. The first matching order below wins, and without one nothing is
    // visited.
    std::vector<ZSTree> list;
    if (options & DescendantsChildren) {
        for (const NodePtr& child : m_node->children)
            list.emplace_back(child);
    } else if (options & DescendantsBreadthFirst) {
        list.push_back(*this);
        // The list serves as its own queue. Growing it may move the handles but not the nodes, so
        // the child vector being read stays valid.
        for (size_t i = 0; i < list.size(); ++i)
            for (const NodePtr& child : list[i].m_node->children)
                list.emplace_back(child);
    } else if (options & DescendantsPreOrder) {
        std::vector<NodePtr> stack{m_node};
        while (!stack.empty()) {
            NodePtr node = std::move(stack.back());
            stack.pop_back();
            // Pushed last to first, so that the first child is popped next.
            stack.insert(stack.end(), node->children.rbegin(), node->children.rend());
            list.emplace_back(std::move(node));
        }
    } else if (options & DescendantsPostOrder) {
        // A reversed pre-order that takes children last to first is the post-order.
        std::vector<NodePtr> stack{m_node};
        while (!stack.empty()) {
            NodePtr node = std::move(stack.back());
            stack.pop_back();
            stack.insert(stack.end(), node->children.begin(), node->children.end());
            list.emplace_back(std::move(node));
        }
        std::reverse(list.begin(), list.end());
    } else if (options & DescendantsInOrder) {
        // Each entry is a node and whether its first child's subtree is already listed.
        std::vector<std::pair<NodePtr, bool>> stack{{m_node, false}};
        while (!stack.empty()) {
            auto [node, leftDone] = stack.back();
            stack.pop_back();
            if (!leftDone) {
                stack.emplace_back(node, true);
                if (!node->children.empty())
                    stack.emplace_back(node->children[0], false);
                continue;
            }
            list.emplace_back(node);
            // The first child comes before the node and the second after it; further children are
            // not listed in this order.
            if (node->children.size() > 1)
                stack.emplace_back(node->children[1], false);
        }
    }
    if (options & DescendantsReverse)
        std::reverse(list.begin(), list.end());
    for (const ZSTree& node : list) {
        bool stop = false;
        block(node, &stop);
        if (stop)
            return;
    }
}

QString ZSTree::print(bool tidy) const
{
    QString text;
    enumerateDescendantsWithOptions(DescendantsPreOrder, [&](const ZSTree& node, bool*) {
        // Depth counts from the root of the whole tree, not from the starting node: printing from
        // a node at depth 1 indents its children by 4.
        if (node != *this)
            text += QString(node.depth() * 2, u' ') + QStringLiteral("-> ");
        text += u' ' + payloadText(node.object(), tidy) + u'\n';
    });
    // Filling the three places in one arg call leaves a marker such as %1 inside the payload text
    // as written. The frame goes to the log alone and is not part of the returned text.
    qInfo().noquote() << QStringLiteral("\n\n%1\n\n%2\n%3\n\n")
                             .arg(QString(80, u'-'), text, QString(84, u'='));
    return text;
}

QString ZSTree::printTree() const
{
    return print(false);
}

QString ZSTree::printTidyTree() const
{
    return print(true);
}
