/*
 * Compares property-list values by content; the list and map readers, which return references,
 * hand out a shared static empty container for a value of another kind.
 */
#include "platform/foundation/Value.h"

namespace plat {

const ValueList& Value::toList() const
{
    static const ValueList empty;
    return isList() ? *std::get<std::shared_ptr<ValueList>>(m_v) : empty;
}

const ValueMap& Value::toMap() const
{
    static const ValueMap empty;
    return isMap() ? *std::get<std::shared_ptr<ValueMap>>(m_v) : empty;
}

bool operator==(const Value& a, const Value& b)
{
    if (a.isNumber() && b.isNumber()) {
        // One double makes the comparison a double one, so true, 1 and 1.0 are all equal, while
        // two integers keep their full 64 bits.
        if (a.isDouble() || b.isDouble())
            return a.toDouble() == b.toDouble();
        return a.toInteger() == b.toInteger();
    }
    if (a.m_v.index() != b.m_v.index())
        return false;
    if (a.isList())
        return a.toList() == b.toList();
    if (a.isMap())
        return a.toMap() == b.toMap();
    if (a.isObject()) // compared where they are: a copy of each pointer costs two atomic counts
        return objectsEqual(std::get<ObjectPtr>(a.m_v), std::get<ObjectPtr>(b.m_v));
    return a.m_v == b.m_v;
}

} // namespace plat
