#include "kit/model/ZQAttachedStorage.h"
#include "kit/foundation/ZSTreeArena.h"

#include "platform/foundation/KeyedArchive.h"

#include <cstdint>
#include <iterator>

namespace {

[[maybe_unused]] const bool registered = [] {
    plat::KeyedUnarchiver::registerClass(QStringLiteral("ZQAttachedStorage"), [](plat::KeyedUnarchiver& c) -> plat::ObjectPtr {
        auto storage = ZQAttachedStorage::create();
        storage->setUuid(c.decodeString(QStringLiteral("uuid")));
        storage->setOwner(c.decodeString(QStringLiteral("owner")));
        storage->setAttachedText(plat::objectCast<ZQAttachedTextObject>(c.decodeObject(QStringLiteral("textStorage"))));
        storage->setAttachedObject(plat::objectCast<ZQAttachedImageObject>(c.decodeObject(QStringLiteral("objectStorage"))));
        storage->setAttachedLink(plat::objectCast<ZQAttachedLinkObject>(c.decodeObject(QStringLiteral("attachedLink"))));
        return storage;
    });
    return true;
}();

template <typename T>
std::shared_ptr<T> copyOf(const std::shared_ptr<T>& payload)
{
    return payload ? plat::objectCast<T>(payload->copy()) : nullptr;
}

} // namespace

std::shared_ptr<ZQAttachedStorage> ZQAttachedStorage::create()
{
    return std::make_shared<ZQAttachedStorage>(Made());
}

std::shared_ptr<ZQAttachedStorage> ZQAttachedStorage::create(const QString& uuid, const QString& owner,
                                                             ZQAttachedTextObjectPtr text,
                                                             ZQAttachedLinkObjectPtr link,
                                                             ZQAttachedImageObjectPtr image)
{
    // Not yet shared: no lock to take. A conversion makes one per link and
    // footnote use: inside one it comes from the conversion's arena.
    auto storage = ZSTreeArena::make<ZQAttachedStorage>(Made());
    storage->m_uuid = uuid;
    storage->m_owner = owner;
    storage->m_attachedText = std::move(text);
    storage->m_attachedLink = std::move(link);
    storage->m_attachedObject = std::move(image);
    return storage;
}

std::mutex& ZQAttachedStorage::lock() const
{
    static std::mutex locks[64];
    // Records lie at least 16 bytes apart; the bits above pick a lock.
    return locks[(reinterpret_cast<std::uintptr_t>(this) >> 4) % std::size(locks)];
}

ZQAttachedStorage::Fields ZQAttachedStorage::fields() const
{
    std::lock_guard held(lock());
    return {m_uuid, m_owner, m_attachedText, m_attachedLink, m_attachedObject};
}

void ZQAttachedStorage::copyInto(ZQAttachedStorage& copy) const
{
    // The payloads are copied outside the lock: copying one takes no other.
    Fields held = fields();
    copy.m_uuid = std::move(held.uuid);
    copy.m_owner = std::move(held.owner);
    copy.m_attachedText = copyOf(held.text);
    copy.m_attachedLink = copyOf(held.link);
    copy.m_attachedObject = copyOf(held.image);
}

std::shared_ptr<plat::Object> ZQAttachedStorage::copy() const
{
    auto record = create();
    copyInto(*record);
    return record;
}

void ZQAttachedStorage::encodeWithCoder(plat::KeyedArchiver& coder) const
{
    // Read under the lock, coded outside it: coding a payload may code
    // other records.
    const Fields held = fields();
    coder.encodeString(QStringLiteral("uuid"), held.uuid);
    coder.encodeString(QStringLiteral("owner"), held.owner);
    coder.encodeObject(QStringLiteral("textStorage"), held.text);
    coder.encodeObject(QStringLiteral("objectStorage"), held.image);
    coder.encodeObject(QStringLiteral("attachedLink"), held.link);
}
