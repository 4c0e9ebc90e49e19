/*
 * Checks what tags a list item opens and closes in HTML, and when a list counts as loose. Both
 * tests build a small tree by hand, with items under a root and child blocks that carry just a
 * node type. The first test runs joinHTMLNode and then reads the closing tags from the item's
 * node, so the call has to come first. The second asks isLooseList about trees that differ in
 * where a blank line stands.
 */
#include "kit/filters/ZQListFilter.h"
#include "kit/model/ZQEditorTypes.h"
#include "kit/model/ZQTextNode.h"
#include "kit/model/ZQRenderContext.h"

#include <gtest/gtest.h>

namespace {

using enum ZQMarkupType;

// Marker, ordered flag and number are set independently of each other, so a case can pair "#" with
// either flag.
ZSTree item(const QString& marker, bool ordered, qint64 index)
{
    auto node = std::make_shared<ZQTextNode>();
    node->setNodeType(ZQNodeType::ListItem);
    auto info = std::make_shared<ZQTextNodeListItem>();
    info->setMarker(marker);
    info->setIsOrdered(ordered);
    info->setMarkerOrderIndex(index);
    node->setNodeInfo(info);
    return ZSTree::treeWithObject(node);
}

// The block gets no text, so the looseness answers below rest on node types, their order and the
// items' markers.
void appendChild(const ZSTree& parent, quint64 type)
{
    auto node = std::make_shared<ZQTextNode>();
    node->setNodeType(type);
    parent.appendChildObject(node);
}

} // namespace

TEST(ZQListFilter, OpeningTagKeepsTheListsStart)
{
    struct Case {
        const char* marker;
        bool ordered;
        qint64 index;
        ZQMarkupType markupType;
        const char* html;
    };
    // A start attribute appears when the number is not 1: 0 and 7 are written out, 1 gives a bare
    // "<ol>". The same unordered "#" item opens "<ol>" or "<ul>" depending on the dialect set on
    // the context.
    const Case cases[] = {
        {"-", false, 0, Markdown, "<ul>\n<li>"},
        {"1.", true, 1, Markdown, "<ol>\n<li>"},
        {"0.", true, 0, Markdown, "<ol start=\"0\">\n<li>"},
        {"7)", true, 7, Markdown, "<ol start=\"7\">\n<li>"},
        // The own dialect's "#" items are numbered from one.
        {"#", false, 0, QuorvelMarkup, "<ol>\n<li>"},
        {"#", true, 0, QuorvelMarkup, "<ol>\n<li>"},
        {"#", false, 0, Markdown, "<ul>\n<li>"},
    };
    ZQListFilter filter;
    for (const Case& c : cases) {
        ZSTree root = ZSTree::treeForRoot();
        const ZSTree first = item(QString::fromLatin1(c.marker), c.ordered, c.index);
        // The item is the sole child of its root, hence it is expected both to open the list and
        // to close it.
        root.appendChild(first);
        appendChild(first, ZQNodeType::Paragraph);
        ZQRenderContext context;
        context.setRunningMarkupType(c.markupType);
        QString html;
        EXPECT_TRUE(filter.joinHTMLNode(first, html, context));
        EXPECT_EQ(html.toStdString(), c.html) << c.marker;
        // Matching "<ol" without the ">" also covers openings with a start attribute.
        const char* closing = QString::fromLatin1(c.html).startsWith(QLatin1String("<ol")) ? "</li>\n</ol>" : "</li>\n</ul>";
        EXPECT_EQ(plat::objectCast<ZQTextNode>(first.object())->subtreeCloseTags().toStdString(), closing);
    }
}

TEST(ZQListFilter, LooseWhenABlankLineSeparatesBlocksOfAnItem)
{
    const auto run = [](std::vector<std::vector<quint64>> children) {
        const ZSTree root = ZSTree::treeForRoot();
        for (const auto& types : children) {
            // Equal markers make the items one list, so asking about the first item asks about
            // them all.
            const ZSTree listItem = item(QStringLiteral("-"), false, 0);
            root.appendChild(listItem);
            for (quint64 type : types)
                appendChild(listItem, type);
        }
        return ZQListFilter::isLooseList(root.firstChild());
    };
    using namespace ZQNodeType;
    EXPECT_FALSE(run({{Paragraph}, {Paragraph}}));
    EXPECT_TRUE(run({{Paragraph, BlankLine}, {Paragraph}}));         // blank line between items
    EXPECT_FALSE(run({{Paragraph}, {Paragraph, BlankLine}}));        // after the last item's last block
    EXPECT_TRUE(run({{Paragraph, BlankLine, Paragraph}}));           // between blocks of one item
    EXPECT_FALSE(run({{IndentedCode, BlankLine, IndentedCode}}));    // inside a run of code

    // A list of another marker right after it is a list of its own.
    const ZSTree root = ZSTree::treeForRoot();
    const ZSTree dash = item(QStringLiteral("-"), false, 0);
    const ZSTree star = item(QStringLiteral("*"), false, 0);
    root.appendChild(dash);
    root.appendChild(star);
    appendChild(dash, Paragraph);
    for (quint64 type : {Paragraph, BlankLine, Paragraph})
        appendChild(star, type);
    // The blank line lies in the star item alone, so the dash item's answer must not look past the
    // change of marker.
    EXPECT_FALSE(ZQListFilter::isLooseList(dash));
    EXPECT_TRUE(ZQListFilter::isLooseList(star));
}
