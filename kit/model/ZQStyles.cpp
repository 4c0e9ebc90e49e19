/*
 * Creates, copies, compares and archives the style objects that mark constructs in rich text.
 * Decoders are registered during static initialisation and read the same keys that the
 * encodeWithCoder methods write, so the two sides have to change together. Instances come from
 * ZSTreeArena through the factories. A UUID may be drawn late, and copying, hashing, encoding or
 * pairing forces the draw, since each goes through uuid().
 */
#include "kit/model/ZQStyles.h"

#include "kit/foundation/ZSTreeArena.h"
#include "kit/model/ZSUtils.h"
#include "platform/foundation/KeyedArchive.h"

#include <typeinfo>

namespace {

const QString UuidKey = QStringLiteral("uuid");

// The variable exists for its initialiser: the lambda runs once, when this file's statics are
// initialised, and registers the decoders.
[[maybe_unused]] const bool registered = [] {
    using plat::KeyedUnarchiver;
    KeyedUnarchiver::registerClass(QStringLiteral("ZQImageStyle"), [](KeyedUnarchiver& c) -> plat::ObjectPtr {
        return ZQImageStyle::initWithUuid(c.decodeString(UuidKey));
    });
    KeyedUnarchiver::registerClass(QStringLiteral("ZQLinkStyle"), [](KeyedUnarchiver& c) -> plat::ObjectPtr {
        return ZQLinkStyle::initWithUuid(c.decodeString(UuidKey));
    });
    KeyedUnarchiver::registerClass(QStringLiteral("ZQFootnoteStyle"), [](KeyedUnarchiver& c) -> plat::ObjectPtr {
        return ZQFootnoteStyle::initWithUuid(c.decodeString(UuidKey), c.decodeInteger(QStringLiteral("fnIndex")));
    });
    KeyedUnarchiver::registerClass(QStringLiteral("ZQTextBlockStyle"), [](KeyedUnarchiver& c) -> plat::ObjectPtr {
        return ZQTextBlockStyle::initWithUuid(c.decodeString(UuidKey), c.decodeString(QStringLiteral("name")),
                                              plat::objectCast<plat::Color>(c.decodeObject(QStringLiteral("bkColor"))),
                                              plat::objectCast<plat::Color>(c.decodeObject(QStringLiteral("borderColor"))));
    });
    KeyedUnarchiver::registerClass(QStringLiteral("ZQHeadingStyle"), [](KeyedUnarchiver& c) -> plat::ObjectPtr {
        auto style = ZQHeadingStyle::initWithUuid(c.decodeString(UuidKey), quint64(c.decodeInteger(QStringLiteral("level"))));
        // The factory takes only UUID and level, so the type is set afterwards, as copy() does
        // too.
        style->setHeadingType(quint64(c.decodeInteger(QStringLiteral("headingType"))));
        return style;
    });
    KeyedUnarchiver::registerClass(QStringLiteral("ZQQuoteStyle"), [](KeyedUnarchiver& c) -> plat::ObjectPtr {
        // No UUID is read here, as a quote style has none and its encoder writes only the flag.
        auto style = ZQQuoteStyle::create();
        style->setIsInvalid(c.decodeBool(QStringLiteral("isInvalid")));
        return style;
    });
    KeyedUnarchiver::registerClass(QStringLiteral("ZQPairedAttribute"), [](KeyedUnarchiver& c) -> plat::ObjectPtr {
        auto paired = ZQPairedAttribute::initWithMarker(c.decodeString(QStringLiteral("marker")));
        // Replaces the UUID that initWithMarker has just drawn with the archived one, so two
        // halves decoded separately still match in isPairWith.
        paired->setUuid(c.decodeString(UuidKey));
        paired->setIsClose(c.decodeBool(QStringLiteral("isClose")));
        return paired;
    });
    return true;
}();

} // namespace

// --- UUID-keyed styles ----------------------------------------------------------

void ZQUuidStyle::setUuid(const QString& uuid)
{
    // A UUID still to be drawn never is.
    std::call_once(m_draw, [] {});
    // Replacing a UUID is not synchronised with readers, and uuid() hands out a reference to this
    // string, so no other thread may be using it meanwhile.
    m_uuid = uuid;
    // The release pairs with the acquire in uuid(): a thread that sees the flag set also sees the
    // finished string.
    m_drawn.store(true, std::memory_order_release);
}

void ZQUuidStyle::drawUuid() const
{
    // Several threads may ask at once through the const uuid(). One draws, the others wait here,
    // and all then read the same string.
    std::call_once(m_draw, [this] {
        m_uuid = ZSUtils::uuid();
        m_drawn.store(true, std::memory_order_release);
    });
}

bool ZQUuidStyle::isEqual(const plat::Object& other) const
{
    if (this == &other)
        return true;
    // Styles of different classes are unequal even under one UUID, which also makes the cast below
    // valid.
    if (typeid(*this) != typeid(other))
        return false;
    const auto& o = static_cast<const ZQUuidStyle&>(other);
    // A UUID not drawn yet will be a new one, equal to no other style's.
    if (!m_drawn.load(std::memory_order_acquire) || !o.m_drawn.load(std::memory_order_acquire))
        return false;
    return !m_uuid.isNull() && !o.m_uuid.isNull() && m_uuid == o.m_uuid;
}

std::size_t ZQUuidStyle::hash() const
{
    // Hashing draws a pending UUID, so the value stays the same from then on unless setUuid
    // changes it. A style used as a key in a hashed container must therefore keep its UUID while
    // it is there.
    return qHash(uuid());
}

void ZQUuidStyle::encodeWithCoder(plat::KeyedArchiver& coder) const
{
    coder.encodeString(UuidKey, uuid());
}

std::shared_ptr<ZQImageStyle> ZQImageStyle::initWithUuid(const QString& uuid)
{
    return ZSTreeArena::make<ZQImageStyle>(Made(), uuid);
}

std::shared_ptr<ZQLinkStyle> ZQLinkStyle::initWithUuid(const QString& uuid)
{
    return ZSTreeArena::make<ZQLinkStyle>(Made(), uuid);
}

std::shared_ptr<ZQFootnoteStyle> ZQFootnoteStyle::initWithUuid(const QString& uuid, qint64 fnIndex)
{
    return ZSTreeArena::make<ZQFootnoteStyle>(Made(), uuid, fnIndex);
}

void ZQFootnoteStyle::encodeWithCoder(plat::KeyedArchiver& coder) const
{
    // The base writes the UUID, which the decoder needs besides the index.
    ZQUuidStyle::encodeWithCoder(coder);
    coder.encodeInteger(QStringLiteral("fnIndex"), m_fnIndex);
}

std::shared_ptr<ZQTextBlockStyle> ZQTextBlockStyle::initWithUuid(const QString& uuid, const QString& name,
                                                                 plat::ColorPtr bkColor, plat::ColorPtr borderColor)
{
    return ZSTreeArena::make<ZQTextBlockStyle>(Made(), uuid, name, std::move(bkColor), std::move(borderColor));
}

std::shared_ptr<ZQTextBlockStyle> ZQTextBlockStyle::initWithNewUuid(const QString& name, plat::ColorPtr bkColor,
                                                                    plat::ColorPtr borderColor)
{
    // Passing NewUuid instead of a string leaves the UUID undrawn until uuid() is first called.
    return ZSTreeArena::make<ZQTextBlockStyle>(Made(), NewUuid(), name, std::move(bkColor), std::move(borderColor));
}

std::shared_ptr<plat::Object> ZQTextBlockStyle::copy() const
{
    // An unset colour stays null in the copy, as there is nothing to call copy() on.
    auto copyOf = [](const plat::ColorPtr& c) { return c ? plat::objectCast<plat::Color>(c->copy()) : nullptr; };
    // The copy takes over the UUID, drawn now if need be, so it equals the original under isEqual,
    // whatever is later done to its name or colours.
    return initWithUuid(uuid(), m_name, copyOf(m_bkColor), copyOf(m_borderColor));
}

void ZQTextBlockStyle::encodeWithCoder(plat::KeyedArchiver& coder) const
{
    ZQUuidStyle::encodeWithCoder(coder);
    coder.encodeString(QStringLiteral("name"), m_name);
    coder.encodeObject(QStringLiteral("bkColor"), m_bkColor);
    coder.encodeObject(QStringLiteral("borderColor"), m_borderColor);
}

std::shared_ptr<ZQHeadingStyle> ZQHeadingStyle::initWithUuid(const QString& uuid, quint64 level)
{
    return ZSTreeArena::make<ZQHeadingStyle>(Made(), uuid, level);
}

std::shared_ptr<ZQHeadingStyle> ZQHeadingStyle::initWithNewUuid(quint64 level)
{
    return ZSTreeArena::make<ZQHeadingStyle>(Made(), NewUuid(), level);
}

std::shared_ptr<plat::Object> ZQHeadingStyle::copy() const
{
    // Original and copy share a UUID and so stay equal even when level or heading type later
    // differ.
    auto style = initWithUuid(uuid(), m_level);
    style->setHeadingType(m_headingType);
    return style;
}

void ZQHeadingStyle::encodeWithCoder(plat::KeyedArchiver& coder) const
{
    ZQUuidStyle::encodeWithCoder(coder);
    // The archive stores signed integers. The cast back to quint64 in the decoder restores the
    // same value.
    coder.encodeInteger(QStringLiteral("level"), qint64(m_level));
    coder.encodeInteger(QStringLiteral("headingType"), qint64(m_headingType));
}

// --- Quote style ------------------------------------------------------------------

std::shared_ptr<ZQQuoteStyle> ZQQuoteStyle::create()
{
    return ZSTreeArena::make<ZQQuoteStyle>(Made());
}

std::shared_ptr<plat::Object> ZQQuoteStyle::copy() const
{
    // The copy is a separate object that carries over only the flag, so it does not compare equal
    // to its source.
    auto style = create();
    style->setIsInvalid(m_isInvalid);
    return style;
}

void ZQQuoteStyle::encodeWithCoder(plat::KeyedArchiver& coder) const
{
    coder.encodeBool(QStringLiteral("isInvalid"), m_isInvalid);
}

// --- Paired marker ------------------------------------------------------------------

std::shared_ptr<ZQPairedAttribute> ZQPairedAttribute::initWithMarker(const QString& marker)
{
    // Draws the UUID at once. With no partner and no shared flag set, uuid() simply returns it.
    return ZSTreeArena::make<ZQPairedAttribute>(Making(), ZSUtils::uuid(), marker, false);
}

std::pair<std::shared_ptr<ZQPairedAttribute>, std::shared_ptr<ZQPairedAttribute>>
ZQPairedAttribute::halvesWithMarker(const QString& marker)
{
    // Holds both halves and the flag they share. The halves point at each other and at the flag by
    // address, so this object must stay where it was built; the once_flag already rules out
    // copying or moving it.
    struct Halves {
        explicit Halves(const QString& marker)
            : open(Making(), QString(), marker, false), close(Making(), QString(), marker, true)
        {
            open.m_partner = &close;
            close.m_partner = &open;
            open.m_drawn = &drawn;
            close.m_drawn = &drawn;
        }
        std::once_flag drawn;
        ZQPairedAttribute open;
        ZQPairedAttribute close;
    };
    // Made for every styled span of a page: from the page's arena while one is in scope.
    const auto halves = ZSTreeArena::make<Halves>(marker);
    // Both pointers share ownership of the whole Halves object, so holding either half keeps the
    // other and the flag alive, and m_partner and m_drawn never dangle.
    return {std::shared_ptr<ZQPairedAttribute>(halves, &halves->open),
            std::shared_ptr<ZQPairedAttribute>(halves, &halves->close)};
}

const QString& ZQPairedAttribute::uuid() const
{
    if (m_drawn) {
        // Whichever half is asked first draws for both and writes the string into its partner as
        // well. Calls from either half go through the one flag, so the pair cannot end up with two
        // different UUIDs.
        std::call_once(*m_drawn, [this] {
            m_uuid = ZSUtils::uuid();
            m_partner->m_uuid = m_uuid;
        });
    }
    return m_uuid;
}

void ZQPairedAttribute::setUuid(const QString& uuid)
{
    // The other half keeps the UUID they shared.
    this->uuid();
    // The shared flag is already spent by the call above, so no later uuid() on either half can
    // overwrite this value. From here on the two halves match only if the other is given the same
    // UUID.
    m_uuid = uuid;
}

bool ZQPairedAttribute::isPairWith(const ZQPairedAttribute& other) const
{
    // Two opening or two closing halves are no pair, even under the same UUID.
    return uuid() == other.uuid() && m_isClose != other.m_isClose;
}

std::shared_ptr<plat::Object> ZQPairedAttribute::copy() const
{
    // The result closes whatever this half is. A copy of an opening half pairs with it, while a
    // copy of a closing half does not. It has its own string and no partner, so it does not depend
    // on the original's lifetime.
    return ZSTreeArena::make<ZQPairedAttribute>(Making(), uuid(), m_marker, true);
}

QString ZQPairedAttribute::description() const
{
    // An opening half with marker "**" reads "O - **", its closing half "C - **".
    return QStringLiteral("%1 - %2").arg(m_isClose ? QStringLiteral("C") : QStringLiteral("O"), m_marker);
}

void ZQPairedAttribute::encodeWithCoder(plat::KeyedArchiver& coder) const
{
    // Both halves of a pair write the same UUID, which is what ties them together again after
    // decoding.
    coder.encodeString(UuidKey, uuid());
    coder.encodeString(QStringLiteral("marker"), m_marker);
    coder.encodeBool(QStringLiteral("isClose"), m_isClose);
}
