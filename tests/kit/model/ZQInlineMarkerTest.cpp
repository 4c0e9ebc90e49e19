/*
 * Tests how an inline marker derives its ranges from a start and an end tag, which values survive
 * being copied, how its absolute ranges are stored, how marker borders sort, and what a link
 * reference keeps through a copy or an archive. Two kinds of marker copy are told apart: copy()
 * returns a new object with only part of the state, while the C++ copy constructor and assignment
 * take over the set values as well. Each test builds its own objects, so they can run in any
 * order.
 */
#include "kit/model/ZQInlineMarker.h"
#include "kit/model/ZQLinkRef.h"
#include "platform/foundation/KeyedArchive.h"

#include <gtest/gtest.h>

using plat::Range;

TEST(ZQInlineMarker, BaseMarkerAndCopies)
{
    auto start = ZQInlineMarkerTag::tagWithRange(Range(4, 2), true, u'*');
    auto end = ZQInlineMarkerTag::tagWithRange(Range(10, 2), false, u'*', true);
    // Paired here so that the missing close tag on the copied start tag, checked below, is a real
    // difference from the original.
    start->setCloseTag(end);
    auto marker = ZQInlineMarker::initBaseInlineMarkerWithStartTag(start, end);
    // The marker runs from the start of the opening tag to the end of the closing one: 4 to 10 + 2
    // = 12, so length 8. The body lies between the tags: 4 + 2 = 6 up to 10, so length 4.
    EXPECT_EQ(marker->markerRange(), Range(4, 8));
    EXPECT_EQ(marker->bodyRange(), Range(6, 4));
    EXPECT_EQ(marker->nodeType(), 28u);
    EXPECT_EQ(marker->delimiter(), u'*');

    marker->setLinkRef(ZQLinkRef::initWithLink("/u", QString()));
    marker->addMarkerAbsoluteRange(Range(100, 2));
    marker->setAttachedUuid("uuid");
    const auto copy = plat::objectCast<ZQInlineMarker>(marker->copy());
    EXPECT_EQ(copy->bodyRange(), Range(6, 4));
    EXPECT_EQ(copy->nodeType(), 28u);
    // The marker range falls back to the default although the body range and tags are kept, so
    // code that uses a copy can't expect it to span the tags.
    EXPECT_EQ(copy->markerRange(), Range());
    EXPECT_FALSE(copy->linkRef());
    EXPECT_TRUE(copy->markerAbsoluteRanges().empty());
    EXPECT_TRUE(copy->attachedUuid().isEmpty());
    // Tags are copied, without their pairing.
    ASSERT_TRUE(copy->startTag() && copy->startTag() != start);
    EXPECT_EQ(copy->startTag()->markerRange(), Range(4, 2));
    EXPECT_FALSE(copy->startTag()->closeTag());
    EXPECT_TRUE(copy->endTag()->isForImageAlt());
}

// A marker copied whole (a writer's choices start again from clones of the
// reading) holds the values of a link, entity or tag apart from the original.
TEST(ZQInlineMarker, WholeCopiesKeepTheirOwnValues)
{
    ZQInlineMarker plain;
    EXPECT_TRUE(plain.entityString().isNull());
    EXPECT_FALSE(plain.attachedStorage());
    plain.setEntityString(QString());
    EXPECT_TRUE(plain.entityString().isNull());
    // Qt tells an empty string from a null one, and the marker must keep that difference: a body
    // written as empty still counts as written.
    plain.setWrittenBody(QStringLiteral(""));
    EXPECT_FALSE(plain.writtenBody().isNull());

    ZQInlineMarker original;
    original.setEntityString(QStringLiteral("&#97;"));
    original.setAttachedUuid(QStringLiteral("uuid"));
    original.setLinkRef(ZQLinkRef::initWithLink("/u", QString()));
    ZQInlineMarker copy(original);
    copy.setEntityString(QStringLiteral("&#98;"));
    copy.setAttachedUuid(QString());
    copy.setLinkRef(nullptr);
    EXPECT_EQ(original.entityString(), QStringLiteral("&#97;"));
    EXPECT_EQ(original.attachedUuid(), QStringLiteral("uuid"));
    ASSERT_TRUE(original.linkRef());
    EXPECT_EQ(copy.entityString(), QStringLiteral("&#98;"));
    EXPECT_TRUE(copy.attachedUuid().isNull());
    EXPECT_FALSE(copy.linkRef());

    // Assignment replaces everything plain held. The null body checked below shows both that its
    // earlier empty body is gone and that the later "a,b" on the original doesn't reach it.
    plain = original;
    original.setWrittenBody(QStringLiteral("a,b"));
    EXPECT_TRUE(plain.writtenBody().isNull());
    EXPECT_EQ(plain.entityString(), QStringLiteral("&#97;"));
}

TEST(ZQInlineMarker, AbsoluteRangesKeepTheirOrder)
{
    const auto ranges = [](const ZQInlineMarker& marker) {
        const auto held = marker.markerAbsoluteRanges();
        return std::vector<Range>(held.begin(), held.end());
    };
    ZQInlineMarker marker;
    marker.addMarkerAbsoluteRange(Range(3, 2));
    EXPECT_EQ(ranges(marker), (std::vector<Range>{Range(3, 2)}));
    // A marker across pieces of its paragraph: the first range stays first.
    marker.addMarkerAbsoluteRange(Range(8, 1));
    marker.addMarkerAbsoluteRange(Range(12, 4));
    EXPECT_EQ(ranges(marker), (std::vector<Range>{Range(3, 2), Range(8, 1), Range(12, 4)}));

    // Ranges given as a whole replace the ones added, and later ones follow them.
    ZQInlineMarker replaced;
    replaced.addMarkerAbsoluteRange(Range(1, 1));
    replaced.setMarkerAbsoluteRanges({Range(5, 1)});
    replaced.addMarkerAbsoluteRange(Range(7, 1));
    EXPECT_EQ(ranges(replaced), (std::vector<Range>{Range(5, 1), Range(7, 1)}));
    // An empty list clears the ranges, and the next one added becomes the first again.
    replaced.setMarkerAbsoluteRanges({});
    EXPECT_TRUE(replaced.markerAbsoluteRanges().empty());
    replaced.addMarkerAbsoluteRange(Range(9, 2));
    EXPECT_EQ(ranges(replaced), (std::vector<Range>{Range(9, 2)}));
}

TEST(ZQInlineMarker, BorderOrder)
{
    // Borders are built without a marker, since the order depends on just the two positions, the
    // open flag and the key.
    const auto border = [](qint64 pos1, qint64 pos2, bool open, qint64 key) {
        return ZQInlineMarkerBorder::initBorderWithMarker(nullptr, pos1, pos2, open, key);
    };
    // Rules apply from the top, each breaking ties left by the one before. In the third case the
    // opening border wins despite its larger pos2 (9 against 2), so the flag outranks pos2; in the
    // fifth, pos2 3 beats 7 although the larger key would come first.
    const struct {
        std::shared_ptr<ZQInlineMarkerBorder> a, b;
        int order; // a.compare(b)
    } cases[] = {
        {border(9, 0, true, 1), border(5, 0, true, 2), -1},   // larger position first
        {border(5, 2, false, 1), border(5, 9, true, 1), -1},  // same marker: closing first
        {border(5, 2, false, 1), border(5, 9, true, 2), 1},   // other markers: opening first
        {border(5, 9, true, 1), border(5, 2, false, 2), -1},
        {border(5, 3, true, 1), border(5, 7, true, 2), -1},   // smaller pos2 first
        {border(5, 7, true, 1), border(5, 7, true, 2), 1},    // opening: larger key first
        {border(5, 7, false, 1), border(5, 7, false, 2), -1}, // closing: smaller key first
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a->compare(*c.b), c.order);
        // Swapping the operands must flip the sign, or a sort using this comparison would have no
        // consistent order.
        EXPECT_EQ(c.b->compare(*c.a), -c.order);
    }
}

TEST(ZQLinkRef, ValidityCopyAndArchive)
{
    auto ref = ZQLinkRef::initWithLink("/url", "Title");
    // A link and title aren't enough; the reference becomes valid once it has a label.
    EXPECT_FALSE(ref->isValidLinkRef());
    ref->setLabel("foo");
    EXPECT_TRUE(ref->isValidLinkRef());
    ref->setRefLabel("Foo");
    ref->setLinkType(3);
    ref->setIsFootnote(true);
    ref->setFootnoteIndex(4);
    ref->setContentRange(Range(1, 2));

    const auto copy = plat::objectCast<ZQLinkRef>(ref->copy());
    EXPECT_EQ(copy->link(), "/url");
    EXPECT_EQ(copy->refLabel(), "Foo");
    EXPECT_EQ(copy->linkType(), 3u);
    // The footnote flag, its index and the content range go back to their defaults in a copy,
    // unlike the link, reference label and type.
    EXPECT_FALSE(copy->isFootnote());
    EXPECT_EQ(copy->footnoteIndex(), 0);
    EXPECT_EQ(copy->contentRange(), Range());

    QString error;
    const auto decoded = plat::objectCast<ZQLinkRef>(
        plat::KeyedUnarchiver::unarchiveObject(plat::KeyedArchiver::archivedData(ref), &error));
    ASSERT_TRUE(decoded) << error.toStdString();
    EXPECT_EQ(decoded->link(), "/url");
    EXPECT_EQ(decoded->title(), "Title");
    EXPECT_EQ(decoded->label(), "foo");
    EXPECT_EQ(decoded->refLabel(), "Foo");
    EXPECT_EQ(decoded->linkType(), 3u);
    // The archive drops the footnote state too: index 4 comes back as 0, so it has to be set again
    // after decoding.
    EXPECT_EQ(decoded->footnoteIndex(), 0);
    EXPECT_FALSE(decoded->isFootnote());

    // An absent label stays absent through the archive.
    const auto bare = plat::objectCast<ZQLinkRef>(plat::KeyedUnarchiver::unarchiveObject(
        plat::KeyedArchiver::archivedData(ZQLinkRef::initWithLink("/u", QString()))));
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->isValidLinkRef());
}
