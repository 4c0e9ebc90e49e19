#pragma once
// An ordered tree of payload objects, handled through light value handles.
// A node owns its children and shares its payload's life (see ZSTreeNode); its
// parent is a weak link, so a node removed from its parent lives on as a root
// while a handle or its payload holds it.
// Every navigation returns a new handle; handles compare by the node they
// stand for. A null handle answers null, 0 or nothing to every question and
// ignores changes, so chains such as tree.firstChild().nextSibling() are safe.
// Changes are const members: they change the tree, never the handle.

#include "kit/foundation/IndexPath.h"
#include "kit/foundation/ZSTreeArena.h"
#include "platform/foundation/Object.h"

#include <QHashFunctions>
#include <QString>
#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

// A node's place in the tree. Children sit in a vector and each knows its
// position there, so siblings, positions and appends cost O(1); insertion and
// removal renumber the tail. The parent link is a plain pointer, so that walks
// touch no reference count: a parent outlives its children's links to it, as
// it clears them when it goes. Each node is part of a payload object
// (ZSTreePayload), in its allocation and counted by its reference count, so
// that a page's line costs one object, not a node and a payload apart.
// Visible here only so that the payload and child count are read inline; only
// ZSTree changes a node.
class ZSTreeNode {
public:
    ZSTreeNode() = default;
    ZSTreeNode(const ZSTreeNode&) = delete;
    ZSTreeNode& operator=(const ZSTreeNode&) = delete;
    ~ZSTreeNode();

    // Whether the payload is a ZSTreePayload, found by the first question a
    // root is asked and forgotten when the payload changes: roots are asked on
    // every append, and a cast through the class graph each time was costly.
    enum class PayloadKind : qint8 { Unknown, Plain, Remembering };

    using Children = std::vector<std::shared_ptr<ZSTreeNode>, ZSTreeChildAllocator<std::shared_ptr<ZSTreeNode>>>;

    ZSTreeNode* parent = nullptr;
    Children children;
    // 32 bits (no vector holds more children), so that the flags fit beside it.
    qint32 indexInParent = 0;
    mutable PayloadKind payloadKind = PayloadKind::Unknown;
    // The node holds another object as its payload (see ZSTree::treeWithObject)
    // rather than being its payload's own.
    bool holdsOther = false;
    // A handle on the payload's own node was made: the payload, put into a
    // tree again, gets a node that holds it.
    bool taken = false;
};

// A payload carries its tree node. It may also remember the last child of a
// root: a root whose payload does answers lastChild() from that memory alone;
// the block parser relies on it to find the open block in constant time. A
// payload is an object of a single line of bases besides its node, so that
// casts to the payload's type stay cheap.
class ZSTreePayload : public plat::Object, protected ZSTreeNode {
public:
    virtual std::weak_ptr<ZSTreeNode> rememberedLastChild() const = 0;
    // Taken by reference: a root is told on every append to it.
    virtual void setRememberedLastChild(const std::shared_ptr<ZSTreeNode>& child) = 0;
    // The short form used by tidy descriptions.
    virtual QString tidyDescription() const = 0;

protected:
    ZSTreePayload() = default;
    // A copy is a payload of its own, in no tree: the node is never copied.
    ZSTreePayload(const ZSTreePayload& other) : plat::Object(other), ZSTreeNode() {}
    ZSTreePayload& operator=(const ZSTreePayload& other)
    {
        plat::Object::operator=(other);
        return *this;
    }

private:
    friend class ZSTree;
    static ZSTreeNode* nodeOf(ZSTreePayload* payload) { return payload; }
    static ZSTreePayload* payloadOf(ZSTreeNode* node) { return static_cast<ZSTreePayload*>(node); }
};

class ZSTree {
public:
    // Directions of the sibling and children walks; any other value walks backward.
    static constexpr qint64 SiblingsForward = 2;
    static constexpr qint64 ChildrenForward = 3;

    // Results of the steered walk's block; any other value visits the node again.
    static constexpr qint64 NextNodeDescend = 0;
    static constexpr qint64 NextNodeSkipChildren = 1;

    // Option bits of enumerateDescendantsWithOptions; the first list bit set wins.
    enum DescendantOption : quint64 {
        DescendantsReverse = 1,
        DescendantsChildren = 2,
        DescendantsBreadthFirst = 4,
        DescendantsPreOrder = 8,
        DescendantsPostOrder = 16,
        DescendantsInOrder = 32,
    };

    using SiblingBlock = std::function<void(const ZSTree& node, bool isFirst, bool isLast, bool* stop)>;
    using NodeBlock = std::function<void(const ZSTree& node, bool* stop)>;
    using NextNodeBlock = std::function<qint64(const ZSTree& node, bool* stop)>;

    // The null handle.
    ZSTree() = default;
    // A handle on an existing node.
    explicit ZSTree(std::shared_ptr<ZSTreeNode> node) : m_node(std::move(node)) {}

    // A new root holding the payload (which may be null). A payload's own node
    // (ZSTreePayload) is the root, unless it is in a tree already: then, as
    // for other objects, a node of its own holds it.
    static ZSTree treeWithObject(plat::ObjectPtr object);
    // The same without asking the object's class.
    template <class Payload>
        requires std::derived_from<Payload, ZSTreePayload>
    static ZSTree treeWithObject(std::shared_ptr<Payload> payload)
    {
        return treeWithPayload(std::move(payload));
    }
    // A new root holding a new root payload from the factory the payload's
    // layer installs (the text node); without one the root holds none.
    static ZSTree treeForRoot();
    static void setRootPayloadFactory(std::function<plat::ObjectPtr()> factory);

    bool isNull() const { return !m_node; }
    explicit operator bool() const { return bool(m_node); }
    const std::shared_ptr<ZSTreeNode>& node() const { return m_node; }

    bool isEqual(const ZSTree& other) const { return m_node && m_node == other.m_node; }
    friend bool operator==(const ZSTree& a, const ZSTree& b) { return a.m_node == b.m_node; }
    friend bool operator!=(const ZSTree& a, const ZSTree& b) { return !(a == b); }
    std::size_t hash() const { return std::hash<const void*>()(m_node.get()); }
    // "<ZSTree: address>{children = n, object = payload}".
    QString description() const;

    // The payload. A payload's own node and the payload are one object: a
    // copy of the pointer keeps the node too.
    plat::ObjectPtr object() const;
    // The payload, borrowed: valid while the node holds it. For walks that only
    // read or mark payloads, which then touch no reference count.
    plat::Object* borrowedObject() const { return m_node ? borrowedObject(*m_node) : nullptr; }
    static plat::Object* borrowedObject(const ZSTreeNode& node)
    {
        return node.holdsOther ? heldObject(node) : ZSTreePayload::payloadOf(const_cast<ZSTreeNode*>(&node));
    }
    // Only a node holding another object takes a new one: a payload's own
    // node keeps its payload (std::invalid_argument).
    void setObject(plat::ObjectPtr object) const;

    ZSTree parent() const;
    plat::ObjectPtr parentObject() const { return parent().object(); }
    ZSTree root() const;
    plat::ObjectPtr rootObject() const { return root().object(); }

    qsizetype numberOfChildren() const { return m_node ? qsizetype(m_node->children.size()) : 0; }
    ZSTree childAtIndex(qsizetype index) const;
    plat::ObjectPtr childObjectAtIndex(qsizetype index) const { return childAtIndex(index).object(); }
    ZSTree firstChild() const { return childAtIndex(0); }
    plat::ObjectPtr firstChildObject() const { return firstChild().object(); }
    // At a root: the child last appended (see appendChild), whatever was inserted after it.
    ZSTree lastChild() const;
    plat::ObjectPtr lastChildObject() const { return lastChild().object(); }

    ZSTree nextSibling() const;
    plat::ObjectPtr nextSiblingObject() const { return nextSibling().object(); }
    ZSTree previousSibling() const;
    plat::ObjectPtr previousSiblingObject() const { return previousSibling().object(); }

    ZSTree firstLeaf() const;
    ZSTree lastLeaf() const;
    bool isLeaf() const { return numberOfChildren() == 0; }
    bool isRoot() const { return m_node && !m_node->parent; }
    qsizetype depth() const;

    IndexPath indexPath() const;
    ZSTree descendantAtIndexPath(const IndexPath& path) const;
    plat::ObjectPtr descendantObjectAtIndexPath(const IndexPath& path) const
    {
        return descendantAtIndexPath(path).object();
    }

    // Appending to a root also remembers the appended node as the root's last child,
    // in the root payload's text node. The appended node must not have a parent.
    void appendChildObject(plat::ObjectPtr object) const;
    void appendChild(const ZSTree& child) const;
    // The children become the given nodes, as removeAllChildren and an
    // appendChild of each would make them, in one pass.
    void replaceChildren(const std::vector<ZSTree>& children) const;
    // Changes the children in place, with no second vector of them: those at
    // the removed positions go, and each inserted node goes right after the
    // child that was at its position (first for -1), in the order listed. Both
    // lists are sorted by position; inserted nodes must have no parent.
    void spliceChildren(const std::vector<qsizetype>& removed,
                        const std::vector<std::pair<qsizetype, ZSTree>>& inserted) const;
    // Takes the child from its parent first; index may equal the number of children.
    void insertChild(const ZSTree& child, qsizetype index) const;
    void insertChildObject(plat::ObjectPtr object, qsizetype index) const;
    // Places the sibling right after this node, which must not be a root.
    void insertSibling(const ZSTree& sibling) const;
    void removeChildAtIndex(qsizetype index) const;
    // Removes count children from index on in one pass.
    void removeChildrenInRange(qsizetype index, qsizetype count) const;
    void removeAllChildren() const;
    void removeFromParent() const;

    void enumerateTreeSibling(qint64 direction, const SiblingBlock& block) const;
    void enumerateTreeChildren(qint64 direction, const SiblingBlock& block) const;
    // The walks below take any callable of NodeBlock's form, called directly:
    // a page's walk visits each line, and a call through a std::function
    // per node was a measurable part of it.
    template <class Block>
    void enumerateTreeRootFirst(const Block& block) const
    {
        walkRootFirst(block);
    }
    // The same walk of a tree read once, front to back, letting go of the
    // root's children it has left as it goes: a long page's nodes go while
    // the rest is walked, and what they free serves what the walk makes. The
    // block may read the nodes after the one it is given, not those before
    // it, and leaves the root's children as they are. The root is left with
    // no children.
    template <class Block>
    void enumerateTreeRootFirstLettingGo(const Block& block) const
    {
        enumerateTreeRootFirstLettingGo(block, nullptr);
    }
    // The same for a block that reads back from a child of the root to the
    // one before it, past those readPast (bool(const ZSTree& child))
    // answers true for (blank lines, say): those stay until the walk has
    // left the child they lead back to.
    template <class Block, class ReadPast>
    void enumerateTreeRootFirstLettingGo(const Block& block, const ReadPast& readPast) const;
    void enumerateTreeLeafFirst(const NodeBlock& block) const;
    void enumerateTreeByNextNodeBlock(const NextNodeBlock& block) const;
    // The nodes to visit are listed before the first call: changes made by the block
    // do not change the walk, and every listed node stays alive until it ends.
    void enumerateDescendantsWithOptions(quint64 options, const NodeBlock& block) const;

    // One line per node of the subtree, also written to the log.
    QString printTree() const;
    // The same with the text nodes' short descriptions.
    QString printTidyTree() const;

private:
    // The node after this one in a pre-order walk that skips this node's children,
    // not leaving the subtree of top.
    ZSTree nextSkippingChildren(const ZSTree& top) const;
    // The same as a borrowed link to the node's handle in its parent's
    // children, null at the subtree's end.
    static const std::shared_ptr<ZSTreeNode>* nextSkippingChildren(const ZSTreeNode* node, const ZSTreeNode* top)
    {
        for (; node && node != top; node = node->parent) {
            const ZSTreeNode* const up = node->parent;
            if (!up)
                break;
            const auto index = std::size_t(node->indexInParent + 1);
            if (index < up->children.size())
                return &up->children[index];
        }
        return nullptr;
    }
    // The root-first walk of this subtree; false when the block stopped it.
    template <class Visit>
    bool walkRootFirst(const Visit& visit) const;
    // The children a walk has left, let go where they stand: their slots are
    // emptied, so that none of those after them moves or is renumbered while
    // the walk goes on (a long page's root would otherwise move its rest
    // again and again). The empty slots at the front are closed once, however
    // the walk ends, before anything else may read the list.
    class LetGoFront {
    public:
        explicit LetGoFront(ZSTreeNode& parent) : m_parent(parent) {}
        LetGoFront(const LetGoFront&) = delete;
        LetGoFront& operator=(const LetGoFront&) = delete;
        ~LetGoFront();
        // Lets go of the children before end not let go yet; each link to one
        // is cut before it may go.
        void letGoUpTo(qsizetype end);

    private:
        ZSTreeNode& m_parent;
        qsizetype m_count = 0;
    };
    QString print(bool tidy) const;
    static ZSTree treeWithPayload(std::shared_ptr<ZSTreePayload> payload);
    // A new node that holds object.
    static ZSTree treeHolding(plat::ObjectPtr object);
    static plat::Object* heldObject(const ZSTreeNode& node);
    // A handle on a node of a tree, which shares its payload's reference count.
    static std::shared_ptr<ZSTreeNode> shared(ZSTreeNode* node);

    std::shared_ptr<ZSTreeNode> m_node;
};

template <class Visit>
bool ZSTree::walkRootFirst(const Visit& visit) const
{
    const ZSTreeNode* const top = m_node.get();
    for (ZSTree node = *this; node;) {
        bool stop = false;
        visit(std::as_const(node), &stop);
        if (stop)
            return false;
        // The handle steps to the next node's own link: one count taken and
        // one let go per node, no handle made in between.
        const ZSTreeNode* const at = node.m_node.get();
        if (!at->children.empty()) {
            node.m_node = at->children.front();
            continue;
        }
        const std::shared_ptr<ZSTreeNode>* const next = nextSkippingChildren(at, top);
        if (!next)
            break;
        node.m_node = *next;
    }
    return true;
}

template <class Block, class ReadPast>
void ZSTree::enumerateTreeRootFirstLettingGo(const Block& block, const ReadPast& readPast) const
{
    if (!m_node)
        return;
    bool stop = false;
    block(*this, &stop);
    {
        LetGoFront front(*m_node);
        for (qsizetype at = 0; !stop && at < numberOfChildren(); ++at) {
            const ZSTree child(m_node->children[std::size_t(at)]);
            stop = !child.walkRootFirst(block);
            // A child a block reads back to stays, and those read past after
            // it, until the walk has left the next one not read past.
            if constexpr (std::is_same_v<ReadPast, std::nullptr_t>)
                front.letGoUpTo(at + 1);
            else if (!readPast(child))
                front.letGoUpTo(at);
        }
    }
    removeAllChildren();
}

template <>
struct std::hash<ZSTree> {
    std::size_t operator()(const ZSTree& tree) const noexcept { return tree.hash(); }
};

inline size_t qHash(const ZSTree& tree, size_t seed = 0) noexcept
{
    return qHash(tree.node().get(), seed);
}
