#pragma once
// The editors' own clipboard types: a keyed archive of the selected text with
// the attached storages its style objects name. Any program can put bytes
// under these types, so reading is strict: an archive that is damaged, has
// other keys, holds something other than text and storages, or a storage
// without the payload its owner needs, is refused as a whole.

#include "kit/foundation/ZSOrderedHash.h"
#include "kit/model/ZQAttachedStorage.h"
#include "platform/text/AttributedString.h"

#include <QByteArray>
#include <QHash>
#include <QString>

class ZQPasteboardArchive {
public:
    ZQPasteboardArchive() = delete;

    using Storages = ZSOrderedHash<ZQAttachedStoragePtr>;

    // The clipboard (MIME) types of a rich and a markup editor's selection.
    static const QString& richType();
    static const QString& markupType();

    static const QString& mainStorageKey();
    static const QString& attachedStorageKey();

    // Empty (with the reason in error) when something in the text or a storage cannot be archived.
    static QByteArray archive(const plat::AttributedString& text, const Storages& storages, QString* error = nullptr);
    // False with the reason in error, text and storages left untouched, when
    // the data is not a well-formed archive of this kind.
    static bool unarchive(const QByteArray& data, plat::AttributedString& text, Storages& storages,
                          QString* error = nullptr);
};
