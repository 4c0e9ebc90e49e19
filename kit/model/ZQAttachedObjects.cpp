/*
 * Creates, copies and archives the three payloads attached to text: a footnote body, a link and an
 * image. A footnote body has up to two forms, an immutable shared content and an editable text
 * storage made on demand; once the storage exists it is the authority, and refreshContent()
 * carries its text back before the body is read, copied or archived. An image payload also has a
 * JSON form, which holds its fields but not its pictures and is read back wrapped in a
 * ZQAttachedStorage. Decoders for all three are registered during static initialization.
 */
#include "kit/model/ZQAttachedObjects.h"

#include "kit/model/ZQAttributeNames.h"
#include "kit/foundation/ImageExs.h"
#include "kit/foundation/ZSTreeArena.h"
#include "kit/model/ZQAttachedStorage.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/graphics/Size.h"
#include "platform/text/AttributedText.h"

namespace {

// Whole seconds and no time zone: a date with 30.456 seconds is written to JSON with 30. The
// archive stores a number instead and keeps the fraction.
const QString DateFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// The image-payload keys whose values are plain texts, in the JSON form and the archive alike.
struct TextField {
    const char* key;
    // Member pointers let one loop serve every row: asJSONDictionary() reads through get, while
    // loadFromJSONDictionary() and the archive decoder write through set.
    const QString& (ZQAttachedImageObject::*get)() const;
    void (ZQAttachedImageObject::*set)(QString);
};

// A row added here is covered in JSON both ways and in archive decoding, but encodeWithCoder()
// writes its keys one by one and needs a line of its own with the same spelling.
const TextField ImageTexts[] = {
    {"originalFileName", &ZQAttachedImageObject::originalFileName, &ZQAttachedImageObject::setOriginalFileName},
    {"imageLabel", &ZQAttachedImageObject::imageLabel, &ZQAttachedImageObject::setImageLabel},
    {"imageTitle", &ZQAttachedImageObject::imageTitle, &ZQAttachedImageObject::setImageTitle},
    {"imageFileName", &ZQAttachedImageObject::imageFileName, &ZQAttachedImageObject::setImageFileName},
    {"url", &ZQAttachedImageObject::url, &ZQAttachedImageObject::setUrl},
    {"dropboxHash", &ZQAttachedImageObject::dropboxHash, &ZQAttachedImageObject::setDropboxHash},
    {"dropboxRev", &ZQAttachedImageObject::dropboxRev, &ZQAttachedImageObject::setDropboxRev},
    {"originalImageHash", &ZQAttachedImageObject::originalImageHash, &ZQAttachedImageObject::setOriginalImageHash},
    {"imageHash", &ZQAttachedImageObject::imageHash, &ZQAttachedImageObject::setImageHash},
    {"waitingDownloadingFileHash", &ZQAttachedImageObject::waitingDownloadingFileHash,
     &ZQAttachedImageObject::setWaitingDownloadingFileHash},
};

// The copy gets a metadata object of its own, so that a change to one picture's metadata does not
// show in the other's. A null image gives null.
plat::ImagePtr copyWithMetadata(const plat::ImagePtr& image)
{
    if (!image)
        return nullptr;
    auto copy = plat::objectCast<plat::Image>(image->copy());
    if (const ZSImageMetadataPtr metadata = Exs::metadata(*image))
        Exs::setMetadata(*copy, plat::objectCast<ZSImageMetadata>(metadata->copy()));
    return copy;
}

[[maybe_unused]] const bool registered = [] {
    using plat::KeyedUnarchiver;
    KeyedUnarchiver::registerClass(QStringLiteral("ZQAttachedTextObject"), [](KeyedUnarchiver& c) -> plat::ObjectPtr {
        auto text = ZQAttachedTextObject::create();
        // The text is archived inside an AttributedText object; when the cast yields none, the new
        // body simply stays empty.
        if (const auto content = plat::objectCast<plat::AttributedText>(c.decodeObject(QStringLiteral("content"))))
            text->setAttributedString(content->text());
        text->setSelection(c.decodeString(QStringLiteral("selection")));
        return text;
    });
    KeyedUnarchiver::registerClass(QStringLiteral("ZQAttachedLinkObject"), [](KeyedUnarchiver& c) -> plat::ObjectPtr {
        auto link = ZQAttachedLinkObject::create();
        link->setLinkUrl(c.decodeString(QStringLiteral("linkUrl")));
        link->setLinkTitle(c.decodeString(QStringLiteral("linkTitle")));
        link->setLinkRefLabel(c.decodeString(QStringLiteral("linkRefLabel")));
        link->setLinkType(quint64(c.decodeInteger(QStringLiteral("linkType"))));
        return link;
    });
    KeyedUnarchiver::registerClass(QStringLiteral("ZQAttachedImageObject"), [](KeyedUnarchiver& c) -> plat::ObjectPtr {
        // createEmpty() is enough, as the percentage and the flag that create() presets are both
        // set from the archive below.
        auto image = ZQAttachedImageObject::createEmpty();
        image->setOriginalImage(plat::objectCast<plat::Image>(c.decodeObject(QStringLiteral("originalImage"))));
        image->setImage(plat::objectCast<plat::Image>(c.decodeObject(QStringLiteral("image"))));
        image->setOriginalSize(plat::sizeFromString(c.decodeString(QStringLiteral("originalSize"))));
        image->setResize(plat::sizeFromString(c.decodeString(QStringLiteral("resize"))));
        for (const TextField& field : ImageTexts)
            (image.get()->*field.set)(c.decodeString(QLatin1String(field.key)));
        // An invalid date is archived as no key at all, and the field then stays as createEmpty()
        // left it. Seconds become milliseconds: 1700000000.25 gives 1700000000250.
        if (c.containsValue(QStringLiteral("originalUpdatedDate")))
            image->setOriginalUpdatedDate(
                QDateTime::fromMSecsSinceEpoch(qint64(c.decodeDouble(QStringLiteral("originalUpdatedDate")) * 1000.0)));
        image->setResizeAssociated(c.decodeBool(QStringLiteral("resizeAssociated")));
        image->setResizePercentage(quint64(c.decodeInteger(QStringLiteral("resizePercentage"))));
        return image;
    });
    return true;
}();

} // namespace

// --- Footnote body -------------------------------------------------------------

ZQAttachedTextObject::ZQAttachedTextObject(Made) {}

// A conversion makes a body per footnote use and a link payload per link:
// inside one they come from the conversion's arena.
std::shared_ptr<ZQAttachedTextObject> ZQAttachedTextObject::create()
{
    return ZSTreeArena::make<ZQAttachedTextObject>(Made());
}

// Most bodies are never opened in an editor (each footnote reference of a
// page carries a copy of its note): until one is, the content is the body.
const std::shared_ptr<plat::UndoManager>& ZQAttachedTextObject::undoMgr() const
{
    if (!m_undoMgr)
        m_undoMgr = std::make_shared<plat::UndoManager>();
    return m_undoMgr;
}

// The first call fills a new storage from the content. From then on edits go to the storage and
// m_content may lag behind it until refreshContent() runs. The const accessor changes the member
// without a lock, so first calls must not run at the same time on two threads.
const std::shared_ptr<plat::TextStorage>& ZQAttachedTextObject::textStorage() const
{
    if (!m_textStorage) {
        m_textStorage = std::make_shared<plat::TextStorage>();
        // Taken through content(), not *m_content, because the pointer is null for an empty text.
        m_textStorage->setAttributedString(content());
    }
    return m_textStorage;
}

// One empty string for the whole process, so that a reference can be returned where a body has no
// text of its own.
const plat::AttributedString& ZQAttachedTextObject::noContent()
{
    static const plat::AttributedString empty;
    return empty;
}

void ZQAttachedTextObject::setAttributedString(const plat::AttributedString& text)
{
    // The old string is replaced, not altered, so whoever shares it keeps the text it had. An
    // empty text is held as null and costs no allocation.
    m_content = text.length() == 0 ? nullptr : std::make_shared<const plat::AttributedString>(text);
    // A storage already made must follow; otherwise the next refreshContent() would find its old
    // text different and put that back over the new one.
    if (m_textStorage)
        m_textStorage->setAttributedString(text);
}

// Takes over the pointer without copying the text, so many bodies can share one string. Null means
// an empty text.
void ZQAttachedTextObject::setSharedContent(std::shared_ptr<const plat::AttributedString> text)
{
    m_content = std::move(text);
    if (m_textStorage)
        m_textStorage->setAttributedString(content());
}

// Lets the storage's text win over the content. Without a storage there is nothing to carry back,
// since the setters keep m_content current themselves.
void ZQAttachedTextObject::refreshContent() const
{
    // Kept while the storage holds the same text: a reader may still hold
    // the body it was given before.
    if (!m_textStorage || content().isEqual(*m_textStorage))
        return;
    // A new string is made for the changed text: after "ab" is edited to "abc", a copy made
    // earlier still shows "ab". A storage emptied by the edit gives null again.
    m_content = m_textStorage->length() == 0 ? nullptr : std::make_shared<const plat::AttributedString>(*m_textStorage);
}

plat::AttributedString ZQAttachedTextObject::getAttributedString()
{
    refreshContent();
    return content();
}

std::shared_ptr<plat::Object> ZQAttachedTextObject::copy() const
{
    // Without this, edits still only in the storage would be missing from the copy.
    refreshContent();
    auto copy = create();
    copy->m_selection = m_selection;
    // Both bodies share the string, which is never changed in place. The storage and the undo
    // manager are not carried over: the copy makes its own on first use, so editing one body
    // leaves the other alone.
    copy->m_content = m_content;
    // The copies an edit and its undo make are the same note, and go back
    // where the page had it when the page is written.
    copy->m_keptNotesAbove = m_keptNotesAbove;
    return copy;
}

// Only the text and the selection are archived; m_keptNotesAbove is carried by copy() but not by
// an archive.
void ZQAttachedTextObject::encodeWithCoder(plat::KeyedArchiver& coder) const
{
    refreshContent();
    coder.encodeObject(QStringLiteral("content"), plat::AttributedText::create(content()));
    coder.encodeString(QStringLiteral("selection"), m_selection);
}

// --- Link ------------------------------------------------------------------------

std::shared_ptr<ZQAttachedLinkObject> ZQAttachedLinkObject::create()
{
    return ZSTreeArena::make<ZQAttachedLinkObject>();
}

std::shared_ptr<plat::Object> ZQAttachedLinkObject::copy() const
{
    // Made on the heap even while an arena scope lives, unlike the links from create().
    return std::make_shared<ZQAttachedLinkObject>(*this);
}

void ZQAttachedLinkObject::encodeWithCoder(plat::KeyedArchiver& coder) const
{
    coder.encodeString(QStringLiteral("linkUrl"), m_linkUrl);
    coder.encodeString(QStringLiteral("linkTitle"), m_linkTitle);
    coder.encodeString(QStringLiteral("linkRefLabel"), m_linkRefLabel);
    coder.encodeInteger(QStringLiteral("linkType"), qint64(m_linkType));
}

// --- Image -----------------------------------------------------------------------

std::shared_ptr<ZQAttachedImageObject> ZQAttachedImageObject::createEmpty()
{
    return ZSTreeArena::make<ZQAttachedImageObject>(Made());
}

// The starting point for a new image: 100 percent with the associated flag set, over the bare
// fields of createEmpty().
std::shared_ptr<ZQAttachedImageObject> ZQAttachedImageObject::create()
{
    auto image = createEmpty();
    image->m_resizePercentage = 100;
    image->m_resizeAssociated = true;
    return image;
}

// Writes the payload's fields without its two pictures. The storage's uuid comes from the caller
// and is put in so that loadFromJSONDictionary() can give it to the storage it makes.
plat::ValueMap ZQAttachedImageObject::asJSONDictionary(const QString& attachedStorageUuid) const
{
    // A null text is written as an empty one, so the difference between the two does not survive
    // the JSON form.
    auto text = [](const QString& s) { return plat::Value(s.isNull() ? QStringLiteral("") : s); };
    plat::ValueMap json;
    json[QStringLiteral("attachedStorageUuid")] = text(attachedStorageUuid);
    json[QStringLiteral("originalSize")] = plat::sizeToString(m_originalSize);
    json[QStringLiteral("resize")] = plat::sizeToString(m_resize);
    for (const TextField& field : ImageTexts)
        json[QLatin1String(field.key)] = text((this->*field.get)());
    json[QStringLiteral("originalUpdatedDate")] = text(plat::DateFormatter(DateFormat).stringFromDate(m_originalUpdatedDate));
    json[QStringLiteral("resizeAssociated")] = m_resizeAssociated;
    json[QStringLiteral("resizePercentage")] = qint64(m_resizePercentage);
    return json;
}

std::shared_ptr<ZQAttachedStorage> ZQAttachedImageObject::loadFromJSONDictionary(const plat::ValueMap& dictionary)
{
    // A missing key gives a null value, so each field below is set whether or not the dictionary
    // has it. The 100 percent and the flag preset by create() therefore do not stand in for
    // missing keys.
    auto value = [&](const char* key) {
        const auto it = dictionary.find(QLatin1String(key));
        return it == dictionary.end() ? plat::Value() : it->second;
    };
    auto image = create();
    image->setOriginalSize(plat::sizeFromString(value("originalSize").toString()));
    image->setResize(plat::sizeFromString(value("resize").toString()));
    for (const TextField& field : ImageTexts)
        (image.get()->*field.set)(value(field.key).toString());
    image->setResizeAssociated(value("resizeAssociated").toBool());
    // Negative numbers become 0 before the cast; without that, -5 would turn into
    // 18446744073709551611.
    image->setResizePercentage(quint64(std::max<qint64>(value("resizePercentage").toInteger(), 0)));
    // A dictionary without a date gets the present moment.
    const plat::Value date = value("originalUpdatedDate");
    image->setOriginalUpdatedDate(date.isNull() ? QDateTime::currentDateTime()
                                                : plat::DateFormatter(DateFormat).dateFromString(date.toString()));

    // The payload is returned inside a storage marked as an image's, under the uuid from the
    // dictionary. The pictures are not set here.
    auto storage = ZQAttachedStorage::create();
    storage->setUuid(value("attachedStorageUuid").toString());
    storage->setOwner(ZQAttr::MacroImage);
    storage->setAttachedObject(image);
    return storage;
}

std::shared_ptr<plat::Object> ZQAttachedImageObject::copy() const
{
    // The assignment has to come first: it copies the picture pointers too, and the two lines
    // after it replace them with copies. In the other order both payloads would end up sharing the
    // same pictures.
    auto copy = create();
    *copy = *this;
    copy->m_originalImage = copyWithMetadata(m_originalImage);
    copy->m_image = copyWithMetadata(m_image);
    return copy;
}

void ZQAttachedImageObject::encodeWithCoder(plat::KeyedArchiver& coder) const
{
    coder.encodeObject(QStringLiteral("originalImage"), m_originalImage);
    coder.encodeString(QStringLiteral("originalSize"), plat::sizeToString(m_originalSize));
    coder.encodeString(QStringLiteral("originalFileName"), m_originalFileName);
    coder.encodeObject(QStringLiteral("image"), m_image);
    coder.encodeString(QStringLiteral("imageLabel"), m_imageLabel);
    coder.encodeString(QStringLiteral("imageTitle"), m_imageTitle);
    coder.encodeString(QStringLiteral("imageFileName"), m_imageFileName);
    coder.encodeString(QStringLiteral("resize"), plat::sizeToString(m_resize));
    coder.encodeString(QStringLiteral("url"), m_url);
    coder.encodeString(QStringLiteral("dropboxHash"), m_dropboxHash);
    coder.encodeString(QStringLiteral("dropboxRev"), m_dropboxRev);
    coder.encodeString(QStringLiteral("originalImageHash"), m_originalImageHash);
    coder.encodeString(QStringLiteral("imageHash"), m_imageHash);
    coder.encodeString(QStringLiteral("waitingDownloadingFileHash"), m_waitingDownloadingFileHash);
    // Milliseconds become seconds with a fraction, 1700000000250 giving 1700000000.25. For an
    // invalid date the key is left out, which the decoder tests with containsValue().
    if (m_originalUpdatedDate.isValid())
        coder.encodeDouble(QStringLiteral("originalUpdatedDate"), double(m_originalUpdatedDate.toMSecsSinceEpoch()) / 1000.0);
    coder.encodeBool(QStringLiteral("resizeAssociated"), m_resizeAssociated);
    coder.encodeInteger(QStringLiteral("resizePercentage"), qint64(m_resizePercentage));
}
