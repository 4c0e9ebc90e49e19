#pragma once
// The stretches of a text over which an attribute keeps one value other than
// null, neighbours of equal value as one, in text order. Read through the
// runs' name masks: runs that cannot hold the name are stepped over, so a
// repair's pass over a rare attribute costs little on a long page.

#include "kit/model/ZQLateValue.h"
#include "platform/text/AttributedString.h"

#include <vector>

namespace ZQAttributeStretches {

struct Stretch {
    plat::Range range;
    plat::Value value;
};

// Visits each stretch, whole, as visit(range, value). The value is the one in
// the runs' dictionaries, copied by no visit that does not keep it. lateName:
// the name sorts among the last of the runs' (see ZQLateValue.h).
template <class Visit>
void forEach(const plat::AttributedString& text, const QString& name, plat::Range range, const Visit& visit,
             bool lateName = false)
{
    plat::Range stretch(plat::NotFound, 0);
    const plat::Value* stretchValue = nullptr; // in the runs' dictionaries, which the walk leaves alone
    // Read in place: no std::function call per run of a page's many.
    text.readRunsMayHolding({name}, range, [&](const plat::Attributes& attributes, plat::Range run) {
        const plat::Value& value = lateName ? lateValue(attributes, name) : attributes.value(name);
        if (value.isNull())
            return true;
        if (stretchValue && stretch.end() == run.location && *stretchValue == value) {
            stretch.length += run.length;
            return true;
        }
        if (stretchValue)
            visit(stretch, *stretchValue);
        stretch = run;
        stretchValue = &value;
        return true;
    });
    if (stretchValue)
        visit(stretch, *stretchValue);
}

inline std::vector<Stretch> of(const plat::AttributedString& text, const QString& name, plat::Range range)
{
    std::vector<Stretch> found;
    forEach(text, name, range, [&](plat::Range stretch, const plat::Value& value) { found.push_back({stretch, value}); });
    return found;
}

} // namespace ZQAttributeStretches
