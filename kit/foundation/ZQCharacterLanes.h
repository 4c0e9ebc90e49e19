#pragma once
// Eight UTF-16 characters tested at once, for the searches that read every
// character of a page: the compiler's vector types (GCC and Clang) become
// the machine's vector instructions, or plain code where it has none.

#include <QtGlobal>

#include <cstring>

namespace ZQCharacterLanes {

constexpr qsizetype Width = 8;

using Lanes = quint16 __attribute__((vector_size(16)));
// A comparison of lanes: all bits set where it holds.
using Mask = qint16 __attribute__((vector_size(16)));

// One character in every lane. Lanes meet lanes only: some compilers fail on
// a lane compared with a single character.
inline Lanes splat(char16_t c)
{
    const quint16 v = c;
    return Lanes{v, v, v, v, v, v, v, v};
}

// The eight characters from at, which need no alignment.
inline Lanes load(const char16_t* at)
{
    Lanes lanes;
    std::memcpy(&lanes, at, sizeof lanes);
    return lanes;
}

inline bool any(Mask mask)
{
    quint64 halves[2];
    std::memcpy(halves, &mask, sizeof halves);
    return (halves[0] | halves[1]) != 0;
}

} // namespace ZQCharacterLanes
