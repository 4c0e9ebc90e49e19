#pragma once
// The value under a name that sorts among the last of a dictionary's: a
// construct's own name (ZQAttributeNames.h) beside the typing attributes it
// shares with the text about it, which sort before it. Looked for from the
// end, a pass over thousands of dictionaries written long before reads a few
// of each one's entries, not all of them. Null when there is none.

#include "platform/text/Attributes.h"

inline const plat::Value& lateValue(const plat::Attributes& attributes, const QString& name)
{
    static const plat::Value none;
    for (plat::Attributes::Iterator entry = attributes.end(); entry != attributes.begin();) {
        --entry;
        if (entry->first == name)
            return entry->second;
    }
    return none;
}
