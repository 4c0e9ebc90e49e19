#pragma once
// The value objects that mark constructs in rich text. Image, link, footnote,
// text-block and heading styles are equal when their UUIDs are; quote styles
// and paired markers only to themselves. All of them archive under fixed keys.

#include "platform/foundation/Object.h"
#include "platform/text/Color.h"

#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

// Base of the styles that are one construct per UUID.
class ZQUuidStyle : public plat::Object {
public:
    const QString& uuid() const
    {
        if (!m_drawn.load(std::memory_order_acquire))
            drawUuid();
        return m_uuid;
    }
    void setUuid(const QString& uuid);

    // Same class and the same UUID; two styles without a UUID are unequal.
    bool isEqual(const plat::Object& other) const override;
    std::size_t hash() const override;
    bool supportsCoding() const override { return true; }
    void encodeWithCoder(plat::KeyedArchiver& coder) const override;

protected:
    // Only the factories can name it: the constructors are public for
    // make_shared (one allocation for a style and its count), not for callers.
    struct Made {
        explicit Made() = default;
    };
    // A new construct's UUID is drawn when first asked for: a page makes a
    // style per heading and task, and most are never asked.
    struct NewUuid {
        explicit NewUuid() = default;
    };
    explicit ZQUuidStyle(QString uuid) : m_uuid(std::move(uuid)), m_drawn(true) {}
    explicit ZQUuidStyle(NewUuid) {}

private:
    void drawUuid() const;

    mutable QString m_uuid;
    mutable std::once_flag m_draw;
    mutable std::atomic<bool> m_drawn{false};
};

class ZQImageStyle final : public ZQUuidStyle {
public:
    static std::shared_ptr<ZQImageStyle> initWithUuid(const QString& uuid);
    ZQImageStyle(Made, QString uuid) : ZQUuidStyle(std::move(uuid)) {}
    QString className() const override { return QStringLiteral("ZQImageStyle"); }
    std::shared_ptr<plat::Object> copy() const override { return initWithUuid(uuid()); }
};

class ZQLinkStyle final : public ZQUuidStyle {
public:
    static std::shared_ptr<ZQLinkStyle> initWithUuid(const QString& uuid);
    ZQLinkStyle(Made, QString uuid) : ZQUuidStyle(std::move(uuid)) {}
    QString className() const override { return QStringLiteral("ZQLinkStyle"); }
    std::shared_ptr<plat::Object> copy() const override { return initWithUuid(uuid()); }
};

class ZQFootnoteStyle final : public ZQUuidStyle {
public:
    static std::shared_ptr<ZQFootnoteStyle> initWithUuid(const QString& uuid, qint64 fnIndex);
    ZQFootnoteStyle(Made, QString uuid, qint64 fnIndex) : ZQUuidStyle(std::move(uuid)), m_fnIndex(fnIndex) {}
    qint64 fnIndex() const { return m_fnIndex; }
    void setFnIndex(qint64 index) { m_fnIndex = index; }

    QString className() const override { return QStringLiteral("ZQFootnoteStyle"); }
    std::shared_ptr<plat::Object> copy() const override { return initWithUuid(uuid(), m_fnIndex); }
    void encodeWithCoder(plat::KeyedArchiver& coder) const override;

private:
    qint64 m_fnIndex;
};

class ZQTextBlockStyle final : public ZQUuidStyle {
public:
    static std::shared_ptr<ZQTextBlockStyle> initWithUuid(const QString& uuid, const QString& name,
                                                          plat::ColorPtr bkColor, plat::ColorPtr borderColor);
    static std::shared_ptr<ZQTextBlockStyle> initWithNewUuid(const QString& name, plat::ColorPtr bkColor,
                                                             plat::ColorPtr borderColor);
    ZQTextBlockStyle(Made, QString uuid, QString name, plat::ColorPtr bkColor, plat::ColorPtr borderColor)
        : ZQUuidStyle(std::move(uuid)), m_name(std::move(name)), m_bkColor(std::move(bkColor)),
          m_borderColor(std::move(borderColor)) {}
    ZQTextBlockStyle(Made, NewUuid, QString name, plat::ColorPtr bkColor, plat::ColorPtr borderColor)
        : ZQUuidStyle(NewUuid()), m_name(std::move(name)), m_bkColor(std::move(bkColor)),
          m_borderColor(std::move(borderColor)) {}
    const QString& name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    plat::ColorPtr bkColor() const { return m_bkColor; }
    void setBkColor(plat::ColorPtr color) { m_bkColor = std::move(color); }
    plat::ColorPtr borderColor() const { return m_borderColor; }
    void setBorderColor(plat::ColorPtr color) { m_borderColor = std::move(color); }

    QString className() const override { return QStringLiteral("ZQTextBlockStyle"); }
    // Copies both colours.
    std::shared_ptr<plat::Object> copy() const override;
    void encodeWithCoder(plat::KeyedArchiver& coder) const override;

private:
    QString m_name;
    plat::ColorPtr m_bkColor;
    plat::ColorPtr m_borderColor;
};

class ZQHeadingStyle final : public ZQUuidStyle {
public:
    static std::shared_ptr<ZQHeadingStyle> initWithUuid(const QString& uuid, quint64 level);
    static std::shared_ptr<ZQHeadingStyle> initWithNewUuid(quint64 level);
    ZQHeadingStyle(Made, QString uuid, quint64 level) : ZQUuidStyle(std::move(uuid)), m_level(level) {}
    ZQHeadingStyle(Made, NewUuid, quint64 level) : ZQUuidStyle(NewUuid()), m_level(level) {}
    quint64 level() const { return m_level; }
    void setLevel(quint64 level) { m_level = level; }
    // 0 marker heading, 1 underlined heading.
    quint64 headingType() const { return m_headingType; }
    void setHeadingType(quint64 type) { m_headingType = type; }

    QString className() const override { return QStringLiteral("ZQHeadingStyle"); }
    std::shared_ptr<plat::Object> copy() const override;
    void encodeWithCoder(plat::KeyedArchiver& coder) const override;

private:
    quint64 m_level;
    quint64 m_headingType = 0;
};

// A quoted paragraph's mark; equal only to itself.
class ZQQuoteStyle final : public plat::Object {
    // As for the UUID styles: the constructor is public for make_shared only.
    struct Made {
        explicit Made() = default;
    };

public:
    static std::shared_ptr<ZQQuoteStyle> create();
    explicit ZQQuoteStyle(Made) {}
    bool isInvalid() const { return m_isInvalid; }
    void setIsInvalid(bool invalid) { m_isInvalid = invalid; }

    QString className() const override { return QStringLiteral("ZQQuoteStyle"); }
    std::shared_ptr<plat::Object> copy() const override;
    bool supportsCoding() const override { return true; }
    void encodeWithCoder(plat::KeyedArchiver& coder) const override;

private:
    bool m_isInvalid = false;
};

// One half of a paired marker (emphasis markers, code fences). Both halves
// share a UUID; a copy is always the closing half.
class ZQPairedAttribute final : public plat::Object {
public:
    // The opening half, with a fresh UUID.
    static std::shared_ptr<ZQPairedAttribute> initWithMarker(const QString& marker);
    // The opening half with a fresh UUID and its closing half (as its copy()
    // makes), held in one allocation: styling makes a pair per span of a page.
    // Neither knows its owner (shared_from_this), which no half is asked for.
    // Their UUID is drawn when either is first asked for it: styling asks
    // none of its pairs, and drawing it cost as much as making the pair.
    static std::pair<std::shared_ptr<ZQPairedAttribute>, std::shared_ptr<ZQPairedAttribute>>
    halvesWithMarker(const QString& marker);

    bool isClose() const { return m_isClose; }
    void setIsClose(bool close) { m_isClose = close; }
    const QString& uuid() const;
    void setUuid(const QString& uuid);
    const QString& marker() const { return m_marker; }
    void setMarker(const QString& marker) { m_marker = marker; }

    // Same UUID, the other half.
    bool isPairWith(const ZQPairedAttribute& other) const;

    QString className() const override { return QStringLiteral("ZQPairedAttribute"); }
    std::shared_ptr<plat::Object> copy() const override;
    QString description() const override;
    bool supportsCoding() const override { return true; }
    void encodeWithCoder(plat::KeyedArchiver& coder) const override;

private:
    // Only the class makes one (as one allocation with its count).
    struct Making {
        explicit Making() = default;
    };

public:
    ZQPairedAttribute(Making, QString uuid, QString marker, bool isClose)
        : m_isClose(isClose), m_uuid(std::move(uuid)), m_marker(std::move(marker)) {}

private:
    bool m_isClose;
    mutable QString m_uuid;
    QString m_marker;
    // Of halves made together: the other half and the flag both draw their
    // UUID by, held in the allocation that holds them. Null otherwise.
    const ZQPairedAttribute* m_partner = nullptr;
    std::once_flag* m_drawn = nullptr;
};

using ZQImageStylePtr = std::shared_ptr<ZQImageStyle>;
using ZQLinkStylePtr = std::shared_ptr<ZQLinkStyle>;
using ZQFootnoteStylePtr = std::shared_ptr<ZQFootnoteStyle>;
using ZQTextBlockStylePtr = std::shared_ptr<ZQTextBlockStyle>;
using ZQHeadingStylePtr = std::shared_ptr<ZQHeadingStyle>;
using ZQQuoteStylePtr = std::shared_ptr<ZQQuoteStyle>;
using ZQPairedAttributePtr = std::shared_ptr<ZQPairedAttribute>;
