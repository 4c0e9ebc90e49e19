/*
 * Feeds hand-encoded CBOR to CborTree::read and checks the kinds, values and positions the tree
 * reports. Nodes are addressed by index: index 0 is the outer array, firstChild enters a container
 * and nextSibling steps past a whole item, whatever it nests. The first test puts each table item
 * before a known integer, so a misjudged length shows up there. The second walks one array of
 * eight items in order, so each step relies on the one before.
 */
#include "platform/foundation/CborTree.h"

#include <gtest/gtest.h>

#include <limits>

using plat::CborTree;

namespace {

struct Item {
    const char* name;
    QByteArray bytes; // one CBOR item
    CborTree::Kind kind;
};

QByteArray hex(const char* digits)
{
    return QByteArray::fromHex(digits);
}

// Every form an item can take, the short heads that are stepped over in place
// beside the rest: each is read as the first item of [item, 7], so that a
// wrong end shows as the wrong second item.
const Item Items[] = {
    {"small integer", hex("17"), CborTree::Kind::Integer},
    {"one-byte integer", hex("18ff"), CborTree::Kind::Integer},
    {"eight-byte integer", hex("1b7fffffffffffffff"), CborTree::Kind::Integer},
    {"integer beyond 64-bit signed", hex("1bffffffffffffffff"), CborTree::Kind::Double},
    {"negative integer", hex("3903e7"), CborTree::Kind::Integer},
    {"short text", hex("6446726564"), CborTree::Kind::Text},
    {"text with a one-byte length", hex("7818") + QByteArray(24, 'x'), CborTree::Kind::Text},
    {"text in chunks", hex("7f6261626163ff"), CborTree::Kind::Text},
    {"bytes", hex("43010203"), CborTree::Kind::Bytes},
    {"tag over an integer", hex("da51524132182a"), CborTree::Kind::Tag},
    {"tag over a text", hex("c16161"), CborTree::Kind::Tag},
    {"tag over an array", hex("da51524131820304"), CborTree::Kind::Tag},
    {"tag over a tag over an integer", hex("c1c201"), CborTree::Kind::Tag},
    {"tag over an open map", hex("c1bf616101ff"), CborTree::Kind::Tag},
    {"nested array", hex("8301820203a1616104"), CborTree::Kind::Array},
    {"open array", hex("9f0102ff"), CborTree::Kind::Array},
    {"map", hex("a2616101616282c101f6"), CborTree::Kind::Map},
    {"half float", hex("f93c00"), CborTree::Kind::Double},
    {"single float", hex("fa3fc00000"), CborTree::Kind::Double},
    {"double float", hex("fb3ff8000000000000"), CborTree::Kind::Double},
    {"null", hex("f6"), CborTree::Kind::Null},
    {"true", hex("f5"), CborTree::Kind::True},
    {"simple value", hex("f820"), CborTree::Kind::Simple},
};

} // namespace

TEST(CborTree, ItemsEndWhereTheNextBegins)
{
    for (const Item& item : Items) {
        SCOPED_TRACE(item.name);
        QString error;
        const std::optional<CborTree> tree = CborTree::read(hex("82") + item.bytes + hex("07"), 64, &error);
        ASSERT_TRUE(tree) << error.toStdString();
        const qsizetype first = tree->firstChild(0);
        // The kind is that of the outermost item, so a tag reads as Tag whatever it wraps. An
        // integer above the qint64 maximum is expected as Double.
        EXPECT_EQ(tree->node(first).kind, item.kind);
        const qsizetype second = tree->nextSibling(first);
        // An index is the item's byte offset in the input. The array head takes one byte, so the
        // first item is at 1, and the single byte 17 puts the second at 2.
        EXPECT_EQ(second, 1 + item.bytes.size());
        EXPECT_EQ(tree->node(second).kind, CborTree::Kind::Integer);
        EXPECT_EQ(tree->node(second).integer, 7);
    }
}

TEST(CborTree, HeadsReadTheirValues)
{
    const std::optional<CborTree> tree =
        CborTree::read(hex("88") + hex("17") + hex("1b7fffffffffffffff") + hex("3903e7") + hex("da51524132182a")
                           + hex("9f0102ff") + hex("a2616101616282c101f6") + hex("fb3ff8000000000000") + hex("bf616101ff"),
                       64, nullptr);
    ASSERT_TRUE(tree);
    qsizetype at = tree->firstChild(0);
    EXPECT_EQ(tree->node(at).integer, 23);
    at = tree->nextSibling(at);
    EXPECT_EQ(tree->node(at).integer, std::numeric_limits<qint64>::max());
    at = tree->nextSibling(at);
    // Negative integers are encoded as -1 - n: the argument 03e7 is 999, which gives -1000.
    EXPECT_EQ(tree->node(at).integer, -1000);
    at = tree->nextSibling(at);
    EXPECT_EQ(tree->node(at).tag, 0x51524132u);
    // The tagged item is the tag's child, here 182a, or 42.
    EXPECT_EQ(tree->node(tree->firstChild(at)).integer, 42);
    at = tree->nextSibling(at);
    // An open array has no length in its head, so the count comes from the items before the ff
    // byte.
    EXPECT_EQ(tree->node(at).count, 2);
    at = tree->nextSibling(at);
    // A map counts pairs, not the four items that make them up.
    EXPECT_EQ(tree->node(at).count, 2);
    // Keys and values alternate as siblings, so three steps from the key "a" lead to the value of
    // "b", the node find returns.
    EXPECT_EQ(tree->find(at, u"b"), tree->nextSibling(tree->nextSibling(tree->nextSibling(tree->firstChild(at)))));
    at = tree->nextSibling(at);
    EXPECT_EQ(tree->node(at).real, 1.5);
    at = tree->nextSibling(at);
    EXPECT_EQ(tree->node(at).kind, CborTree::Kind::Map);
    EXPECT_EQ(tree->node(at).count, 1);
}
