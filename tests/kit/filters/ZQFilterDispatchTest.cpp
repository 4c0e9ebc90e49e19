/*
 * Checks how a call is dispatched over a mixed list of filters, and that the shared filter pipe
 * fits that dispatch. Probe fixers with fixed answers count their calls, which shows who was asked
 * and where a walk stopped. The remaining tests use the real pipe: its order and accessors, then
 * the HTML its block filters write for a page parsed in two dialects.
 */
#include "BlockTrees.h"
#include "kit/filters/ZQCodeBlockFilter.h"
#include "kit/model/ZQFilterDispatch.h"
#include "kit/filters/ZQHeadingFilter.h"
#include "kit/filters/ZQSeparatorFilter.h"
#include "kit/model/ZQRenderContext.h"
#include "kit/parsers/ZQFilterPipe.h"
#include "platform/text/AttributedString.h"

#include <QSet>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// A fixer that records the call and answers as told, or throws.
class ProbeFixer : public plat::Object, public ZQAttributeFixer {
public:
    enum Answer { No, Yes, Throw };
    explicit ProbeFixer(Answer answer) : m_answer(answer) {}
    QString className() const override { return QStringLiteral("ProbeFixer"); }
    // Ignores its arguments and counts the call before throwing, so a probe that throws still
    // shows it was asked.
    bool fixRichAttribute(plat::MutableAttributedString&, plat::Range, plat::Attributes&) override
    {
        ++calls;
        if (m_answer == Throw)
            throw std::runtime_error("broken filter");
        return m_answer == Yes;
    }
    int calls = 0;

private:
    Answer m_answer;
};

// Implements no fixer role, so the dispatch has to pass over it without calling it.
class Bystander : public plat::Object {
public:
    QString className() const override { return QStringLiteral("Bystander"); }
};

} // namespace

TEST(ZQFilterDispatch, FirstYesWinsAndAllAreAsked)
{
    auto throwing = std::make_shared<ProbeFixer>(ProbeFixer::Throw);
    auto no = std::make_shared<ProbeFixer>(ProbeFixer::No);
    auto yes = std::make_shared<ProbeFixer>(ProbeFixer::Yes);
    auto later = std::make_shared<ProbeFixer>(ProbeFixer::Yes);
    // The order carries the test: the bystander, the throw and the NO all come before the first
    // YES, and a second YES follows to show whether the walk went on.
    const ZQFilterDispatch::Members members{std::make_shared<Bystander>(), throwing, no, yes, later};
    plat::MutableAttributedString text;
    plat::Attributes typing;
    const auto call = [&](ZQAttributeFixer& fixer) { return fixer.fixRichAttribute(text, plat::Range(), typing); };

    // The throw counts as NO; the walk stops at the first YES.
    EXPECT_EQ(ZQFilterDispatch::first<ZQAttributeFixer>(members, call, "test"), plat::ObjectPtr(yes));
    EXPECT_EQ(later->calls, 0);
    EXPECT_EQ(throwing->calls, 1);

    // One YES is enough for a true result, even with a NO and a throw in the list, and the walk
    // doesn't end at that YES.
    EXPECT_TRUE(ZQFilterDispatch::all<ZQAttributeFixer>(members, call, "test"));
    EXPECT_EQ(later->calls, 1);
    // The counts add up over both walks: one call from first and one from all.
    EXPECT_EQ(no->calls, 2);

    // Without a YES, first gives a null pointer and all gives false; the throw again counts as NO.
    const ZQFilterDispatch::Members quiet{throwing, no};
    EXPECT_FALSE(ZQFilterDispatch::first<ZQAttributeFixer>(quiet, call, "test"));
    EXPECT_FALSE(ZQFilterDispatch::all<ZQAttributeFixer>(quiet, call, "test"));
}

TEST(ZQFilterDispatch, PipeHoldsTheBlockFiltersInOrder)
{
    const auto pipe = ZQFilterPipe::sharedManager();
    EXPECT_EQ(pipe, ZQFilterPipe::sharedManager());
    QStringList order;
    std::vector<plat::ObjectPtr> leafParsers;
    for (const auto& filter : pipe->container()) {
        order << filter->className();
        // A leaf parser must also be a block filter. They are collected in container order, which
        // the comparison below relies on.
        if (dynamic_cast<ZQLeafBlockParser*>(filter.get())) {
            EXPECT_TRUE(dynamic_cast<ZQCommonMarkBlockFilter*>(filter.get()));
            leafParsers.push_back(filter);
        }
    }
    EXPECT_EQ(order, (QStringList{"ZQEscapeFilter", "ZQCodeBlockFilter", "ZQTaskFilter", "ZQListFilter",
                                  "ZQTagEntityFilter", "ZQImageFilter", "ZQLinkFilter", "ZQHeadingFilter",
                                  "ZQSeparatorFilter", "ZQBaseFilter", "ZQQuoteFilter", "ZQHTMLBlockFilter"}));
    // Compares pointers, not names: the accessors must return the very objects held in the
    // container.
    EXPECT_EQ(leafParsers, (std::vector<plat::ObjectPtr>{pipe->codeBlockFilter(), pipe->headingFilter(),
                                                         pipe->dividerFilter()}));
    EXPECT_EQ(pipe->codeBlockFilter()->attributeName(), QStringLiteral("ZQFilterCodeBlock"));
    EXPECT_EQ(pipe->headingFilter()->attributeName(), QStringLiteral("ZQFilterHeading"));
    EXPECT_EQ(pipe->dividerFilter()->attributeName(), QStringLiteral("ZQFilterDivider"));
}

// The export offers a block node only to the filters that declare its type:
// a filter that writes HTML for a node of a type it does not declare would
// be skipped, and the node lost from the page.
TEST(ZQFilterDispatch, EveryHTMLJoinIsOfADeclaredType)
{
    const QString page = QStringLiteral("# h\n\nsetext\n---\n\n> q\n> > n\n\n- item\n- [ ] task\n- [x] done\n\n"
                                        "1. one\n2. two\n\n```c\ncode\n```\n\n    indented\n\n***\n\n"
                                        "<div>\nx\n</div>\n\n[a]: /u\n[^1]: note\n\npara\n");
    ZQRenderContext context;
    context.setRenderTargetType(ZQRenderContext::TargetHTML);
    std::vector<ZQCommonMarkBlockFilter*> filters;
    for (const auto& member : ZQFilterPipe::sharedManager()->container()) {
        if (auto* filter = dynamic_cast<ZQCommonMarkBlockFilter*>(member.get()))
            filters.push_back(filter);
    }
    for (const qint64 dialect : {qint64(0), qint64(ZQDocTreeParser::QuorvelMarkup)}) {
        const ZSTree tree = BlockTrees::parse(page, 70 | dialect);
        // Started afresh for each dialect, so a type written in one can't cover for its absence in
        // the other.
        QSet<quint64> written;
        tree.enumerateTreeRootFirst([&](const ZSTree& node, bool*) {
            const auto text = BlockTrees::nodeOf(node);
            // Leaves only the callback; the walk goes on with the next node.
            if (node.isRoot() || !text)
                return;
            // Filters are asked in pipe order, each with an empty string, until one takes the
            // node; those after it aren't asked about that node.
            for (ZQCommonMarkBlockFilter* filter : filters) {
                QString html;
                if (filter->joinHTMLNode(node, html, context)) {
                    EXPECT_TRUE(filter->joinsHTMLOf(text->nodeType()))
                        << "node type " << text->nodeType() << ", dialect " << dialect;
                    written.insert(text->nodeType());
                    break;
                }
            }
        });
        // The own dialect reads "#" as an item.
        QSet<quint64> expected{ZQNodeType::Quote,      ZQNodeType::ListItem,     ZQNodeType::Task,
                               ZQNodeType::FencedCode, ZQNodeType::IndentedCode, ZQNodeType::Divider};
        if (dialect == 0)
            expected.unite({ZQNodeType::Heading, ZQNodeType::SetextHeading});
        // The sets must be equal, eight types for dialect 0 and six for the other, so a filter
        // that starts writing a further type on this page fails here just as a lost one does.
        EXPECT_EQ(written, expected) << "dialect " << dialect;
    }
}
