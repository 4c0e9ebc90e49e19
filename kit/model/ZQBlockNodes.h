#pragma once
// Small tree helpers the block filters share.

#include "kit/foundation/ZSTree.h"
#include "kit/model/ZQTextNode.h"
#include "platform/text/AttributedString.h"

#include <memory>
#include <type_traits>
#include <typeinfo>

namespace ZQBlockNodes {

// The payload of another class as a text node, or null: out of line, so
// that the common case below inlines where it is asked.
ZQTextNode* textNodeOfOtherClass(plat::Object* object);

// The payload as a text node, or null.
inline ZQTextNode* textNodeIn(plat::Object* object)
{
    // Tree nodes are of the class itself, which needs no walk of the class graph.
    if (!object)
        return nullptr;
    const auto& value = *object;
    if (typeid(value) == typeid(ZQTextNode))
        return static_cast<ZQTextNode*>(object);
    return textNodeOfOtherClass(object);
}

// The tree's text node, or null; borrowed from the tree, so that a walk that
// only reads or marks nodes copies no handle.
inline ZQTextNode* textNodeIn(const ZSTree& tree)
{
    return textNodeIn(tree.borrowedObject());
}

// The same for a node read in place, such as a child in its parent's list.
inline ZQTextNode* textNodeIn(const ZSTreeNode& node)
{
    return textNodeIn(ZSTree::borrowedObject(node));
}

inline std::shared_ptr<ZQTextNode> textNodeOf(const ZSTree& tree)
{
    ZQTextNode* node = textNodeIn(tree);
    return node ? std::shared_ptr<ZQTextNode>(tree.object(), node) : nullptr;
}

inline bool hasType(const ZSTree& tree, quint64 type)
{
    const ZQTextNode* node = textNodeIn(tree);
    return node && node->nodeType() == type;
}

template <class Info>
std::shared_ptr<Info> infoOf(const ZQTextNode& node)
{
    // Asked for every item, fence and heading a walk meets: a final class is
    // matched by its type, without the class graph walk of a failing cast.
    if constexpr (std::is_final_v<Info>) {
        const auto& info = node.nodeInfo();
        if (!info)
            return nullptr;
        const auto& held = *info;
        return typeid(held) == typeid(Info) ? std::static_pointer_cast<Info>(info) : nullptr;
    } else {
        return std::dynamic_pointer_cast<Info>(node.nodeInfo());
    }
}

// The node's info read in place, without a handle: for walks that ask it of
// every item, fence or heading they meet. A final class is matched by its
// type rather than cast through the class graph.
template <class Info>
Info* infoIn(const ZQTextNode& node)
{
    static_assert(std::is_final_v<Info>);
    ZQTextNodeInfo* const info = node.nodeInfo().get();
    if (!info)
        return nullptr;
    const auto& held = *info;
    return typeid(held) == typeid(Info) ? static_cast<Info*>(info) : nullptr;
}

// Tags that close the subtree, written after its last descendant.
inline void insertCloseTagsAfter(const ZSTree& subtree, const QString& tags)
{
    if (const auto node = textNodeOf(subtree))
        node->insertSubtreeCloseTags(tags);
}

// The node's text as written, in the given style, becomes its render content
// and is appended to the rich output.
inline void appendStyledContent(ZQTextNode& node, const plat::Attributes& style, plat::MutableAttributedString& output)
{
    auto rendered = std::make_shared<plat::MutableAttributedString>(node.content(), style);
    node.setRenderContent(rendered);
    output.append(*rendered);
}

} // namespace ZQBlockNodes
