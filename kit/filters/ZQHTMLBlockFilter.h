/*
 * Claims HTML blocks for markup highlighting and for rich text, and declines every node when HTML
 * or Markdown is written.
 */
#pragma once
// HTML blocks of both dialects. The drivers write them as they stand.

#include "kit/model/ZQFilterRoles.h"
#include "platform/foundation/Object.h"

class ZQHTMLBlockFilter : public plat::Object, public ZQAttributeNamed, public ZQCommonMarkBlockFilter {
public:
    // A default that setAttributeName can replace; the styling itself takes its attributes from
    // the highlighter, so a new name does not change it.
    ZQHTMLBlockFilter() : m_attributeName(QStringLiteral("ZQTEXT_HTMLTAG")) {}

    QString className() const override { return QStringLiteral("ZQHTMLBlockFilter"); }
    QString attributeName() const override { return m_attributeName; }
    void setAttributeName(const QString& name) override { m_attributeName = name; }

    // Colours all lines of the block.
    bool highlightMarkdown(plat::MutableAttributedString& markup, const ZSTree& treeNode,
                           ZQRenderContext& context) override;
    bool joinRichNode(const ZSTree& treeNode, plat::MutableAttributedString& content, ZQRenderContext& context) override;
    bool joinHTMLNode(const ZSTree&, QString&, ZQRenderContext&) override { return false; }
    // Has to stay in step with joinHTMLNode: that one takes no node, so no type is announced here.
    bool joinsHTMLOf(quint64) const override { return false; }
    bool joinMarkdownNode(const ZSTree&, QString&, ZQRenderContext&) override { return false; }

private:
    QString m_attributeName;
};
