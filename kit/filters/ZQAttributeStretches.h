#pragma once
// The stretches of a text over which an attribute keeps one value other than
// null, neighbours of equal value as one, in text order. Read through the
// runs' name masks: runs that cannot hold the name are stepped over, so a
// repair's pass over a rare attribute costs little on a long page.

#include "platform/text/AttributedString.h"

#include <vector>

namespace ZQAttributeStretches {

struct Stretch {
    plat::Range range;
    plat::Value value;
};

inline std::vector<Stretch> of(const plat::AttributedString& text, const QString& name, plat::Range range)
{
    std::vector<Stretch> found;
    text.enumerateRunsMayHolding({name}, range, [&](const plat::Attributes& attributes, plat::Range run, bool*) {
        const plat::Value& value = attributes.value(name);
        if (value.isNull())
            return;
        if (!found.empty() && found.back().range.end() == run.location && found.back().value == value) {
            found.back().range.length += run.length;
            return;
        }
        found.push_back({run, value});
    });
    return found;
}

} // namespace ZQAttributeStretches
