/*
 * Checks the value behaviour of list markers, colours, fonts and paragraph styles. Marker formats
 * are expanded for given item numbers, and objects are compared by value through isEqual and by
 * identity through their shared pointers. Fonts are expected to be shared between equal requests,
 * while a mutable paragraph style must stay independent of its copies. The last test checks font
 * metrics against each other and against the point size.
 */
#include "platform/text/Color.h"
#include "platform/text/Font.h"
#include "platform/text/ParagraphStyle.h"
#include "platform/text/TextList.h"

#include <gtest/gtest.h>

using namespace plat;

TEST(TextList, MarkersKeepTheTextAroundThePlaceholder)
{
    // A known placeholder is replaced by the marker of the item, and the text around it stays. An
    // unknown name or a missing closing brace leaves the format as it is. Letters run on after z,
    // so item 27 is 26 + 1 and gives "aa". Roman 1994 splits into M, CM, XC and IV, and 0, which
    // has no Roman numeral, falls back to the digit.
    struct Case {
        const char16_t* format;
        qint64 item;
        const char16_t* marker;
    } cases[] = {
        {u"{disc}", 1, u"\u2022"},
        {u"{circle}", 2, u"\u25E6"},
        {u"{square}", 3, u"\u25AA"},
        {u"{hyphen}", 1, u"\u2043"},
        {u"{check}", 7, u"\u2713"},
        {u"{decimal}.", 12, u"12."},
        {u"({decimal})", 3, u"(3)"},
        {u"{lower-alpha})", 1, u"a)"},
        {u"{lower-alpha}.", 27, u"aa."},
        {u"{upper-alpha}", 28, u"AB"},
        {u"{lower-roman}.", 4, u"iv."},
        {u"{upper-roman}", 1994, u"MCMXCIV"},
        {u"{lower-roman}", 0, u"0"},
        {u"{cjk-heavenly-stem}", 2, u"\u4e59"},
        {u"{unknown}-", 5, u"{unknown}-"},
        {u"item {decimal", 5, u"item {decimal"},
    };
    for (const Case& c : cases) {
        const auto list = TextList::create(QString::fromUtf16(c.format));
        EXPECT_EQ(list->markerForItemNumber(c.item), QString::fromUtf16(c.marker)) << list->markerFormat().toStdString();
    }
}

TEST(TextList, EqualityIsByKindOfMarker)
{
    const auto dot = TextList::create(QStringLiteral("{decimal}."));
    EXPECT_TRUE(dot->isEqual(*TextList::create(QStringLiteral("{decimal})"))));
    // Lists that compare equal must hash alike, so the hash has to leave out the punctuation too.
    EXPECT_EQ(dot->hash(), TextList::create(QStringLiteral("{decimal})"))->hash());
    EXPECT_FALSE(dot->isEqual(*TextList::create(QStringLiteral("{disc}"))));
    // The same format is not enough: the further arguments given to create also count.
    EXPECT_FALSE(dot->isEqual(*TextList::create(QStringLiteral("{decimal}."), 0, 3)));
    // Without a placeholder the literal text decides.
    EXPECT_FALSE(TextList::create(QStringLiteral("-"))->isEqual(*TextList::create(QStringLiteral("+"))));
}

TEST(TextValues, ValueEqualityAndCopies)
{
    EXPECT_TRUE(Color::rgba(0.2, 0.4, 0.6, 1)->isEqual(*Color::rgba(0.2, 0.4, 0.6, 1)));
    EXPECT_FALSE(Color::rgba(0.2, 0.4, 0.6, 1)->isEqual(*Color::rgba(0.2, 0.4, 0.6, 0.5)));
    // Comparing with another class must answer false, not fail.
    EXPECT_FALSE(Color::rgba(0, 0, 0, 1)->isEqual(*Font::create(QStringLiteral("Menlo"), 12)));

    const auto menlo = Font::create(QStringLiteral("Menlo"), 14);
    const auto bold = menlo->withBold(true);
    EXPECT_EQ(bold->familyName(), QStringLiteral("Menlo"));
    EXPECT_EQ(bold->pointSize(), 14);
    EXPECT_TRUE(bold->isBold());
    EXPECT_FALSE(bold->isEqual(*menlo));
    EXPECT_TRUE(bold->withBold(false)->isEqual(*menlo));
    EXPECT_TRUE(menlo->copy()->isEqual(*menlo));
    // Fonts never change, so equal requests share one object; a copy is its own.
    EXPECT_EQ(Font::create(QStringLiteral("Menlo"), 14), menlo);
    // EXPECT_EQ on shared pointers compares addresses, so turning bold off has to lead back to the
    // very same object, not just to an equal one.
    EXPECT_EQ(bold->withBold(false), menlo);
    EXPECT_NE(Font::create(QStringLiteral("Menlo"), 14.5), menlo);
    EXPECT_NE(Font::create(QStringLiteral("Menlo"), 14, false, true), menlo);
    EXPECT_NE(menlo->copy(), menlo);

    const auto style = ParagraphStyle::create();
    // Added out of order on purpose: 36 is expected in front below, so adding keeps the stops
    // sorted by location.
    style->addTabStop(TextTab::create(TextAlignment::Left, 72));
    style->addTabStop(TextTab::create(TextAlignment::Left, 36));
    style->setTextLists({TextList::create(QStringLiteral("{disc}"))});
    const auto copy = style->mutableCopy();
    EXPECT_TRUE(copy->isEqual(*style));
    EXPECT_EQ(copy->tabStops().front()->location(), 36);
    copy->setHeadIndent(80);
    EXPECT_EQ(style->headIndent(), 0);
    EXPECT_FALSE(copy->isEqual(*style));
    // Undoes the indent, so that the tab stops are the only difference left.
    copy->setHeadIndent(0);
    copy->setTabStops({});
    EXPECT_FALSE(copy->isEqual(*style));
    // Tabs compare by their values, in order, not by identity.
    copy->setTabStops({TextTab::create(TextAlignment::Left, 36), TextTab::create(TextAlignment::Left, 73)});
    EXPECT_FALSE(copy->isEqual(*style));
    copy->setTabStops({TextTab::create(TextAlignment::Left, 36), TextTab::create(TextAlignment::Left, 72)});
    EXPECT_TRUE(copy->isEqual(*style));
}

TEST(TextValues, FontMeasuresThroughTheNearestInstalledFamily)
{
    const auto font = Font::create(QStringLiteral("Menlo"), 14);
    EXPECT_EQ(font->toQFont().family(), QStringLiteral("Menlo"));
    EXPECT_GT(font->ascender(), 0);
    EXPECT_LT(font->descender(), 0);
    // The descender is negative, so subtracting it adds the depth below the baseline to the
    // ascent.
    EXPECT_GE(font->lineHeight(), font->ascender() - font->descender());
    // Metrics are in points: they scale with the size, whatever the screen's dpi.
    EXPECT_NEAR(font->withSize(28)->lineHeight(), 2 * font->lineHeight(), 2.0);
    // A ratio between two sizes would also hold if both were scaled by one wrong factor. This
    // bounds the height itself: 14 * 1.6 = 22.4 points.
    EXPECT_LT(font->lineHeight(), 14 * 1.6);
    EXPECT_GT(font->boundingRectSize().width(), 0);
}
