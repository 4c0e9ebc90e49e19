/*
 * Checks the three kinds of attached object, text, link and image, by sending each through an
 * archive, a copy or its JSON form and comparing what comes back. The forms deliberately keep
 * different fields: some values survive a copy but not an archive, and absent values get different
 * defaults in JSON and in archives. The text tests also cover the body's two holders, the content
 * that was set and the text storage of an open editor, which must agree whichever was changed
 * last.
 */
#include "kit/model/ZQAttachedObjects.h"

#include "kit/model/ZQAttributeNames.h"
#include "kit/foundation/ImageExs.h"
#include "kit/model/ZQAttachedStorage.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/text/Color.h"

#include <QImage>
#include "support/ArchiveRoundTrip.h"

#include <gtest/gtest.h>

namespace {


// The colour makes the comparisons cover attributes as well as characters: the same text without
// it would not be the same attributed string.
plat::AttributedString styled(const QString& text)
{
    return plat::AttributedString(text, plat::Attributes{{plat::ForegroundColorAttribute, plat::Value(plat::Color::rgba(1, 0, 0))}});
}

TEST(ZQAttachedTextObject, BodyFollowsItsTextStorage)
{
    auto body = ZQAttachedTextObject::create();
    body->setAttributedString(styled("note"));
    EXPECT_EQ(body->getAttributedString(), styled("note"));
    // Range(4, 0) has length 0, so this inserts after "note". The edit goes to the storage alone,
    // yet the body must report "note two".
    body->textStorage()->replaceCharacters(plat::Range(4, 0), QStringLiteral(" two"));
    EXPECT_EQ(body->getAttributedString().string(), QStringLiteral("note two"));

    // Replaces the first four characters, giving "edited two". The archive below must hold this
    // text, not the "note" that was set at the start.
    body->textStorage()->replaceCharacters(plat::Range(0, 4), QStringLiteral("edited"));
    body->setSelection("{1, 2}");
    body->setFootIndex(3);
    const auto decoded = archiveRoundTrip(body); // archives what the editor holds now
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->getAttributedString(), plat::AttributedString(*body->textStorage()));
    EXPECT_EQ(decoded->selection(), QStringLiteral("{1, 2}"));
    // The foot index was 3 but comes back as 0: neither an archive nor a copy keeps it, while the
    // selection is archived.
    EXPECT_EQ(decoded->footIndex(), 0u);

    const auto copy = plat::objectCast<ZQAttachedTextObject>(body->copy());
    // A copy needs a text storage and an undo manager of its own, or typing in one body would
    // change or undo text in the other.
    EXPECT_NE(copy->textStorage(), body->textStorage());
    EXPECT_NE(copy->undoMgr(), body->undoMgr());
    EXPECT_EQ(copy->getAttributedString(), body->getAttributedString());
    EXPECT_EQ(copy->footIndex(), 0u);
    // The copy's edits are its own.
    const plat::AttributedString before = body->getAttributedString();
    // Inserts at the very start of the copy's storage; the original is compared with a snapshot
    // taken just before.
    copy->textStorage()->replaceCharacters(plat::Range(0, 0), QStringLiteral("copy "));
    EXPECT_EQ(copy->getAttributedString().string(), QStringLiteral("copy ") + before.string());
    EXPECT_EQ(body->getAttributedString(), before);

    // A body read is still the body while its editor changes nothing.
    const plat::AttributedString& read = body->currentContent();
    // The reference from the first call is used again after a second one, so currentContent() must
    // not replace or free the string while nothing is edited.
    EXPECT_EQ(body->currentContent(), before);
    EXPECT_EQ(read, before);

    // A body set again replaces what its open editor holds, an empty one too.
    body->setAttributedString(styled("again"));
    EXPECT_EQ(plat::AttributedString(*body->textStorage()), styled("again"));
    EXPECT_EQ(body->getAttributedString(), styled("again"));
    body->setAttributedString(plat::AttributedString());
    // An empty string has to clear the open storage as well; treating it as "nothing to set" would
    // leave "again" in the editor.
    EXPECT_EQ(body->textStorage()->length(), 0);
    EXPECT_EQ(body->currentContent().length(), 0);
}

// Uses of one note share its body: editing one use's body, or setting it
// anew, leaves the others and the note as they were.
TEST(ZQAttachedTextObject, SharedBodyIsEditedApart)
{
    // Held as a pointer to const: both objects take the same string, so a change has to go to a
    // separate body and never into this one.
    const auto note = std::make_shared<const plat::AttributedString>(styled("note"));
    auto first = ZQAttachedTextObject::create();
    auto second = ZQAttachedTextObject::create();
    first->setSharedContent(note);
    second->setSharedContent(note);
    EXPECT_EQ(first->currentContent(), styled("note"));
    EXPECT_EQ(second->string(), QStringLiteral("note"));

    // Asking for the storage and typing into it is the first way to part from the shared note,
    // setting a new string the second. After both, the note still reads "note".
    first->textStorage()->replaceCharacters(plat::Range(4, 0), QStringLiteral(" two"));
    EXPECT_EQ(first->getAttributedString().string(), QStringLiteral("note two"));
    second->setAttributedString(styled("other"));
    EXPECT_EQ(second->currentContent(), styled("other"));
    EXPECT_EQ(*note, styled("note"));

    // An open editor takes a shared body set afterwards.
    first->setSharedContent(note);
    // The storage of the first object already exists and holds "note two", so setting shared
    // content must refill it, not just swap the pointer.
    EXPECT_EQ(plat::AttributedString(*first->textStorage()), styled("note"));
    // Shared content is archived like a body of its own, so the decoded object does not depend on
    // the note.
    const auto decoded = archiveRoundTrip(first);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->getAttributedString(), styled("note"));
    EXPECT_EQ(plat::objectCast<ZQAttachedTextObject>(second->copy())->getAttributedString(), styled("other"));
}

// The address, reference label and type must come back from an archive. The link label is empty
// after decoding, though copy() carries it over.
TEST(ZQAttachedLinkObject, LabelSurvivesCopyingNotArchiving)
{
    auto link = ZQAttachedLinkObject::create();
    link->setLinkUrl("http://a");
    link->setLinkTitle("T");
    link->setLinkRefLabel("ref");
    link->setLinkType(2);
    link->setLinkLabel("label");
    const auto decoded = archiveRoundTrip(link);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->linkUrl(), QStringLiteral("http://a"));
    EXPECT_EQ(decoded->linkRefLabel(), QStringLiteral("ref"));
    EXPECT_EQ(decoded->linkType(), 2u);
    EXPECT_TRUE(decoded->linkLabel().isEmpty());
    EXPECT_EQ(plat::objectCast<ZQAttachedLinkObject>(link->copy())->linkLabel(), QStringLiteral("label"));
}

TEST(ZQAttachedImageObject, JsonFormHasSixteenKeys)
{
    const auto fresh = ZQAttachedImageObject::create();
    // A new image already writes all sixteen keys. Sizes are text such as "{0, 0}", an unset date
    // is an empty string, and the resize defaults are true and 100.
    const plat::ValueMap json = fresh->asJSONDictionary("S1");
    EXPECT_EQ(json.size(), 16u);
    EXPECT_EQ(json.at("attachedStorageUuid"), plat::Value("S1"));
    EXPECT_EQ(json.at("originalSize"), plat::Value("{0, 0}"));
    EXPECT_EQ(json.at("resize"), plat::Value("{0, 0}"));
    EXPECT_EQ(json.at("imageTitle"), plat::Value(""));
    EXPECT_EQ(json.at("originalUpdatedDate"), plat::Value(""));
    EXPECT_EQ(json.at("resizeAssociated"), plat::Value(true));
    EXPECT_EQ(json.at("resizePercentage"), plat::Value(qint64(100)));

    auto image = ZQAttachedImageObject::create();
    image->setOriginalSize({1400, 700.5});
    image->setResize({700, 350.25});
    image->setImageTitle("title");
    image->setImageHash("H");
    image->setResizePercentage(50);
    image->setResizeAssociated(false);
    image->setOriginalUpdatedDate(QDateTime(QDate(2015, 11, 13), QTime(9, 8, 7)));
    // Loading gives a storage record, not the image itself: the uuid comes from
    // "attachedStorageUuid", the owner is set to the image macro, and the image hangs on it as the
    // attached object.
    const auto storage = ZQAttachedImageObject::loadFromJSONDictionary(image->asJSONDictionary("S2"));
    EXPECT_EQ(storage->uuid(), QStringLiteral("S2"));
    EXPECT_EQ(storage->owner(), ZQAttr::MacroImage);
    EXPECT_FALSE(storage->attachedText());
    const auto back = storage->attachedObject();
    ASSERT_TRUE(back);
    // Comparing the two JSON forms covers every written field at once, the fractional sizes 700.5
    // and 350.25 included.
    EXPECT_EQ(back->asJSONDictionary("S2"), image->asJSONDictionary("S2"));
    EXPECT_EQ(back->originalUpdatedDate(), image->originalUpdatedDate());

    plat::ValueMap undated = image->asJSONDictionary("S3");
    undated.erase("originalUpdatedDate");
    // One second of slack keeps the lower bound true if the loaded date has lost its milliseconds.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    const QDateTime dated = ZQAttachedImageObject::loadFromJSONDictionary(undated)->attachedObject()->originalUpdatedDate();
    // A missing date key means the time of loading, so the result must fall between the two clock
    // readings.
    EXPECT_TRUE(dated >= before && dated <= QDateTime::currentDateTime());
    undated["originalUpdatedDate"] = "yesterday";
    // A date that is present but cannot be read stays invalid and does not fall back to the
    // current time.
    EXPECT_FALSE(ZQAttachedImageObject::loadFromJSONDictionary(undated)->attachedObject()->originalUpdatedDate().isValid());
}

TEST(ZQAttachedImageObject, ArchiveAndCopy)
{
    QImage pixels(8, 4, QImage::Format_ARGB32);
    pixels.fill(Qt::blue);
    auto image = ZQAttachedImageObject::create();
    image->setImage(plat::Image::fromQImage(pixels));
    image->setOriginalImage(plat::Image::fromQImage(pixels));
    Exs::setMetadata(*image->image(), ZSImageMetadata::create("public.png", {{"PixelWidth", qint64(8)}}));
    image->setOriginalSize({8, 4});
    image->setImageFileName("a.png");
    image->setFilePath("/tmp/a.png");
    image->setResizePercentage(75);
    // A whole number of seconds, so equality after decoding does not depend on how fractions are
    // stored.
    image->setOriginalUpdatedDate(QDateTime::fromSecsSinceEpoch(1447400000));

    const auto decoded = archiveRoundTrip(image);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->image()->size(), QSizeF(8, 4));
    EXPECT_EQ(decoded->originalSize(), QSizeF(8, 4));
    EXPECT_EQ(decoded->imageFileName(), QStringLiteral("a.png"));
    // The file path is left out of the archive, while the file name is kept. The copy further down
    // does keep the path.
    EXPECT_TRUE(decoded->filePath().isEmpty());
    EXPECT_EQ(decoded->resizePercentage(), 75u);
    EXPECT_TRUE(decoded->resizeAssociated());
    EXPECT_EQ(decoded->originalUpdatedDate(), image->originalUpdatedDate());

    const auto copy = plat::objectCast<ZQAttachedImageObject>(image->copy());
    // The copy has an image object of its own with equal pixels, and its metadata is a separate
    // object too, so changing either on the copy does not reach the original.
    EXPECT_NE(copy->image(), image->image());
    EXPECT_EQ(copy->image()->qimage(), image->image()->qimage());
    ASSERT_TRUE(Exs::metadata(*copy->image()));
    EXPECT_NE(Exs::metadata(*copy->image()), Exs::metadata(*image->image()));
    EXPECT_EQ(Exs::metadata(*copy->image())->uti(), QStringLiteral("public.png"));
    EXPECT_EQ(copy->filePath(), QStringLiteral("/tmp/a.png"));
    EXPECT_EQ(copy->resizePercentage(), 75u);
}

TEST(ZQAttachedImageObject, OldArchivesWithoutResizeKeys)
{
    class OldImage : public plat::Object {
    public:
        QString className() const override { return QStringLiteral("ZQAttachedImageObject"); }
        bool supportsCoding() const override { return true; }
        void encodeWithCoder(plat::KeyedArchiver& c) const override { c.encodeString("imageTitle", "old"); }
    };
    const auto decoded = plat::objectCast<ZQAttachedImageObject>(
        plat::KeyedUnarchiver::unarchiveObject(plat::KeyedArchiver::archivedData(std::make_shared<OldImage>())));
    ASSERT_TRUE(decoded);
    // Absent keys decode to 0 and false, not to the 100 and true of a newly created image. The
    // date is invalid here, whereas a JSON form without one gets the current time.
    EXPECT_EQ(decoded->resizePercentage(), 0u);
    EXPECT_FALSE(decoded->resizeAssociated());
    EXPECT_EQ(decoded->resize(), QSizeF(0, 0));
    EXPECT_FALSE(decoded->originalUpdatedDate().isValid());
    EXPECT_EQ(decoded->imageTitle(), QStringLiteral("old"));
}

} // namespace
