#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/Url.h"

#include <gtest/gtest.h>

using plat::Url;

namespace {

std::shared_ptr<Url> anchor(QStringView head, const QString& key)
{
    return Url::anchor(std::allocator<Url>(), head, key);
}

} // namespace

// An anchor kept as head and key is the same URL as its joined text: equal
// both ways, hashed alike, archived as that text, and read back as it.
TEST(UrlAnchor, IsTheJoinedText)
{
    const struct {
        QStringView head;
        QString key;
    } anchors[] = {{u"#LINK", QStringLiteral("ab-12")}, {u"#FN", QString()}, {u"", QStringLiteral("http://a.test/x")}};
    for (const auto& [head, key] : anchors) {
        const QString whole = head.toString() + key;
        SCOPED_TRACE(whole.toStdString());
        const auto split = anchor(head, key);
        const auto joined = Url::fromString(whole);
        EXPECT_EQ(split->absoluteString(), whole);
        EXPECT_EQ(split->description(), whole);
        EXPECT_TRUE(split->isEqual(*joined));
        EXPECT_TRUE(joined->isEqual(*split));
        EXPECT_EQ(split->hash(), joined->hash());
        QString error;
        const auto back = plat::objectCast<Url>(
            plat::KeyedUnarchiver::unarchiveObject(plat::KeyedArchiver::archivedData(split), &error));
        ASSERT_TRUE(back) << error.toStdString();
        EXPECT_EQ(back->absoluteString(), whole);
        EXPECT_TRUE(back->isEqual(*split));
    }
    // Split at other places, the same text is still the same URL; another key is not.
    EXPECT_TRUE(anchor(u"#LI", QStringLiteral("NKa"))->isEqual(*anchor(u"#LINK", QStringLiteral("a"))));
    EXPECT_FALSE(anchor(u"#LINK", QStringLiteral("a"))->isEqual(*anchor(u"#LINK", QStringLiteral("b"))));
    EXPECT_FALSE(anchor(u"#LINK", QStringLiteral("a"))->isEqual(*anchor(u"#FN", QStringLiteral("a"))));
}

// A prefix, and the text from a position, are told across the seam between head and key.
TEST(UrlAnchor, ReadAcrossTheSeam)
{
    const auto url = anchor(u"#IMG", QStringLiteral("9f"));
    const struct {
        QStringView prefix;
        bool starts;
    } cases[] = {{u"", true},     {u"#", true},       {u"#IMG", true},  {u"#IMG9", true}, {u"#IMG9f", true},
                 {u"#IMG9f0", false}, {u"#IMH", false}, {u"#IMG8", false}, {u"#LINK", false}};
    EXPECT_EQ(url->textFrom(4), QStringLiteral("9f"));
    EXPECT_EQ(url->textFrom(2), QStringLiteral("MG9f"));
    EXPECT_EQ(url->textFrom(5), QStringLiteral("f"));
    for (const auto& [prefix, starts] : cases) {
        EXPECT_EQ(url->startsWith(prefix), starts) << prefix.toString().toStdString();
        EXPECT_EQ(Url::fromString(QStringLiteral("#IMG9f"))->startsWith(prefix), starts) << prefix.toString().toStdString();
    }
}
