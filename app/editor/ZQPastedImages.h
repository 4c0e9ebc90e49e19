#pragma once
// Pictures that other programs put on the clipboard or drop on an editor (PNG
// or JPEG data, image files named by a file manager's URL list) as page
// images: one new image storage each, keeping the bytes exactly as they came,
// so the page stores and exports the original file.

#include "kit/model/ZQAttachedStorage.h"

#include <QByteArray>
#include <QString>
#include <vector>

class QMimeData;

class ZQPastedImages {
public:
    ZQPastedImages() = delete;

    static const QString& pngType();
    static const QString& jpegType();
    static const QString& uriListType();

    // The URL list names at least one local file with an image extension.
    static bool offersImageFiles(const QMimeData& data);
    // The images of data's type (one of the three above); what cannot be read
    // as a picture (damaged, not an image, too large, unreadable) is left out.
    static std::vector<ZQAttachedStoragePtr> imagesFrom(const QMimeData& data, const QString& type);
    // A new storage (owner "ZQMacroImage", new UUID) of the picture in bytes,
    // known in the page by fileName; null when bytes are no whole picture.
    static ZQAttachedStoragePtr imageStorage(const QByteArray& bytes, const QString& fileName);
    // The image markup of each, one per line.
    static QString markupFor(const std::vector<ZQAttachedStoragePtr>& images);
};
