/*
 * Packs a text and its attached storages into a keyed archive and reads such an archive back. The
 * root is a dictionary of exactly two entries: the text, and a dictionary of storages by UUID.
 * Reading checks from the outside in, from the archive and its root to the text and each storage,
 * and stops at the first thing wrong. What it finds reaches the caller only after everything has
 * passed.
 */
#include "app/editor/ZQPasteboardArchive.h"

#include "kit/model/ZQAttributeNames.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/text/AttributedText.h"

namespace {

// A storage whose owner's payload is missing would break whatever opens it
// later (the block editor, the export), so it is as bad as a damaged archive.
bool storageIsWhole(const ZQAttachedStorage& storage, const QString& key, QString* why)
{
    // The key and the storage's own UUID name the same thing, so they must agree; an empty UUID is
    // refused even under an empty key.
    if (storage.uuid().isEmpty() || storage.uuid() != key) {
        *why = QStringLiteral("a storage is filed under another UUID than its own");
        return false;
    }
    // Each owner needs its own kind of payload. An owner other than these three counts as not
    // whole, so a new kind of storage has to be added here before it can be read back.
    const QString owner = storage.owner();
    const bool whole = owner == ZQAttr::MacroFootnote ? storage.attachedText() != nullptr
                       : owner == ZQAttr::MacroImage  ? storage.attachedObject() != nullptr
                       : owner == ZQAttr::FilterLink  ? storage.attachedLink() != nullptr
                                                      : false;
    if (!whole)
        *why = QStringLiteral("storage %1 of owner \"%2\" lacks its payload").arg(key, owner);
    return whole;
}

// Returns false in every case, so a caller can report and refuse in one statement; error may be
// null.
bool fail(QString* error, const QString& why)
{
    if (error)
        *error = QStringLiteral("Not a pasteboard archive: ") + why;
    return false;
}

} // namespace

const QString& ZQPasteboardArchive::richType()
{
    static const QString type = QStringLiteral("application/x-quorvelpboard-rich");
    return type;
}

const QString& ZQPasteboardArchive::markupType()
{
    static const QString type = QStringLiteral("application/x-quorvelpboard-markup");
    return type;
}

const QString& ZQPasteboardArchive::mainStorageKey()
{
    static const QString key = QStringLiteral("com.zolfarin.osx.uti.quorvel.pasteboard.mainstorage");
    return key;
}

const QString& ZQPasteboardArchive::attachedStorageKey()
{
    static const QString key = QStringLiteral("com.zolfarin.osx.uti.quorvel.pasteboard.attachedstorage");
    return key;
}

QByteArray ZQPasteboardArchive::archive(const plat::AttributedString& text, const Storages& storages, QString* error)
{
    plat::ValueMap attached;
    for (auto it = storages.begin(); it != storages.end(); ++it) {
        // Null storages are left out, since unarchive() refuses the whole archive over one entry
        // that is no storage.
        if (it.value())
            attached.emplace(it.key(), plat::Value(plat::ObjectPtr(it.value())));
    }
    plat::ValueMap root;
    root.emplace(mainStorageKey(), plat::Value(plat::ObjectPtr(plat::AttributedText::create(text))));
    root.emplace(attachedStorageKey(), plat::Value(std::move(attached)));
    return plat::KeyedArchiver::archivedData(plat::Value(std::move(root)), error);
}

bool ZQPasteboardArchive::unarchive(const QByteArray& data, plat::AttributedString& text, Storages& storages,
                                    QString* error)
{
    QString why;
    const std::optional<plat::Value> root = plat::KeyedUnarchiver::unarchiveValue(data, &why);
    if (!root)
        return fail(error, why);
    if (!root->isMap())
        return fail(error, QStringLiteral("the root is no dictionary"));
    const plat::ValueMap& top = root->toMap();
    const auto main = top.find(mainStorageKey());
    const auto attached = top.find(attachedStorageKey());
    // The size check also refuses an archive that has both keys and a third one besides.
    if (top.size() != 2 || main == top.end() || attached == top.end())
        return fail(error, QStringLiteral("the keys are not the text and the storages"));
    const auto content = main->second.toObject<plat::AttributedText>();
    if (!content)
        return fail(error, QStringLiteral("the text is no attributed string"));
    if (!attached->second.isMap())
        return fail(error, QStringLiteral("the storages are no dictionary"));

    // Collected apart, so that a refusal at a later storage leaves the caller's table as it was.
    Storages found;
    for (const auto& [key, value] : attached->second.toMap()) {
        const auto storage = value.toObject<ZQAttachedStorage>();
        if (!storage)
            return fail(error, QStringLiteral("the storage under %1 is no attached storage").arg(key));
        if (!storageIsWhole(*storage, key, &why))
            return fail(error, why);
        found.insert(key, storage);
    }
    // Nothing can be refused from here on, so both results change together; earlier contents of
    // storages are replaced, not added to.
    text = content->text();
    storages = std::move(found);
    return true;
}
