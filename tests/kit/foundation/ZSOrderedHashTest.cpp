/*
 * Checks a hash that iterates in the order its keys were first added, whatever is replaced or
 * removed in between. One test walks through the rules by hand; the other runs random work on the
 * hash and on a std::map paired with a vector of labels, which together model content and order.
 * Iterated links are flattened into a string list, so order and values are compared at once.
 */
#include "kit/foundation/ZSOrderedHash.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

namespace {

using Map = ZSOrderedHash<std::shared_ptr<QString>>;

std::shared_ptr<QString> definition(const QString& link)
{
    return std::make_shared<QString>(link);
}

QStringList linksInOrder(const Map& map)
{
    QStringList links;
    // A null pointer is a legal value in the map, so it gets a visible placeholder instead of
    // being dereferenced.
    for (const std::shared_ptr<QString>& link : map)
        links << (link ? *link : QStringLiteral("(empty)"));
    return links;
}

TEST(ZSOrderedHash, KeepsTheOrderOfAdditionThroughReplacementAndRemoval)
{
    Map map;
    map.insert(QStringLiteral("b"), definition(QStringLiteral("/b")));
    map.insert(QStringLiteral("a"), definition(QStringLiteral("/a")));
    map[QStringLiteral("c")] = definition(QStringLiteral("/c"));
    // Replacing the value of "b" keeps its first place, so "/b2" comes before "/a".
    map.insert(QStringLiteral("b"), definition(QStringLiteral("/b2")));
    EXPECT_EQ(linksInOrder(map), QStringList({"/b2", "/a", "/c"}));

    // A new key's default value is an entry until set or taken out again.
    EXPECT_FALSE(map[QStringLiteral("d")]);
    EXPECT_EQ(map.size(), 4);
    EXPECT_TRUE(map.remove(QStringLiteral("d")));
    EXPECT_TRUE(map.remove(QStringLiteral("b")));
    EXPECT_FALSE(map.remove(QStringLiteral("b")));
    EXPECT_EQ(linksInOrder(map), QStringList({"/a", "/c"}));
    EXPECT_EQ(map.size(), 2);
    EXPECT_FALSE(map.contains(QStringLiteral("b")));
    EXPECT_EQ(*map.value(QStringLiteral("c")), QStringLiteral("/c"));
    EXPECT_FALSE(map.value(QStringLiteral("none")));

    const Map copy = map;
    map.clear();
    EXPECT_TRUE(map.isEmpty());
    EXPECT_EQ(linksInOrder(copy), QStringList({"/a", "/c"}));
    EXPECT_EQ(copy.keys(), QStringList({"a", "c"}));
    const auto found = copy.find(QStringLiteral("c"));
    ASSERT_NE(found, copy.end());
    EXPECT_EQ(found.key(), QStringLiteral("c"));
    EXPECT_EQ(copy.find(QStringLiteral("b")), copy.end());

    // Merging treats each key as an insert would: "a" keeps its second place but its null gives
    // way to "/a", and the new key "c" goes to the end.
    Map merged{{QStringLiteral("z"), definition(QStringLiteral("/z"))}, {QStringLiteral("a"), nullptr}};
    merged.insert(copy);
    EXPECT_EQ(linksInOrder(merged), QStringList({"/z", "/a", "/c"}));
}

// Random additions, lookups and removals against a plain model: removal moves
// the entries probed past the removed one back, which a wrong shift shows as a
// label no longer found or found twice.
TEST(ZSOrderedHash, AgreesWithAModelOverRandomWork)
{
    // The fixed seed makes a failure repeatable.
    std::mt19937 random(17);
    for (int round = 0; round < 20; ++round) {
        Map map;
        std::map<QString, QString> model;
        std::vector<QString> order;
        // With 41 possible labels, 6000 steps keep replacing and re-adding the same keys; with
        // 4001 the table grows much larger.
        const int labels = round < 10 ? 40 : 4000;
        for (int step = 0; step < 6000; ++step) {
            const QString label = QString::number(std::uniform_int_distribution<int>(0, labels)(random));
            const int action = std::uniform_int_distribution<int>(0, 9)(random);
            if (action < 5) {
                // The step number makes every link distinct, so a stale value left by a
                // replacement is noticed.
                const QString link = QStringLiteral("/%1/%2").arg(label).arg(step);
                map.insert(label, definition(link));
                // This must come before the assignment below, which creates the key. A label
                // already present keeps its place in the order.
                if (!model.count(label))
                    order.push_back(label);
                model[label] = link;
            } else if (action < 8) {
                EXPECT_EQ(map.remove(label), model.erase(label) == 1);
                // A removed label loses its place, so adding it again puts it last.
                std::erase(order, label);
            } else {
                ASSERT_EQ(map.contains(label), model.count(label) == 1) << label.toStdString();
                if (model.count(label)) {
                    ASSERT_EQ(*map.value(label), model[label]);
                }
            }
            ASSERT_EQ(map.size(), qsizetype(model.size()));
        }
        QStringList expected;
        for (const QString& label : order)
            expected << model[label];
        EXPECT_EQ(linksInOrder(map), expected) << "round " << round;
        for (const auto& [label, link] : model)
            EXPECT_EQ(*map.value(label), link);
    }
}

} // namespace
