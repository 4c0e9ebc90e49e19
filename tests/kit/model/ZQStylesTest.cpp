/*
 * Pins down how the style objects attached to text compare, copy and archive. The first tests deal
 * with styles identified by a UUID and with the paired markers whose two halves find each other
 * through a shared UUID, including UUIDs that are drawn on first use. The later ones deal with
 * list styles, which hold a sequence of levels from outermost to innermost and can share the outer
 * ones with other styles. Several checks depend on the order of calls, since asking for a UUID, a
 * marker or a copy can change what an object holds.
 */
#include "kit/model/ZQListStyle.h"
#include "kit/model/ZQStyles.h"

#include "platform/foundation/KeyedArchive.h"

#include "support/ArchiveRoundTrip.h"

#include <gtest/gtest.h>

#include <utility>

namespace {


TEST(ZQStyles, UuidStylesAreEqualByUuidAndClassOnly)
{
    EXPECT_TRUE(ZQImageStyle::initWithUuid("A")->isEqual(*ZQImageStyle::initWithUuid("A")));
    EXPECT_FALSE(ZQImageStyle::initWithUuid("A")->isEqual(*ZQImageStyle::initWithUuid("B")));
    // The class counts as well as the UUID: an image and a link with the same UUID differ.
    EXPECT_FALSE(ZQImageStyle::initWithUuid("A")->isEqual(*ZQLinkStyle::initWithUuid("A")));
    // Without a UUID there is nothing to match on, so two separate styles are unequal.
    EXPECT_FALSE(ZQImageStyle::initWithUuid(QString())->isEqual(*ZQImageStyle::initWithUuid(QString())));
    // The footnote index takes no part in the comparison, nor do the level and type of the
    // headings below.
    EXPECT_TRUE(ZQFootnoteStyle::initWithUuid("F", 1)->isEqual(*ZQFootnoteStyle::initWithUuid("F", 7)));
    auto heading = ZQHeadingStyle::initWithUuid("H", 2);
    auto other = ZQHeadingStyle::initWithUuid("H", 5);
    other->setHeadingType(1);
    EXPECT_TRUE(heading->isEqual(*other));
    // Equal styles must give equal hashes, so the hash can't depend on the level or the heading
    // type either.
    EXPECT_EQ(heading->hash(), other->hash());
    auto quote = ZQQuoteStyle::create();
    // A quote style has no UUID to compare and equals just itself, not even its own copy.
    EXPECT_FALSE(quote->isEqual(*quote->copy()));
    EXPECT_TRUE(quote->isEqual(*quote));
}

TEST(ZQStyles, StylesArchiveUnderTheirKeys)
{
    auto footnote = archiveRoundTrip(ZQFootnoteStyle::initWithUuid("F1", 3));
    ASSERT_TRUE(footnote);
    EXPECT_EQ(footnote->uuid(), QStringLiteral("F1"));
    EXPECT_EQ(footnote->fnIndex(), 3);

    auto block = archiveRoundTrip(ZQTextBlockStyle::initWithUuid("T1", "ZQFilterLink", nullptr, plat::Color::rgba(0.5, 0.25, 1, 0.3)));
    ASSERT_TRUE(block);
    EXPECT_EQ(block->name(), QStringLiteral("ZQFilterLink"));
    // A colour that was null comes back as null rather than as some default colour.
    EXPECT_FALSE(block->bkColor());
    EXPECT_TRUE(block->borderColor()->isEqual(*plat::Color::rgba(0.5, 0.25, 1, 0.3)));

    auto headingSource = ZQHeadingStyle::initWithUuid("H1", 4);
    headingSource->setHeadingType(1);
    auto heading = archiveRoundTrip(headingSource);
    ASSERT_TRUE(heading);
    EXPECT_EQ(heading->level(), 4u);
    EXPECT_EQ(heading->headingType(), 1u);

    auto invalidQuote = ZQQuoteStyle::create();
    invalidQuote->setIsInvalid(true);
    // The invalid flag has to survive both routes, archive and copy.
    EXPECT_TRUE(archiveRoundTrip(invalidQuote)->isInvalid());
    EXPECT_TRUE(plat::objectCast<ZQQuoteStyle>(invalidQuote->copy())->isInvalid());

    // Copying turns the opening marker into a closing one, so this archives a half whose closing
    // flag is set.
    auto closing = plat::objectCast<ZQPairedAttribute>(ZQPairedAttribute::initWithMarker("**")->copy());
    auto paired = archiveRoundTrip(closing);
    ASSERT_TRUE(paired);
    EXPECT_TRUE(paired->isClose());
    EXPECT_EQ(paired->marker(), QStringLiteral("**"));
    EXPECT_EQ(paired->uuid(), closing->uuid());
}

TEST(ZQStyles, MissingKeysDecodeAsZero)
{
    // A heading archived by an older version had no heading type.
    class OldHeading : public plat::Object {
    public:
        // The archive records this name, so the unarchiver builds a real ZQHeadingStyle from the
        // two keys written below.
        QString className() const override { return QStringLiteral("ZQHeadingStyle"); }
        bool supportsCoding() const override { return true; }
        void encodeWithCoder(plat::KeyedArchiver& c) const override
        {
            c.encodeString("uuid", "H");
            c.encodeInteger("level", 2);
        }
    };
    auto heading = plat::objectCast<ZQHeadingStyle>(
        plat::KeyedUnarchiver::unarchiveObject(plat::KeyedArchiver::archivedData(std::make_shared<OldHeading>())));
    ASSERT_TRUE(heading);
    EXPECT_EQ(heading->headingType(), 0u);
    EXPECT_EQ(heading->level(), 2u);
}

TEST(ZQStyles, CopiedPairedMarkerIsTheClosingHalf)
{
    auto open = ZQPairedAttribute::initWithMarker("~~");
    EXPECT_FALSE(open->isClose());
    // A UUID in text form without braces has 36 characters: 32 hex digits and four hyphens.
    EXPECT_EQ(open->uuid().size(), 36);
    auto close = plat::objectCast<ZQPairedAttribute>(open->copy());
    EXPECT_TRUE(close->isClose());
    EXPECT_TRUE(open->isPairWith(*close));
    EXPECT_TRUE(close->isPairWith(*open));
    // Copying does not toggle the flag: the copy of a closing half is a closing half too.
    EXPECT_TRUE(plat::objectCast<ZQPairedAttribute>(close->copy())->isClose());
    // The halves share a UUID but are not equal, so equality can't be used to find the partner.
    EXPECT_FALSE(open->isEqual(*close));
    EXPECT_EQ(close->description(), QStringLiteral("C - ~~"));
}

TEST(ZQStyles, PairedHalvesMadeTogetherPairOnlyWithEachOther)
{
    const auto [open, close] = ZQPairedAttribute::halvesWithMarker("**");
    const auto [otherOpen, otherClose] = ZQPairedAttribute::halvesWithMarker("**");
    EXPECT_FALSE(open->isClose());
    EXPECT_TRUE(close->isClose());
    EXPECT_EQ(open->uuid().size(), 36);
    EXPECT_EQ(close->marker(), QStringLiteral("**"));
    EXPECT_TRUE(open->isPairWith(*close));
    EXPECT_TRUE(close->isPairWith(*open));
    // The same marker text is not enough: halves from two separate calls have different UUIDs.
    EXPECT_FALSE(open->isPairWith(*otherClose));
    EXPECT_FALSE(otherOpen->isPairWith(*close));
    EXPECT_FALSE(open->isEqual(*close));
    // A half outlives the other.
    const ZQPairedAttributePtr closeOnly = ZQPairedAttribute::halvesWithMarker("__").second;
    EXPECT_EQ(closeOnly->description(), QStringLiteral("C - __"));
}

TEST(ZQStyles, PairedHalvesShareTheUuidWhicheverIsAskedFirst)
{
    const auto [open, close] = ZQPairedAttribute::halvesWithMarker("*");
    // The closing half is asked first here, and the opening half must then give the same UUID
    // instead of drawing another.
    const QString uuid = close->uuid();
    EXPECT_EQ(uuid.size(), 36);
    EXPECT_EQ(open->uuid(), uuid);
    // A copy of either half, made before the other was asked, pairs with the opening one.
    const auto [copiedOpen, copiedClose] = ZQPairedAttribute::halvesWithMarker("_");
    const auto copy = plat::objectCast<ZQPairedAttribute>(copiedOpen->copy());
    EXPECT_TRUE(copiedOpen->isPairWith(*copy));
    EXPECT_TRUE(copiedClose->isPairWith(*copiedOpen));
    // Two pairs draw different UUIDs.
    EXPECT_NE(copiedOpen->uuid(), uuid);
    // A half given a UUID of its own leaves the other half's as it was.
    const auto [renamedOpen, renamedClose] = ZQPairedAttribute::halvesWithMarker("~");
    // This takes the UUID of the first pair, so the renamed half leaves its own partner and joins
    // that pair.
    renamedOpen->setUuid(uuid);
    EXPECT_EQ(renamedOpen->uuid(), uuid);
    EXPECT_EQ(renamedClose->uuid().size(), 36);
    EXPECT_NE(renamedClose->uuid(), uuid);
    // The markers differ, tilde and asterisk, yet the halves pair: the UUID and the open or close
    // side decide, not the marker text.
    EXPECT_TRUE(renamedOpen->isPairWith(*close));
    EXPECT_FALSE(renamedOpen->isPairWith(*renamedClose));
    // An archived half no one asked yet still pairs with the other once read back.
    const auto [archivedOpen, archivedClose] = ZQPairedAttribute::halvesWithMarker("**");
    // Archiving needs a UUID, so it draws one. The opening half, asked afterwards, must see the
    // same one, or the half read back would have no partner.
    const auto read = archiveRoundTrip(archivedClose);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->isPairWith(*archivedOpen));
}

TEST(ZQStyles, NewUuidStylesDrawTheirUuidWhenAsked)
{
    // Unequal to each other before and after they draw, equal to themselves
    // and to their copies, which carry the UUID drawn.
    const auto block = ZQTextBlockStyle::initWithNewUuid("ZQFilterTask", nullptr, nullptr);
    const auto other = ZQTextBlockStyle::initWithNewUuid("ZQFilterTask", nullptr, nullptr);
    // Neither block has been asked for its UUID yet; comparing two such styles must not make them
    // look alike.
    EXPECT_FALSE(block->isEqual(*other));
    EXPECT_TRUE(block->isEqual(*block));
    // Copying fixes the UUID for both objects. If the copy drew its own later, it would no longer
    // equal its source.
    const auto copy = plat::objectCast<ZQTextBlockStyle>(block->copy());
    EXPECT_EQ(copy->uuid().size(), 36);
    EXPECT_EQ(copy->uuid(), block->uuid());
    EXPECT_TRUE(copy->isEqual(*block));
    EXPECT_EQ(copy->hash(), block->hash());
    EXPECT_EQ(copy->name(), QStringLiteral("ZQFilterTask"));
    // At this point block has its UUID and other may not have one yet, so the mixed case is
    // covered before the next line asks other.
    EXPECT_FALSE(other->isEqual(*block));
    EXPECT_NE(other->uuid(), block->uuid());
    EXPECT_FALSE(other->isEqual(*block));

    // Hashed or archived before anyone asked, the UUID is drawn once and kept.
    const auto heading = ZQHeadingStyle::initWithNewUuid(3);
    // Taking the hash comes first on purpose: it must already rest on the UUID that the archive
    // stores and that the last hash check sees again.
    const std::size_t hash = heading->hash();
    const auto read = archiveRoundTrip(heading);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->level(), 3u);
    EXPECT_EQ(read->uuid().size(), 36);
    EXPECT_TRUE(read->isEqual(*heading));
    EXPECT_EQ(heading->hash(), hash);

    // A UUID set before one is drawn is the one kept.
    const auto named = ZQHeadingStyle::initWithNewUuid(1);
    // If a UUID were still drawn after this call, it would replace the one given.
    named->setUuid("H");
    EXPECT_EQ(named->uuid(), QStringLiteral("H"));
    EXPECT_TRUE(named->isEqual(*ZQHeadingStyle::initWithUuid("H", 2)));
}

TEST(ZQListStyle, LevelsCompareByKindNumbersAndIndex)
{
    auto a = ZQTextList::initWithMarkerFormat("{decimal}.", 1);
    // The kind of marker counts, not its punctuation: a full stop and a bracket after the number
    // are equal.
    EXPECT_TRUE(a->isEqual(*ZQTextList::initWithMarkerFormat("{decimal})", 1)));
    EXPECT_FALSE(a->isEqual(*ZQTextList::initWithMarkerFormat("{disc}", 1)));
    // The starting number does count, so a list from 1 and a list from 2 differ.
    EXPECT_FALSE(a->isEqual(*ZQTextList::initWithMarkerFormat("{decimal}.", 2)));
    EXPECT_TRUE(a->isOrderList());
    // Asking for a marker also changes the level: the item number given here becomes its list
    // index.
    EXPECT_EQ(a->markerForItemNumber(3), QStringLiteral("3."));
    EXPECT_EQ(a->listIndex(), 3u);

    auto one = ZQListStyle::initWithMarkerFormat("{decimal}.", 1);
    auto two = ZQListStyle::initWithMarkerFormat("{decimal})", 1);
    EXPECT_TRUE(one->isEqual(*two));
    // The marker range takes part in the comparison, so two styles that were equal stop being so
    // once one has a range.
    two->setMarkerRange(plat::Range(0, 3));
    EXPECT_FALSE(one->isEqual(*two));
    EXPECT_TRUE(ZQListStyle::initWithTextLists({})->isEqual(*ZQListStyle::initWithTextLists({})));
}

TEST(ZQListStyle, LevelOperations)
{
    auto c = ZQTextList::initWithMarkerFormat("{disc}", 1);
    auto style = ZQListStyle::initWithTextLists({c});
    EXPECT_EQ(style->textLists()[0], c); // the level object itself is held
    // level() is a value of its own and not the number of levels: it is 0 here although the style
    // holds one.
    EXPECT_EQ(style->level(), 0);
    EXPECT_TRUE(style->markerRange().isNotFound());
    // The last level can't be removed; the call returns false and leaves the list as it was.
    EXPECT_FALSE(style->decreaseLevel());
    EXPECT_EQ(style->textLists().size(), 1u);

    // The new innermost level takes over the marker format, while its counting starts afresh at
    // index 0.
    style->increaseLevel();
    ASSERT_EQ(style->textLists().size(), 2u);
    EXPECT_EQ(style->textLists()[1]->richMarkerFormat(), QStringLiteral("{disc}"));
    EXPECT_EQ(style->textLists()[1]->startingItemNumber(), 1u);
    EXPECT_EQ(style->textLists()[1]->listIndex(), 0u);
    c->setListIndex(5);
    // Going back a level also resets the index of the level that becomes innermost, here from 5 to
    // 0.
    EXPECT_TRUE(style->decreaseLevel());
    EXPECT_EQ(c->listIndex(), 0u);

    auto a = ZQTextList::initWithMarkerFormat("{decimal}.", 1);
    auto b = ZQTextList::initWithMarkerFormat("{hyphen}", 1);
    // The given levels go in front of the present one, so the order becomes a, b, c.
    style->parentLists({a, b});
    ASSERT_EQ(style->textLists().size(), 3u);
    EXPECT_EQ(style->textLists()[0], a);
    EXPECT_EQ(style->textLists()[2], c);
    // Just the innermost level stays, and it is still the same object.
    style->resetParentLists();
    ASSERT_EQ(style->textLists().size(), 1u);
    EXPECT_EQ(style->textLists()[0], c);

    auto empty = ZQListStyle::initWithTextLists({});
    // With no innermost level to take a format from, the call adds nothing.
    empty->increaseLevel();
    EXPECT_TRUE(empty->textLists().empty());
}

TEST(ZQListStyle, CopyAndArchiveKeepStructure)
{
    auto style = ZQListStyle::initWithMarkerFormat("{decimal}.", 4);
    style->increaseLevel();
    style->setIsInvalid(true);
    style->setMarkerRange(plat::Range(2, 3));
    style->setLevel(7);

    auto copy = plat::objectCast<ZQListStyle>(style->copy());
    // A marker range belongs to one place in one text, so the copy starts without it.
    EXPECT_TRUE(copy->markerRange().isNotFound());
    EXPECT_TRUE(copy->isInvalid());
    EXPECT_EQ(copy->level(), 7);
    // The levels are copied as well: equal in content but separate objects, so a change to one
    // style does not reach the other.
    EXPECT_NE(copy->textLists()[0], style->textLists()[0]);
    EXPECT_TRUE(copy->textLists()[0]->isEqual(*style->textLists()[0]));

    auto decoded = archiveRoundTrip(style);
    ASSERT_TRUE(decoded);
    // The level of 7 is not restored. The decoded style has 2, one for the original level and one
    // from increaseLevel().
    EXPECT_EQ(decoded->level(), 2); // the number of levels
    EXPECT_TRUE(decoded->isInvalid());
    EXPECT_TRUE(decoded->markerRange().isNotFound());
    EXPECT_EQ(decoded->textLists()[0]->startingItemNumber(), 4u);
    EXPECT_EQ(decoded->textLists()[0]->richMarkerFormat(), QStringLiteral("{decimal}."));
}

// An item's style shares the levels of the style around it: the levels read
// back outermost first, a change to one style leaves the others as they were,
// and either form compares and archives like a style built from a list.
TEST(ZQListStyle, NestedStylesShareTheirOuterLevels)
{
    auto outer = ZQListStyle::initWithMarkerFormat("{disc}", 1);
    const ZQTextListPtr outerLevel = outer->textLists()[0];
    const auto middleLevel = ZQTextList::initWithMarkerFormat("{decimal}.", 3);
    // Each style made this way adds one level to the style it is given, so inner holds disc,
    // decimal and hyphen.
    auto middle = ZQListStyle::initWithOuterStyle(outer, middleLevel);
    auto inner = ZQListStyle::initWithOuterStyle(middle, ZQTextList::initWithMarkerFormat("{hyphen}", 1));

    EXPECT_EQ(inner->depth(), 3);
    EXPECT_EQ(inner->innermost()->richMarkerFormat(), QStringLiteral("{hyphen}"));
    // Reading through a const reference uses the const textLists(), so the check does not ask for
    // levels to edit.
    const auto& levels = std::as_const(*inner).textLists();
    ASSERT_EQ(levels.size(), 3u);
    EXPECT_EQ(levels[0], outerLevel);
    EXPECT_EQ(levels[1], middleLevel);

    const auto listed = ZQListStyle::initWithTextLists(levels);
    EXPECT_TRUE(inner->isEqual(*listed));
    EXPECT_TRUE(listed->isEqual(*inner));
    // Both forms must hash alike as well, since they compare as equal.
    EXPECT_EQ(inner->hash(), listed->hash());
    EXPECT_FALSE(inner->isEqual(*middle));
    auto decoded = archiveRoundTrip(inner);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->level(), 3);
    EXPECT_EQ(decoded->textLists()[1]->startingItemNumber(), 3u);
    EXPECT_EQ(decoded->innermost()->richMarkerFormat(), QStringLiteral("{hyphen}"));

    // A new innermost level, or levels edited in place, stay with their style.
    middle->setInnermost(ZQTextList::initWithMarkerFormat("{decimal}.", 9));
    // inner was built on middle, yet it still holds the level that middle had at that time.
    EXPECT_EQ(inner->textLists()[1], middleLevel);
    EXPECT_EQ(middle->innermost()->startingItemNumber(), 9u);
    middle->increaseLevel();
    EXPECT_EQ(middle->depth(), 3);
    EXPECT_EQ(inner->depth(), 3);
    EXPECT_EQ(inner->innermost()->richMarkerFormat(), QStringLiteral("{hyphen}"));
    // A style built after the change sees the new state: middle now has three levels, the second
    // starting at 9, and sibling adds a fourth.
    auto sibling = ZQListStyle::initWithOuterStyle(middle, ZQTextList::initWithMarkerFormat("{disc}", 1));
    EXPECT_EQ(sibling->depth(), 4);
    EXPECT_EQ(sibling->textLists()[1]->startingItemNumber(), 9u);
    // A null outer style is allowed and makes the new level the outermost one.
    EXPECT_EQ(ZQListStyle::initWithOuterStyle(nullptr, middleLevel)->depth(), 1);
}

// The repair restyles every item of a nested list: its copy owns the item's
// own level and shares the outer ones, and changing the copy leaves the
// original as it was.
TEST(ZQListStyle, CopySharingOuterLevelsOwnsOnlyTheInnermost)
{
    auto outer = ZQListStyle::initWithMarkerFormat("{disc}", 1);
    const auto innerLevel = ZQTextList::initWithMarkerFormat("{decimal}.", 4);
    innerLevel->setListIndex(6);
    auto inner = ZQListStyle::initWithOuterStyle(outer, innerLevel);
    inner->setLevel(2);
    inner->setIsInvalid(true);

    const auto copy = inner->copySharingOuterLevels();
    ASSERT_EQ(copy->depth(), 2);
    // The outer level is the same object in both styles, so just the innermost may be changed
    // through the copy.
    EXPECT_EQ(copy->textLists()[0], outer->textLists()[0]);
    EXPECT_NE(copy->innermost(), innerLevel);
    EXPECT_TRUE(copy->innermost()->isEqual(*innerLevel));
    // isEqual() is not enough to show that the index came along, so it is checked by itself.
    EXPECT_EQ(copy->innermost()->listIndex(), 6u);
    EXPECT_EQ(copy->level(), 2);
    EXPECT_TRUE(copy->isInvalid());
    EXPECT_TRUE(copy->isEqual(*inner));

    // This edits the copy's own level object in place, while the next line replaces it; neither
    // may reach innerLevel, whose index stays 6.
    copy->innermost()->setListIndex(1);
    copy->setInnermost(ZQTextList::initWithMarkerFormat("{hyphen}", 1));
    copy->setLevel(5);
    EXPECT_EQ(inner->innermost(), innerLevel);
    EXPECT_EQ(innerLevel->listIndex(), 6u);
    EXPECT_EQ(inner->level(), 2);

    // A style listed from a vector (no chain yet) copies the same way.
    const auto listed = ZQListStyle::initWithTextLists({outer->textLists()[0], innerLevel});
    const auto listedCopy = listed->copySharingOuterLevels();
    ASSERT_EQ(listedCopy->depth(), 2);
    EXPECT_EQ(listedCopy->textLists()[0], outer->textLists()[0]);
    EXPECT_NE(listedCopy->innermost(), innerLevel);
    // A style without levels has no innermost one to copy and gives another style without levels.
    EXPECT_EQ(ZQListStyle::initWithTextLists({})->copySharingOuterLevels()->depth(), 0);
}

// Nested hundreds of thousands deep (a page of list markers), a style is
// built, read and freed in time and stack proportional to the depth.
TEST(ZQListStyle, DeepNestingIsFreedWithoutRecursion)
{
    // Starts as null, so the first pass makes a style of depth 1 and the depth ends equal to the
    // number of passes.
    std::shared_ptr<ZQListStyle> style;
    const auto level = ZQTextList::initWithMarkerFormat("{disc}", 1);
    for (int i = 0; i < 500000; ++i)
        style = ZQListStyle::initWithOuterStyle(style, level);
    EXPECT_EQ(style->depth(), 500000);
    EXPECT_EQ(std::as_const(*style).textLists().size(), 500000u);
    // This drops the last reference to the chain. If each level freed the next from its own
    // destructor, half a million nested calls could exhaust the stack.
    style.reset();
}

TEST(ZQListStyle, MarkerPatternsAndIndexes)
{
    struct Case {
        const char* format;
        const char* line;
        qsizetype length; // of the match, -1 for none
    };
    // The length covers indent, marker and the white space after it: two spaces, "12", the bracket
    // and one space make 6. A bracket also matches a format written with a full stop. In the last
    // case the number is not at the start of the line, so there is no match.
    const Case cases[] = {
        {"{decimal}.", "  12) item", 6},
        {"{disc}", "\t\u2022\titem", 3},
        {"{check}", "\u2713 done", 2},
        {"{lower-roman}.", "iv. four", 4},
        {"{lower-alpha}.", "b. bee", 3},
        {"{upper-alpha}.", "C) sea", 3},
        {"{decimal}.", "item 1.", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        auto regex = ZQListStyle::richListMakerRegex(QString::fromUtf8(c.format));
        ASSERT_TRUE(regex);
        const QString line = QString::fromUtf8(c.line);
        const plat::Range found = regex->rangeOfFirstMatch(line, plat::wholeRange(line));
        EXPECT_EQ(found.isNotFound() ? -1 : found.length, c.length);
    }
    // A format with an unknown marker kind gives no expression at all, so callers have to test for
    // null.
    EXPECT_FALSE(ZQListStyle::richListMakerRegex("{box}"));
    EXPECT_EQ(ZQListStyle::parseListIndex("  12. word", plat::Range(0, 10)), 12);
    // No digits in the range gives 0 rather than an error.
    EXPECT_EQ(ZQListStyle::parseListIndex("  - word", plat::Range(0, 8)), 0);
    // Digits outside the range are ignored: location 1 and length 1 in "123" leave just the 2.
    EXPECT_EQ(ZQListStyle::parseListIndex("123", plat::Range(1, 1)), 2);
}

} // namespace
