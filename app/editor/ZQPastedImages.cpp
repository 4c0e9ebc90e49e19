/*
 * Turns picture data or image files into new image storages and writes the markup that refers to
 * them. imagesFrom() accepts raw PNG or JPEG bytes or a list of URLs, and both ways end in
 * imageStorage(), which decodes the bytes and fills the storage. A picture that fails is skipped
 * without stopping the others, so the result can be shorter than the input or empty.
 */
#include "app/editor/ZQPastedImages.h"

#include "kit/filters/ZQImageFilter.h"
#include "kit/foundation/MD5.h"
#include "kit/model/ZQAttributeNames.h"
#include "kit/model/ZSUtils.h"
#include "platform/graphics/Image.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

namespace {

// A picture file larger than this is no clipboard image anyone means to paste.
constexpr qint64 MaximumImageFileBytes = 100 * 1024 * 1024;

const QStringList& imageFileSuffixes()
{
    static const QStringList suffixes{QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                      QStringLiteral("gif"), QStringLiteral("bmp")};
    return suffixes;
}

bool isImageFile(const QUrl& url)
{
    if (!url.isLocalFile())
        return false;
    const QFileInfo file(url.toLocalFile());
    // Compared in lower case, so "PHOTO.JPG" passes; isFile() turns away a folder named
    // "shots.png" and a file that is gone.
    return imageFileSuffixes().contains(file.suffix().toLower()) && file.isFile();
}

// The name the markup refers to the image by: one token, nothing that leaves
// the page's folder.
QString markupFileName(const QString& name)
{
    // Letters and digits of any script stay and other characters become "-", path separators among
    // them: "my photo (1).png" turns into "my-photo--1-.png".
    QString safe;
    for (const QChar c : name)
        safe += c.isLetterOrNumber() || c == u'.' || c == u'-' || c == u'_' ? c : QChar(u'-');
    while (safe.startsWith(u'.'))
        safe.remove(0, 1);
    return safe;
}

} // namespace

const QString& ZQPastedImages::pngType()
{
    static const QString type = QStringLiteral("image/png");
    return type;
}

const QString& ZQPastedImages::jpegType()
{
    static const QString type = QStringLiteral("image/jpeg");
    return type;
}

const QString& ZQPastedImages::uriListType()
{
    static const QString type = QStringLiteral("text/uri-list");
    return type;
}

bool ZQPastedImages::offersImageFiles(const QMimeData& data)
{
    if (!data.hasFormat(uriListType()))
        return false;
    // Only names are looked at here, not contents, so imagesFrom() may still return nothing for
    // data that passes.
    const QList<QUrl> urls = data.urls();
    return std::any_of(urls.begin(), urls.end(), isImageFile);
}

ZQAttachedStoragePtr ZQPastedImages::imageStorage(const QByteArray& bytes, const QString& fileName)
{
    const plat::ImagePtr picture = plat::Image::fromData(bytes);
    // The header alone can lie: a picture whose body does not decode is refused.
    if (!picture || picture->qimage().isNull())
        return nullptr;
    const QString hash = MD5::MD5(bytes);
    auto image = ZQAttachedImageObject::create();
    image->setWaitingDownloadingFileHash(QString());
    image->setOriginalUpdatedDate(QDateTime::currentDateTime());
    image->setOriginalImageHash(hash);
    image->setOriginalImage(picture);
    image->setOriginalSize(QSizeF(picture->qimage().size()));
    image->setOriginalFileName(fileName);
    QString name = markupFileName(fileName);
    // A name left empty or starting with "-" gives way to one made from the hash: "(1).png" would
    // become "-1-.png" and is replaced, keeping the suffix "png". The original file name stays in
    // the image object.
    if (name.isEmpty() || name.startsWith(u'-'))
        name = QStringLiteral("image-") + hash.left(8) + u'.' + QFileInfo(fileName).suffix();
    image->setImageFileName(name);

    auto storage = ZQAttachedStorage::create();
    storage->setUuid(ZSUtils::uuid());
    storage->setOwner(ZQAttr::MacroImage);
    storage->setAttachedObject(image);
    return storage;
}

std::vector<ZQAttachedStoragePtr> ZQPastedImages::imagesFrom(const QMimeData& data, const QString& type)
{
    std::vector<ZQAttachedStoragePtr> images;
    if (type == pngType() || type == jpegType()) {
        const QByteArray bytes = data.data(type);
        // Bare picture data has no file name, so the hash supplies one; the same bytes get the
        // same name again, but a storage with its own UUID each time.
        const QString name = QStringLiteral("image-") + MD5::MD5(bytes).left(8)
                             + (type == pngType() ? QStringLiteral(".png") : QStringLiteral(".jpg"));
        if (auto image = imageStorage(bytes, name))
            images.push_back(std::move(image));
    } else if (type == uriListType()) {
        for (const QUrl& url : data.urls()) {
            if (!isImageFile(url))
                continue;
            QFile file(url.toLocalFile());
            // The size is checked before the file is read into memory; a file of exactly the
            // maximum still passes.
            if (file.size() > MaximumImageFileBytes || !file.open(QIODevice::ReadOnly))
                continue;
            // QFile::fileName() returns the whole path, so the folder is cut off here.
            if (auto image = imageStorage(file.readAll(), QFileInfo(file.fileName()).fileName()))
                images.push_back(std::move(image));
        }
    }
    return images;
}

QString ZQPastedImages::markupFor(const std::vector<ZQAttachedStoragePtr>& images)
{
    QStringList lines;
    // Each entry must be non-null and hold an image object, as those from imageStorage() do.
    for (const auto& image : images)
        lines << ZQImageFilter::getMarker(*image->attachedObject());
    return lines.join(u'\n');
}
