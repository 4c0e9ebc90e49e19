#include "kit/filters/ZQCodeBlockFilter.h"
#include "kit/filters/ZQHeadingFilter.h"
#include "kit/filters/ZQSeparatorFilter.h"
#include "kit/model/ZQFilterRoles.h"
#include "kit/model/ZQTextNode.h"
#include "kit/parsers/ZQFilterPipe.h"
#include "platform/foundation/Regex.h"
#include "support/QStringPrinting.h"

#include <gtest/gtest.h>

namespace leaf_block_starts {

constexpr qint64 QuorvelMarkupBit = 0x100000;

// The parser skips a leaf filter on every line whose marker character the
// filter said its blocks never begin with: a filter that learns a new marker
// but keeps the old answer would lose those blocks without a word. Each
// refused character is tried here in the shapes a block marker takes.
TEST(LeafBlockStarts, NoFilterTakesALineItSaidItNeverBegins)
{
    const QString tails[] = {QString(), QStringLiteral(" text"), QStringLiteral("##"), QStringLiteral("  ---"),
                             QStringLiteral("``` info"), QStringLiteral("1. x")};
    int refusals = 0;
    for (const plat::ObjectPtr& filter : ZQFilterPipe::sharedManager()->container()) {
        auto* leaf = dynamic_cast<ZQLeafBlockParser*>(filter.get());
        if (!leaf)
            continue;
        for (const qint64 option : {qint64(70), 70 | QuorvelMarkupBit}) {
            for (char16_t c = 1; c < 128; ++c) {
                if (c == u' ' || leaf->mayBeginWith(c, option))
                    continue;
                ++refusals;
                for (const QString& tail : tails) {
                    for (const QString& lead : {QString(), QStringLiteral("   ")}) {
                        const QString line = lead + QString(3, QChar(c)) + tail + u'\n';
                        // Under a one-line paragraph, where an underline would take effect.
                        const ZSTree root = ZSTree::treeForRoot();
                        auto paragraph = std::make_shared<ZQTextNode>();
                        paragraph->setLineRange(plat::Range(0, 0));
                        root.appendChildObject(paragraph);
                        const ZSTree result = leaf->parseLeafBlock(line, plat::wholeRange(line), plat::wholeRange(line),
                                                                   {}, line, root, option);
                        EXPECT_TRUE(result.isNull()) << filter->className().toStdString() << " took "
                                                     << line.toStdString() << " (option " << option << ")";
                        EXPECT_EQ(root.numberOfChildren(), 1);
                        EXPECT_EQ(paragraph->nodeType(), ZQNodeType::Paragraph);
                    }
                }
            }
        }
    }
    // The filters answer: most characters are refused by each of them.
    EXPECT_GT(refusals, 3 * 2 * 100);
}

// What the filters take must still be allowed: one line of each kind per dialect.
TEST(LeafBlockStarts, EveryBlockMarkerIsAllowedByItsFilter)
{
    const auto pipe = ZQFilterPipe::sharedManager();
    struct Case {
        plat::ObjectPtr filter;
        char16_t marker;
        qint64 option;
    };
    const Case cases[] = {
        {pipe->headingFilter(), u'#', 70},           {pipe->headingFilter(), u'-', 70},
        {pipe->headingFilter(), u'=', 70},           {pipe->headingFilter(), u'h', 70 | QuorvelMarkupBit},
        {pipe->dividerFilter(), u'-', 70},           {pipe->dividerFilter(), u'*', 70 | QuorvelMarkupBit},
        {pipe->dividerFilter(), u'_', 70},           {pipe->codeBlockFilter(), u'`', 70},
        {pipe->codeBlockFilter(), u'~', 70 | QuorvelMarkupBit},
    };
    for (const Case& c : cases) {
        auto* leaf = dynamic_cast<ZQLeafBlockParser*>(c.filter.get());
        ASSERT_TRUE(leaf);
        EXPECT_TRUE(leaf->mayBeginWith(c.marker, c.option)) << c.filter->className().toStdString() << " " << char(c.marker);
    }
}

} // namespace leaf_block_starts
