/*
 * Supplies the hashing and table sizing that the ordered map's probes rely on.
 */
#include "kit/foundation/ZSOrderedHash.h"

#include <QHashFunctions>

#include <algorithm>
#include <bit>

std::size_t ZSOrderedHashDetail::hashOf(const QString& key)
{
    return qHash(key, QHashSeed::globalSeed());
}

std::size_t ZSOrderedHashDetail::slotsFor(std::size_t count)
{
    // A power of two, because probes wrap by masking: 9 entries give 32 slots.
    return std::max<std::size_t>(16, std::bit_ceil(count * 2));
}
