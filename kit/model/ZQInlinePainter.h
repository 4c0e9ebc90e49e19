#pragma once
// Optional inline operation: what a filter's markup styling of a marker writes,
// as paints, so that styling a paragraph writes all its markers' paints in one
// sweep instead of one run-table edit per marker.

#include "kit/model/ZQHighlighter.h"

#include <memory>
#include <vector>

class ZQInlineMarker;
class ZQRenderContext;

class ZQInlinePainter {
public:
    enum class Answer {
        NotMine, // another filter's marker: nothing added
        Painted, // the paints added are all highlightMarkdown would write
    };
    virtual ~ZQInlinePainter() = default;
    // markup is the text before any of the paints so far are written.
    virtual Answer paintMarkdown(const plat::AttributedString& markup, const std::shared_ptr<ZQInlineMarker>& marker,
                                 ZQRenderContext& context, ZQHighlighter::Paints& paints) = 0;
};
