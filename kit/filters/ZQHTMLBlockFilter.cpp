/*
 * Gives an HTML block its tag style on both sides: highlightMarkdown paints the block's lines in
 * the markup, while joinRichNode appends the block's own text, styled, to the rich content. Both
 * answer NO for any other node type before touching their output.
 */
#include "kit/filters/ZQHTMLBlockFilter.h"

#include "kit/model/ZQBlockNodes.h"
#include "kit/model/ZQBlockPaints.h"
#include "kit/model/ZQHighlighter.h"

bool ZQHTMLBlockFilter::highlightMarkdown(plat::MutableAttributedString& markup, const ZSTree& treeNode,
                                          ZQRenderContext& context)
{
    if (!ZQBlockNodes::hasType(treeNode, ZQNodeType::HtmlBlock))
        return false;
    const ZQHighlighter& highlighter = ZQHighlighter::sharedHighlighter();
    ZQBlockPaints::with(context, markup, [&](ZQBlockPaints& paints) {
        paints.merge(highlighter.htmlTagMarkdown(), ZQBlockNodes::textNodeOf(treeNode)->lineRange());
    });
    return true;
}

bool ZQHTMLBlockFilter::joinRichNode(const ZSTree& treeNode, plat::MutableAttributedString& content,
                                     ZQRenderContext& /*context*/)
{
    if (!ZQBlockNodes::hasType(treeNode, ZQNodeType::HtmlBlock))
        return false;
    // The node is dereferenced without a null test, so the type check above has to come first.
    ZQBlockNodes::appendStyledContent(*ZQBlockNodes::textNodeOf(treeNode),
                                      ZQHighlighter::sharedHighlighter().htmlTagRich(), content);
    return true;
}
