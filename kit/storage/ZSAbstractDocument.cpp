/*
 * Turns a page in memory into a package of files and back. The package holds the page's markup, a
 * JSON description with the image records, the image files and, for a rich page, an archive of the
 * styled text with its other records. Writing works on copies of the text and the render context;
 * reading decodes the images first, then fills either the markup or the rich text storage. Storage
 * type 2 selects the rich path in both directions, and the markup written beside the archive is
 * what a rich page is opened from when its archive cannot be read.
 */
#include "kit/storage/ZSAbstractDocument.h"

#include "kit/model/ZQEditorTypes.h"

#include "kit/model/ZSTextAttachment.h"
#include "kit/foundation/ZQError.h"
#include "kit/foundation/ZQShared.h"
#include "kit/model/ZSSettings.h"
#include "kit/model/ZSTextTheme.h"
#include "kit/render/ZSTextThemeApply.h"
#include "kit/model/ZSUtils.h"
#include "kit/model/ZQAttributeNames.h"
#include "kit/render/ZQMarkupHelper.h"
#include "kit/render/ZQRender.h"
#include "kit/model/ZQRenderContext.h"
#include "kit/foundation/ImageExs.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/text/AttributedText.h"
#include "platform/text/Attributes.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// These member names and keys are the stored format. Writing and reading share them, so a changed
// value would leave pages already saved without the part it names.
const QString MainMarkup = QStringLiteral("main.md");
const QString MainJson = QStringLiteral("main.json");
const QString RichMemberName = QStringLiteral("rich.qrvpage");
const QString KeyVersion = QStringLiteral("zqAttachedStorageVersion");
const QString KeyType = QStringLiteral("zqMainStorageType");
const QString KeySel = QStringLiteral("zqMainStorageSel");
const QString KeyThemeName = QStringLiteral("zqStorageThemeName");
const QString KeyThemeVersion = QStringLiteral("zqStorageThemeVersion");
const QString KeyImages = QStringLiteral("zqMainStorageImages");
const QString KeyRichText = QStringLiteral("zqMainStorage");
const QString KeyRichStorages = QStringLiteral("zqAttachedStorage");
const QString OwnerImage = QStringLiteral("ZQMacroImage");

// Attachments are archived empty; their images come back from the image files.
[[maybe_unused]] const bool registered = [] {
    // Runs during static initialisation, so the class is known before a page is unarchived. The
    // coder is ignored and an empty attachment returned; reloadImageAttachments fills it
    // afterwards.
    plat::KeyedUnarchiver::registerClass(QStringLiteral("ZSTextAttachment"), [](plat::KeyedUnarchiver&) -> plat::ObjectPtr {
        return ZSTextAttachment::initWithFileWrapper(nullptr);
    });
    return true;
}();

// Types other than 1 and 2, the unset -1 included, are written as "Markdown", so a caller that
// wants the default type must replace -1 first.
QString storageTypeName(qint64 type)
{
    switch (type) {
    case 1:
        return QStringLiteral("QuorvelMarkup");
    case 2:
        return QStringLiteral("zqRich");
    default:
        return QStringLiteral("Markdown");
    }
}

// The reverse of storageTypeName, except that a missing or unknown name gives -1. Such a page is
// read as markup, and the next save takes its type from the settings.
qint64 storageTypeFromName(const QString& name)
{
    if (name == QLatin1String("zqRich"))
        return 2;
    if (name == QLatin1String("QuorvelMarkup"))
        return 1;
    if (name == QLatin1String("Markdown"))
        return 0;
    return -1;
}

// Text that does not parse, or whose top level is not a map, gives an empty map, so readers fall
// back to their defaults instead of failing.
plat::ValueMap parseDescription(const QByteArray& json)
{
    const std::optional<plat::Value> parsed = plat::parseJson(json);
    return parsed && parsed->isMap() ? parsed->toMap() : plat::ValueMap();
}

plat::Value valueOf(const plat::ValueMap& map, const QString& key)
{
    const auto it = map.find(key);
    return it == map.end() ? plat::Value() : it->second;
}

// Builds the image records without their pictures, which readFromFileWrapper loads from the files.
// A missing list gives no records, and an entry that is not a map or yields no record is passed
// over.
std::vector<ZQAttachedStoragePtr> imageRecordsOf(const plat::ValueMap& description)
{
    std::vector<ZQAttachedStoragePtr> records;
    const plat::Value images = valueOf(description, KeyImages);
    if (!images.isList())
        return records;
    records.reserve(images.toList().size() + 5);
    for (const plat::Value& entry : images.toList()) {
        if (!entry.isMap())
            continue;
        if (ZQAttachedStoragePtr record = ZQAttachedImageObject::loadFromJSONDictionary(entry.toMap()))
            records.push_back(std::move(record));
    }
    return records;
}

std::vector<ZQAttachedStoragePtr> sortedByUuid(std::vector<ZQAttachedStoragePtr> records)
{
    // The same page always writes the same bytes.
    std::sort(records.begin(), records.end(), [](const ZQAttachedStoragePtr& a, const ZQAttachedStoragePtr& b) {
        return a->uuid() < b->uuid();
    });
    return records;
}

// A file wrapper of the image's stored bytes, as the attachment of rich text carries it.
plat::FileWrapperPtr attachmentFileFor(const QString& fileName, const plat::Image& image)
{
    auto wrapper = plat::FileWrapper::initRegularFileWithContents(ZSAbstractDocument::storedImageBytes(image));
    wrapper->setFilename(fileName);
    wrapper->setPreferredFilename(fileName);
    return wrapper;
}

} // namespace

ZSAbstractDocument::ZSAbstractDocument() = default;

// The document belongs to a shared_ptr from the start because weak_from_this is used later.
// Without such an owner it gives an empty pointer, and the callback of the code-block colouring
// would do nothing.
std::shared_ptr<ZSAbstractDocument> ZSAbstractDocument::create()
{
    auto document = std::shared_ptr<ZSAbstractDocument>(new ZSAbstractDocument);
    document->configureDoc();
    return document;
}

// Sets up an empty page. The type -1 means that none has been read yet, and the render gets the
// same context the document keeps, so both see the same records.
void ZSAbstractDocument::configureDoc()
{
    settings = ZSSettings::sharedSettings();
    textTheme = ZSTextTheme::sharedTheme();
    markupHelper = std::make_shared<ZQMarkupHelper>();
    m_markupRender = std::make_shared<ZQRender>();
    m_richTextStorage = std::make_shared<plat::TextStorage>();
    m_markupTextStorage = std::make_shared<plat::TextStorage>();
    m_selectionRange = plat::Range(0, 0);
    m_storageType = -1;
    m_renderContext = std::make_shared<ZQRenderContext>();
    m_markupRender->setRenderContext(m_renderContext);
}

// Gives both variants of an image their own file name. For uuid "A1" and "images/a.png" the
// original is "img_A1images_a.png" and the other variant "img_A1m_images_a.png". Reading builds
// the name the same way, so the two sides must stay in step. An empty result means the name cannot
// be used as a member, and callers must check for it.
QString ZSAbstractDocument::imageMemberName(const QString& uuid, const QString& originalFileName, bool original)
{
    QString name = QStringLiteral("img_") + uuid + (original ? QString() : QStringLiteral("m_")) + originalFileName;
    // A path in the image's name ("images/a.png") stays inside the package as one file name.
    for (QChar& c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() == 0)
            c = QLatin1Char('_');
    }
    return plat::DirectoryWrapper::isSafeMemberName(name) ? name : QString();
}

QByteArray ZSAbstractDocument::storedImageBytes(const plat::Image& image)
{
    // Bytes the image came with are preferred to a new encoding, so an untouched picture is not
    // encoded again with each save.
    if (!image.sourceData().isEmpty())
        return image.sourceData();
    return Exs::contentOfData(image);
}

void ZSAbstractDocument::saveImageToFileWrapper(const ZQAttachedImageObject& image, const QString& uuid,
                                                plat::DirectoryWrapper& fileWrapper, bool isOriginal) const
{
    // A record may hold just one of the two variants; the one that is absent writes no file.
    const plat::ImagePtr picture = isOriginal ? image.originalImage() : image.image();
    if (!picture)
        return;
    const QString name = imageMemberName(uuid, image.originalFileName(), isOriginal);
    if (name.isEmpty()) {
        qWarning().noquote() << QStringLiteral("Unexpected image file name, not written: %1").arg(image.originalFileName());
        return;
    }
    const QByteArray bytes = encodedImageBytes(*picture);
    if (!bytes.isEmpty())
        fileWrapper.addRegularFile(name, bytes);
}

QByteArray ZSAbstractDocument::encodedImageBytes(const plat::Image& image) const
{
    if (!image.sourceData().isEmpty())
        return image.sourceData();
    // An image drawn here (a resized copy) is encoded once, not on every save:
    // copies of it share its pixels and so its cache key.
    const ZSImageMetadataPtr meta = Exs::metadata(image);
    // The uti is part of the key, so the same pixels under another uti get an encoding of their
    // own.
    const QString key = QStringLiteral("%1/%2").arg(image.qimage().cacheKey()).arg(meta ? meta->uti() : QString());
    // Held through the encoding as well, so two threads cannot encode the same image at the same
    // time.
    std::lock_guard lock(m_encodedMutex);
    // Marked on a hit as well as on a miss: fileWrapper drops the encodings that were not marked
    // during the save.
    m_encodedUsed.insert(key);
    if (const auto it = m_encodedImages.constFind(key); it != m_encodedImages.cend())
        return *it;
    const QByteArray bytes = Exs::contentOfData(image);
    m_encodedImages.insert(key, bytes);
    return bytes;
}

// Puts an empty attachment in place of each one, which keeps picture data out of the archive. The
// link attribute on the same run stays, and it is what leads back to the image record on reading.
void ZSAbstractDocument::cleanAttachment(plat::MutableAttributedString& content)
{
    content.enumerateAttribute(plat::AttachmentAttribute, plat::Range(0, content.length()), plat::EnumerationReverse,
                               [&](const plat::Value& value, plat::Range range, bool*) {
                                   if (value.isNull())
                                       return;
                                   content.addAttribute(plat::AttachmentAttribute,
                                                        plat::Value(ZSTextAttachment::initWithFileWrapper(nullptr)),
                                                        range);
                               });
}

// Gives the empty attachments of an unarchived text their pictures again. The run's link names the
// record: "#IMG7f3a" leads to the record with uuid "7f3a". A run without such a link, without a
// matching record or without a decoded picture keeps its empty attachment. The records must have
// their images loaded before this is called.
void ZSAbstractDocument::reloadImageAttachments(plat::MutableAttributedString& content,
                                                const std::vector<ZQAttachedStoragePtr>& attachedStorages)
{
    content.enumerateAttribute(plat::AttachmentAttribute, plat::Range(0, content.length()), 0,
                               [&](const plat::Value& value, plat::Range range, bool*) {
                                   const auto attachment = value.toObject<ZSTextAttachment>();
                                   if (!attachment)
                                       return;
                                   // The link may be held as a string or as an object; for an
                                   // object its description serves as the address.
                                   const plat::Value link = content.attributeAtIndex(plat::LinkAttribute, range.location);
                                   const QString address = link.isString() ? link.toString()
                                       : link.toObject() ? link.toObject()->description() : QString();
                                   if (!address.startsWith(QLatin1String("#IMG")))
                                       return;
                                   const QString uuid = address.mid(4);
                                   const auto record = std::find_if(attachedStorages.begin(), attachedStorages.end(),
                                       [&](const ZQAttachedStoragePtr& s) { return s->uuid() == uuid; });
                                   if (record == attachedStorages.end() || !(*record)->attachedObject())
                                       return;
                                   const ZQAttachedImageObjectPtr object = (*record)->attachedObject();
                                   // The original stands in when the other variant is missing or
                                   // could not be decoded.
                                   const plat::ImagePtr image = object->image() ? object->image() : object->originalImage();
                                   if (!image)
                                       return;
                                   // The attachment object itself is filled, not the attribute, so
                                   // the runs being enumerated do not change.
                                   attachment->setFileWrapper(attachmentFileFor(object->originalFileName(), *image));
                                   attachment->setAttachmentCell(ZSTextAttachmentCell::initImageCell(image));
                               });
}

// Builds the whole package, or returns null with an error when the archive or the JSON cannot be
// made. For a rich page the order matters: the records are collected, the attachments emptied, the
// text archived, and only then is it rendered to markup, which changes it.
plat::DirectoryWrapperPtr ZSAbstractDocument::fileWrapper(std::optional<ZQErrorValue>* error)
{
    const bool rich = m_storageType == 2;
    // A copy, because emptying the attachments and rendering the markup would otherwise alter the
    // text standing in the editor.
    plat::MutableAttributedString text(rich ? static_cast<const plat::AttributedString&>(*m_richTextStorage)
                                            : static_cast<const plat::AttributedString&>(*m_markupTextStorage));
    const auto context = std::static_pointer_cast<ZQRenderContext>(m_renderContext->copy());
    m_markupRender->setRenderContext(context);

    // Only the records the context returns for this text are saved, not everything the context
    // holds.
    const ZQRenderContext::StorageTable referred =
        context->getAttachedStoragesForContent(&text, plat::Range(0, text.length()), rich ? ZQEditorType::Rich : ZQEditorType::Markup);
    // Images go into the JSON description and files of their own, for both kinds of page. The
    // other records go into the rich archive.
    std::vector<ZQAttachedStoragePtr> images;
    std::vector<ZQAttachedStoragePtr> others;
    for (const ZQAttachedStoragePtr& storage : referred)
        (storage->owner() == OwnerImage ? images : others).push_back(storage);
    images = sortedByUuid(std::move(images));
    others = sortedByUuid(std::move(others));

    auto package = plat::DirectoryWrapper::create();
    QByteArray markup;
    QByteArray archive;
    if (!rich) {
        markup = text.string().toUtf8();
    } else {
        cleanAttachment(text);
        plat::ValueList records;
        for (const ZQAttachedStoragePtr& storage : others)
            records.emplace_back(storage);
        plat::ValueMap root{{KeyRichText, plat::Value(plat::AttributedText::create(text))},
                            {KeyRichStorages, plat::Value(std::move(records))}};
        QString archiveError;
        archive = plat::KeyedArchiver::archivedData(plat::Value(std::move(root)), &archiveError);
        // The archive holds its own copy: the text itself is rendered (and changed) here.
        markup = m_markupRender->renderRichToMarkupText(&text).toUtf8();
        // An empty archive counts as failure. The error is shown to the user as well as handed to
        // the caller, and no partial package is returned.
        if (archive.isEmpty()) {
            ZQError::presentException(std::runtime_error(archiveError.toStdString()));
            if (error)
                *error = ZQErrorValue(ZQErrorValue::cocoaErrorDomain(), 512,
                                      {{ZQErrorValue::localizedDescriptionKey(), archiveError}});
            return nullptr;
        }
    }
    package->addRegularFile(MainMarkup, markup);
    if (rich)
        package->addRegularFile(RichMemberName, archive);

    // A type below 0 is replaced here by the markup type of the settings, so a page that was never
    // read is saved with the user's current choice. A known type is kept whatever the settings
    // say.
    plat::ValueMap description{
        {KeyVersion, plat::Value(AttachedStorageVersion)},
        {KeyType, plat::Value(storageTypeName(m_storageType >= 0 ? m_storageType : qint64(settings->markupType())))},
        {KeySel, plat::Value(plat::toString(m_selectionRange))},
        {KeyThemeName, plat::Value(textTheme->themeID())},
        {KeyThemeVersion, plat::Value(textTheme->themeVersion())},
    };
    if (!images.empty()) {
        plat::ValueList entries;
        for (const ZQAttachedStoragePtr& storage : images) {
            const ZQAttachedImageObjectPtr object = storage->attachedObject();
            // A record without its image object has nothing to describe, so it gets neither files
            // nor an entry.
            if (!object)
                continue;
            saveImageToFileWrapper(*object, storage->uuid(), *package, false);
            saveImageToFileWrapper(*object, storage->uuid(), *package, true);
            // Files we could not decode are kept as they were while their record lives.
            for (const bool original : {false, true}) {
                // The old bytes go back only if this variant still has no picture and no file was
                // written under the name. A picture set since the page was read therefore wins
                // over the bytes that could not be decoded.
                const QString name = imageMemberName(storage->uuid(), object->originalFileName(), original);
                if (!name.isEmpty() && !package->hasMember(name) && m_undecodedImageFiles.contains(name)
                    && !(original ? object->originalImage() : object->image()))
                    package->addRegularFile(name, m_undecodedImageFiles.value(name));
            }
            entries.emplace_back(object->asJSONDictionary(storage->uuid()));
        }
        description[KeyImages] = plat::Value(std::move(entries));
    }
    {
        // Encodings of images the page no longer shows are dropped.
        std::lock_guard lock(m_encodedMutex);
        // Must come after the images are saved, since saving them marks the encodings in use.
        // Erase returns the following entry, so the loop does not step past one after a removal.
        for (auto it = m_encodedImages.begin(); it != m_encodedImages.end();)
            it = m_encodedUsed.contains(it.key()) ? std::next(it) : m_encodedImages.erase(it);
        // Emptied so that the next save makes its marks afresh; old marks would keep encodings
        // alive for good.
        m_encodedUsed.clear();
    }
    QString jsonError;
    const QByteArray json = plat::jsonData(plat::Value(std::move(description)), &jsonError, QJsonDocument::Compact);
    // Empty output is the sign of failure, as a description that was written holds at least its
    // five fixed keys.
    if (json.isEmpty()) {
        if (error)
            *error = ZQErrorValue(ZQErrorValue::cocoaErrorDomain(), 512,
                                  {{ZQErrorValue::localizedDescriptionKey(), jsonError}});
        return nullptr;
    }
    package->addRegularFile(MainJson, json);
    return package;
}

// Unpacks the rich archive into a text and its records. An archive that is no map or lacks the
// text gives nullopt and a message, which leaves the caller free to open the page from its markup.
// Missing records are no failure; the list is then empty.
std::optional<ZSAbstractDocument::RichMember> ZSAbstractDocument::decodeRichMember(const QByteArray& data,
                                                                                 QString* error)
{
    std::optional<plat::Value> root = plat::KeyedUnarchiver::unarchiveValue(data, error);
    if (!root || !root->isMap()) {
        // The unarchiver's own message says more, so the general one is used only when there is
        // none.
        if (error && error->isEmpty())
            *error = QStringLiteral("The rich member holds no page");
        return std::nullopt;
    }
    auto text = valueOf(root->toMap(), KeyRichText).toObject<plat::AttributedText>();
    if (!text) {
        if (error)
            *error = QStringLiteral("The rich member holds no text");
        return std::nullopt;
    }
    // Taken out before the root is released below, because the map that holds the records goes
    // with it.
    const plat::Value records = valueOf(root->toMap(), KeyRichStorages);
    // With the root gone the text is ours alone: its runs are moved, not copied.
    root.reset();
    RichMember member{plat::MutableAttributedString(plat::AttributedText::take(std::move(text))), {}};
    if (records.isList()) {
        for (const plat::Value& item : records.toList()) {
            // Items of another class come back null from the cast and are left out.
            if (auto storage = item.toObject<ZQAttachedStorage>())
                member.storages.push_back(std::move(storage));
        }
    }
    return member;
}

// Opens a page from its markup. The new context has to reach the render before styling starts, so
// that the styling finds the image records. The styled text is then put into the storage in one
// step, and the code blocks are coloured there afterwards.
void ZSAbstractDocument::takeMarkup(const QString& markup, const std::vector<ZQAttachedStoragePtr>& images)
{
    m_renderContext = ZQRenderContext::initWithAttachedStorage(images);
    m_markupRender->setRenderContext(m_renderContext);
    plat::MutableAttributedString styled{plat::AttributedString(markup)};
    m_markupRender->highlightMarkdown(styled);
    m_markupTextStorage->setAttributedString(std::move(styled));
    // A weak pointer, so that colouring still under way does not keep a closed document alive; the
    // callback then does nothing.
    const std::weak_ptr<plat::Object> weak = weak_from_this();
    m_markupRender->highlighCodeBlock(m_markupTextStorage, ZQEditorType::Markup,
                                      [weak](const std::optional<ZQErrorValue>&, const std::optional<QStringList>& ranges) {
                                          // Only colours that came in change the text.
                                          if (const auto self = std::static_pointer_cast<ZSAbstractDocument>(weak.lock());
                                              self && ranges)
                                              self->updateChangeCount(ChangeType::Done);
                                      });
}

// Reads a package in stages: description, checks, image files, then the markup or the rich text. A
// missing or damaged description is not fatal, because the page can still open as plain markup. An
// unreadable rich archive is not fatal either, and its text is then rebuilt from the markup.
bool ZSAbstractDocument::readFromFileWrapper(const plat::DirectoryWrapper& package, std::optional<ZQErrorValue>* error)
{
    // Returns false itself, so a caller can report and leave in one statement.
    const auto fail = [&](const QString& message) {
        if (error)
            *error = ZQErrorValue(ZQErrorValue::cocoaErrorDomain(), 259, {{ZQErrorValue::localizedDescriptionKey(), message}});
        return false;
    };
    const plat::FileWrapperPtr jsonMember = package.member(MainJson);
    const plat::FileWrapperPtr markupMember = package.member(MainMarkup);
    const plat::FileWrapperPtr richMember = package.member(RichMemberName);
    const plat::ValueMap description = jsonMember ? parseDescription(jsonMember->regularFileContents()) : plat::ValueMap();
    if (jsonMember && description.empty())
        qWarning().noquote() << QStringLiteral("Unexpected page description, read as empty");

    qint64 storageType = storageTypeFromName(valueOf(description, KeyType).toString());
    // A rich page can open from either of its members, while a markup page needs "main.md". Both
    // refusals come before a field of the document is assigned, so a failed read leaves the open
    // page as it was.
    if (storageType == 2 && !richMember && !markupMember)
        return fail(QStringLiteral("The page has neither its rich text nor its markup"));
    if (storageType != 2 && !markupMember)
        return fail(QStringLiteral("The page has no \"main.md\""));

    std::vector<ZQAttachedStoragePtr> records = imageRecordsOf(description);
    QHash<QString, QByteArray> undecoded;
    for (const ZQAttachedStoragePtr& record : records) {
        const ZQAttachedImageObjectPtr object = record->attachedObject();
        if (!object)
            continue;
        // Each variant is looked up by the name it was saved under. An absent file simply leaves
        // that variant empty.
        for (const bool original : {true, false}) {
            const QString name = imageMemberName(record->uuid(), object->originalFileName(), original);
            const plat::FileWrapperPtr file = name.isEmpty() ? nullptr : package.member(name);
            if (!file)
                continue;
            plat::ImagePtr image = Exs::loadImageFromData(file->regularFileContents());
            if (!image) {
                // Kept under the member name, so that fileWrapper can write the same bytes back
                // and a save does not lose the picture.
                undecoded.insert(name, file->regularFileContents());
                continue;
            }
            original ? object->setOriginalImage(std::move(image)) : object->setImage(std::move(image));
        }
    }

    m_themeId = valueOf(description, KeyThemeName).toString();
    // Narrowed to float, so the version compares at that precision. A stored 1.1 becomes about
    // 1.10000002, which differs from 1.1 by less than the tolerance used below, and the theme
    // counts as unchanged.
    m_themeVersion = double(float(valueOf(description, KeyThemeVersion).toDouble()));
    const plat::Value sel = valueOf(description, KeySel);
    // Without a stored selection the caret goes to the start of the text.
    m_selectionRange = sel.isString() ? plat::rangeFromString(sel.toString()) : plat::Range(0, 0);
    m_undecodedImageFiles = undecoded;
    m_richContentUnreadable = false;
    const QString markup = markupMember ? QString::fromUtf8(markupMember->regularFileContents()) : QString();

    // This includes -1, which stays in the field until a save replaces it.
    if (storageType != 2) {
        m_storageType = storageType;
        takeMarkup(markup, records);
        return true;
    }

    QString richError;
    std::optional<RichMember> rich = richMember ? decodeRichMember(richMember->regularFileContents(), &richError)
                                                : std::nullopt;
    // A missing member is not passed to the decoder, so its reason has to be set here for the
    // message below.
    if (!richMember)
        richError = QStringLiteral("\"rich.qrvpage\" is missing");
    if (!rich) {
        // The markup still holds the page: open it rather than nothing.
        m_richContentUnreadable = true;
        ZQError::presentError(ZQErrorValue(ZQErrorValue::cocoaErrorDomain(), 259,
            {{ZQErrorValue::localizedDescriptionKey(),
              QStringLiteral("The rich text of this page could not be read (%1); it was opened from its markup.").arg(richError)}}));
        // The page stays rich although it came from its markup, so the next save writes a new
        // archive from the text built here. The read reports success; the user learns of the
        // fallback from the error shown above.
        m_storageType = 2;
        // The context with the image records must be in the render before the markup is rendered,
        // as the rendering works through that context.
        m_renderContext = ZQRenderContext::initWithAttachedStorage(records);
        m_markupRender->setRenderContext(m_renderContext);
        m_richTextStorage->setAttributedString(m_markupRender->renderMarkupToRich(plat::AttributedString(markup)));
        return true;
    }

    plat::MutableAttributedString text = std::move(rich->text);
    bool themeApplied = false;
    // The theme is applied only when its id or version differs from the one saved with the page,
    // which spares an unchanged page the recolouring. This and the font changes work on the local
    // text, so the storage receives it once, finished.
    if (!(textTheme->themeID() == m_themeId && std::fabs(textTheme->themeVersion() - m_themeVersion) < 1.1920928955078125e-7)) {
        ZSTextThemeApply::applyThemeForRichContent(text, *textTheme);
        themeApplied = true;
    }
    // Fonts are compared with the settings separately from the theme, since the user can change
    // either alone. A null font leaves the text as it is.
    if (const plat::FontPtr font = settings->defaultFont(ZQEditorType::Rich); font && !markupHelper->isUsingFont(*font, text))
        markupHelper->applyFontToContent(text, ZQEditorType::Rich);
    if (const plat::FontPtr font = settings->defaultCodeBlockFont(ZQEditorType::Rich); font && !markupHelper->isCodeBlockUsingFont(*font, text))
        markupHelper->applyFontToCodeBlock(text, ZQEditorType::Rich);
    // At this point the list holds only the image records, which are all this search needs. The
    // archive's records join it afterwards, so the context receives both kinds.
    reloadImageAttachments(text, records);
    for (ZQAttachedStoragePtr& storage : rich->storages)
        records.push_back(std::move(storage));

    m_storageType = 2;
    m_renderContext = ZQRenderContext::initWithAttachedStorage(records);
    m_markupRender->setRenderContext(m_renderContext);
    m_richTextStorage->setAttributedString(std::move(text));
    // Applying the theme leaves the bodies of code blocks in their old colours, so the highlighter
    // has to run again. The document is marked as changed even when no ranges come back, because
    // the theme has already altered the text.
    if (themeApplied) {
        const std::weak_ptr<plat::Object> weak = weak_from_this();
        m_markupRender->highlighCodeBlock(m_richTextStorage, ZQEditorType::Rich,
                                          [weak](const std::optional<ZQErrorValue>&, const std::optional<QStringList>&) {
                                              if (const auto self = std::static_pointer_cast<ZSAbstractDocument>(weak.lock()))
                                                  self->updateChangeCount(ChangeType::Done);
                                          });
    }
    return true;
}

// Passes on to the other overload and reduces its error to a message. The requested type is
// ignored, since the page's own storage type decides what is written.
std::shared_ptr<plat::DirectoryWrapper> ZSAbstractDocument::fileWrapperOfType(const QString&, QString* error)
{
    std::optional<ZQErrorValue> failure;
    plat::DirectoryWrapperPtr package = fileWrapper(&failure);
    if (!package && error)
        *error = failure ? failure->localizedDescription() : QStringLiteral("The page could not be written");
    return package;
}

// The same bridge for reading; the type name is ignored here too, and the package's description
// decides how it is read.
bool ZSAbstractDocument::readFromFileWrapper(const plat::DirectoryWrapper& package, const QString&, QString* error)
{
    std::optional<ZQErrorValue> failure;
    const bool ok = readFromFileWrapper(package, &failure);
    if (!ok && error)
        *error = failure ? failure->localizedDescription() : QStringLiteral("The page could not be read");
    return ok;
}

void ZSAbstractDocument::mergeICloudMarkdown(const QString&, const QString&, bool) {}

// Tells whether the page lies directly in a space's folder. For "/x/Notes/a.mkqrv" the space name
// is "Notes", and the answer is true only if the folder of that space is "/x/Notes". A folder that
// merely has the same name elsewhere does not pass, because the directories are compared and not
// just their names.
bool ZSAbstractDocument::isLibraryDocument() const
{
    const QString path = plat::normalizedItemPath(fileURL());
    if (!path.endsWith(QLatin1String("mkqrv")))
        return false;
    const QFileInfo info(path);
    const QString parent = info.absolutePath();
    const QString spaceName = QFileInfo(parent).fileName();
    return ZQShared::isSameDirectory(ZSUtils::spaceUrl(spaceName).toLocalFile(), parent);
}
