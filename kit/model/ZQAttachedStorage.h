#pragma once
// The record that ties the UUID carried by a style object in the text to the
// payload the page keeps outside its text. The owner names the payload:
// "ZQMacroImage" an image, "ZQFilterLink" a link, "ZQMacroFootnote" (and any
// other owner) a footnote body. Records are equal only to themselves.

#include "kit/model/ZQAttachedObjects.h"

#include <mutex>

class ZQAttachedStorage : public plat::Object {
protected:
    // Only create() names it: the constructor is public for make_shared (one
    // allocation for a record and its count; a page makes one per link).
    struct Made {
        explicit Made() = default;
    };

public:
    static std::shared_ptr<ZQAttachedStorage> create();
    // A record of uuid and owner with one of the payloads, filled before
    // anyone else sees it.
    static std::shared_ptr<ZQAttachedStorage> create(const QString& uuid, const QString& owner,
                                                     ZQAttachedTextObjectPtr text, ZQAttachedLinkObjectPtr link,
                                                     ZQAttachedImageObjectPtr image);
    explicit ZQAttachedStorage(Made) {}

    QString uuid() const { return get(m_uuid); }
    void setUuid(const QString& uuid) { set(m_uuid, uuid); }
    QString owner() const { return get(m_owner); }
    void setOwner(const QString& owner) { set(m_owner, owner); }
    ZQAttachedTextObjectPtr attachedText() const { return get(m_attachedText); }
    void setAttachedText(ZQAttachedTextObjectPtr text) { set(m_attachedText, std::move(text)); }
    ZQAttachedLinkObjectPtr attachedLink() const { return get(m_attachedLink); }
    void setAttachedLink(ZQAttachedLinkObjectPtr link) { set(m_attachedLink, std::move(link)); }
    ZQAttachedImageObjectPtr attachedObject() const { return get(m_attachedObject); }
    void setAttachedObject(ZQAttachedImageObjectPtr image) { set(m_attachedObject, std::move(image)); }

    QString className() const override { return QStringLiteral("ZQAttachedStorage"); }
    // A record with copies of the strings and of each payload.
    std::shared_ptr<plat::Object> copy() const override;
    bool supportsCoding() const override { return true; }
    // "uuid", "owner", "textStorage", "objectStorage", "attachedLink".
    void encodeWithCoder(plat::KeyedArchiver& coder) const override;

protected:
    // Fills a new record (of the receiver's class) with copies of this one's fields.
    void copyInto(ZQAttachedStorage& copy) const;

private:
    // A page holds a record per link, image and footnote use, and a lock of
    // its own each would be a quarter of a record's memory: records share a
    // few locks, picked by address. No lock is held while another is taken.
    std::mutex& lock() const;
    // Every field as one moment left them: a copy or a coding never mixes
    // fields from before and after a change made meanwhile.
    struct Fields {
        QString uuid;
        QString owner;
        ZQAttachedTextObjectPtr text;
        ZQAttachedLinkObjectPtr link;
        ZQAttachedImageObjectPtr image;
    };
    Fields fields() const;
    template <typename T>
    T get(const T& member) const
    {
        std::lock_guard held(lock());
        return member;
    }
    template <typename T, typename U>
    void set(T& member, U&& value)
    {
        // The value replaced goes after the lock: its payload may be a
        // record's too.
        T replaced = std::forward<U>(value);
        {
            std::lock_guard held(lock());
            std::swap(member, replaced);
        }
    }

    QString m_uuid;
    QString m_owner;
    ZQAttachedTextObjectPtr m_attachedText;
    ZQAttachedLinkObjectPtr m_attachedLink;
    ZQAttachedImageObjectPtr m_attachedObject;
};

using ZQAttachedStoragePtr = std::shared_ptr<ZQAttachedStorage>;
