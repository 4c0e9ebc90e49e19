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
    thread_local std::array<quint64, 4> state = [] {
        std::array<quint64, 4> seed;
        do
            QRandomGenerator::global()->fillRange(seed.data(), qsizetype(seed.size()));
        while (seed[0] == 0 && seed[1] == 0 && seed[2] == 0 && seed[3] == 0);
        return seed;
    }();
    // The thread's state looked up once, not at every use.
    std::array<quint64, 4>& s = state;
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
    // Each byte's two digits from a table: styling writes a UUID per
    // heading, fence and paired marker, and digit by digit the writing cost
    // more than drawing the numbers.
    static constexpr auto pairs = [] {
        constexpr char16_t digits[] = u"0123456789ABCDEF";
        std::array<std::array<char16_t, 2>, 256> table{};
        for (std::size_t b = 0; b < table.size(); ++b)
            table[b] = {digits[b >> 4], digits[b & 0x0F]};
        return table;
    }();
    QString uuid(36, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(uuid.data());
    const auto write = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            std::memcpy(out, pairs[bytes[i]].data(), 2 * sizeof(char16_t));
            out += 2;
        }
    };
    write(0, 4);
    *out++ = u'-';
    write(4, 6);
    *out++ = u'-';
    write(6, 8);
    *out++ = u'-';
    write(8, 10);
    *out++ = u'-';
    write(10, 16);
    return uuid;
}

} // namespace plat
