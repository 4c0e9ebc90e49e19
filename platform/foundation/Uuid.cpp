#include "platform/foundation/Uuid.h"

#include <QRandomGenerator>

#include <array>

namespace plat {

QString newUuidString()
{
    // A version 4 UUID from the global generator (seeded from the system's
    // source once), written out directly: asking the system's source for
    // every key and formatting through QUuid cost more than the rest of
    // styling a heading, and a page makes one per heading, task and fence.
    std::array<quint32, 4> words;
    QRandomGenerator::global()->fillRange(words.data(), qsizetype(words.size()));
    std::array<quint8, 16> bytes;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = quint8(words[i / 4] >> (8 * (i % 4)));
    bytes[6] = quint8((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = quint8((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    static constexpr char16_t digits[] = u"0123456789ABCDEF";
    QString uuid(36, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(uuid.data());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            *out++ = u'-';
        *out++ = digits[bytes[i] >> 4];
        *out++ = digits[bytes[i] & 0x0F];
    }
    return uuid;
}

} // namespace plat
