/*
 * Catches payloads of classes derived from ZQTextNode, which textNodeIn's exact typeid test
 * misses.
 */
#include "kit/model/ZQBlockNodes.h"

ZQTextNode* ZQBlockNodes::textNodeOfOtherClass(plat::Object* object)
{
    // Null in gives null out.
    return dynamic_cast<ZQTextNode*>(object);
}
