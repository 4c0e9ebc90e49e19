#pragma once
// The link-reference map of a page: normalised label to its definition, in
// the order the definitions were read.

#include "kit/foundation/ZSOrderedHash.h"

#include <memory>

class ZQLinkRef;

using ZQLinkRefMap = ZSOrderedHash<std::shared_ptr<ZQLinkRef>>;
