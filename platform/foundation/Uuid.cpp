#include "platform/foundation/Uuid.h"

#include <QRandomGenerator>
#include <QtEndian>

#include <array>
#include <cstring>

namespace plat {

QString newUuidString()
{
    // A version 4 UUID, written out directly: asking the system's source for
    // every key and formatting through QUuid cost more than the rest of
    // styling a heading, and a page makes one per heading, task and fence.
    // Styling makes one per emphasis marker: each thread draws from a
    // generator of its own (xoshiro256**, seeded from the global one), not
    // through the global generator's lock.
    // The state starts at zero, which the generator never reaches once
    // seeded: no guard of a first use is asked at every call.
    thread_local std::array<quint64, 4> state{};
    // The thread's state looked up once, not at every use.
    std::array<quint64, 4>& s = state;
    while (s[0] == 0 && s[1] == 0 && s[2] == 0 && s[3] == 0)
        QRandomGenerator::global()->fillRange(s.data(), qsizetype(s.size()));
    const auto next = [&s] {
        const auto rotl = [](quint64 x, int k) { return (x << k) | (x >> (64 - k)); };
        const quint64 result = rotl(s[1] * 5, 7) * 9;
        const quint64 t = s[1] << 17;
        s[2] ^= s[0];
        s[3] ^= s[1];
        s[1] ^= s[2];
        s[0] ^= s[3];
        s[2] ^= t;
        s[3] = rotl(s[3], 45);
        return result;
    };
    // Each word's bytes lowest first, copied whole rather than shifted out
    // one by one.
    const std::array<quint64, 2> words = {qToLittleEndian(next()), qToLittleEndian(next())};
    std::array<quint8, 16> bytes;
    std::memcpy(bytes.data(), words.data(), bytes.size());
    bytes[6] = quint8((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = quint8((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    // The 32 digits first, then the five groups copied out around the dashes.
    std::array<char16_t, 32> digits;
    constexpr char16_t hex[] = u"0123456789ABCDEF";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        digits[2 * i] = hex[bytes[i] >> 4];
        digits[2 * i + 1] = hex[bytes[i] & 0x0F];
    }
    QString uuid(36, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(uuid.data());
    // Each group a copy of a known length, which the compiler writes in place.
    const auto group = [&](std::size_t at, std::size_t from, std::size_t length) {
        std::memcpy(out + at, digits.data() + from, length * sizeof(char16_t));
        if (at + length < 36)
            out[at + length] = u'-';
    };
    group(0, 0, 8);
    group(9, 8, 4);
    group(14, 12, 4);
    group(19, 16, 4);
    group(24, 20, 12);
    return uuid;
}

} // namespace plat
