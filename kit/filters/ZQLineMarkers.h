#pragma once
// Hand-written matchers for the block markers the leaf filters read at the
// start of a line. The parser tries them on every line, where the regular
// expressions they replace cost more than the rest of the parse. Each returns
// what an anchored search of the range with its expression (the tests hold it)
// returned: the same match or none, the same group ranges, with ICU's meaning
// of \s, "." and "$" (anchors match lines) and the range as the whole input.

#include "platform/foundation/Range.h"
#include "platform/foundation/Regex.h"

#include <QString>
#include <optional>

namespace ZQLineMarkers {

// The line terminators "." stops at in ICU.
bool isRegexLineTerminator(char16_t c);
// Where "$" holds with anchors matching lines: at the range's end, or before a
// line terminator that does not split a CR LF pair.
bool isRegexLineEnd(const QString& text, plat::Range range, qsizetype i);

using Match = std::optional<plat::TextCheckingResult>;

} // namespace ZQLineMarkers
