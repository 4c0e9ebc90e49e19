#include "kit/filters/ZQParagraphScan.h"

#include <algorithm>
#include <limits>

namespace {

// The stack of a delimiter character; every character readRun reads has one.
std::size_t stackOf(char16_t delimiter)
{
    switch (delimiter) {
    case u'*':
        return 0;
    case u'_':
        return 1;
    case u'~':
        return 2;
    case u'+':
        return 3;
    default:
        return 4;
    }
}

} // namespace

void ZQParagraphScan::DelimiterStacks::start(const char16_t* text, bool quorvelMarkup)
{
    m_text = text;
    m_quorvelMarkup = quorvelMarkup;
    m_bottoms.fill(0);
    m_countedTo = -1;
    m_line = 0;
}

void ZQParagraphScan::DelimiterStacks::clear(std::size_t kept)
{
    for (ZQPerMarkerArray<Opener>& stack : m_stacks) {
        if (stack.capacity() > kept)
            ZQPerMarkerArray<Opener>().swap(stack);
        else
            stack.clear();
    }
}

qint32 ZQParagraphScan::DelimiterStacks::lineAt(qsizetype position)
{
    // Runs come in the text's order: the breaks are counted once, from the first "+" run on.
    if (m_countedTo < 0)
        m_countedTo = position;
    for (; m_countedTo < position; ++m_countedTo) {
        if (m_text[m_countedTo] == u'\n' || m_text[m_countedTo] == u'\r')
            ++m_line;
    }
    return m_line;
}

void ZQParagraphScan::DelimiterStacks::feed(const DelimiterRun& run, ZQPerMarkerArray<PendingSpan>& pairs,
                                            bool elements)
{
    const char16_t d = run.delimiter;
    ZQPerMarkerArray<Opener>& stack = m_stacks[stackOf(d)];
    qsizetype location = run.range.location;
    qsizetype length = run.range.length;
    const quint8 firstModThree = quint8(length % 3);
    const bool both = run.type == 1;
    // A tag is a name on one line: its "+" pair never spans a line break.
    const qint32 line = d == u'+' ? lineAt(location) : 0;
    if (run.type == 1 || run.type == 3) {
        // Markdown's "_" closers are one kind: a failed "__" stops a later
        // "_" from pairing below it too.
        const std::size_t kind = stackOf(d) * KindsPerCharacter
            + (d == u'_' && !m_quorvelMarkup ? 0 : (both ? 3 : 0) + std::size_t(firstModThree));
        qsizetype& bottom = m_bottoms[kind];
        // A Markdown tilde alone strikes nothing: what a pair leaves of a
        // run, one tilde, stays text as a run of one does.
        const qsizetype least = d == u'~' && !m_quorvelMarkup ? 2 : 1;
        // Of a run that can both open and close, the first lengths must not
        // add up to a multiple of three unless both are multiples of three:
        // their remainders must not be one and two.
        const auto ruleOfThree = [&](const Opener& opener) {
            return (opener.both || both) && opener.firstModThree + firstModThree == 3;
        };
        bool found = true;
        while (length >= least) {
            std::ptrdiff_t o = std::ptrdiff_t(stack.size()) - 1;
            for (; o >= 0 && stack[size_t(o)].location >= bottom; --o) {
                const Opener& opener = stack[size_t(o)];
                if (opener.length >= least && !ruleOfThree(opener) && (d != u'+' || opener.line == line))
                    break;
            }
            found = o >= 0 && stack[size_t(o)].location >= bottom;
            if (!found)
                break;
            // The runs between the two go: the openers of this character
            // passed, and those of the others after the opener.
            stack.resize(size_t(o) + 1);
            Opener& opener = stack.back();
            for (ZQPerMarkerArray<Opener>& other : m_stacks) {
                while (&other != &stack && !other.empty() && other.back().location > opener.location)
                    other.pop_back();
            }
            const qsizetype taken = std::min<qsizetype>(opener.length, length);
            opener.length -= qint32(taken);
            pairs.push_back({plat::Range(opener.location + opener.length, taken), plat::Range(location, taken), d,
                             elements});
            location += taken;
            length -= taken;
            if (opener.length == 0)
                stack.pop_back();
        }
        if (!found)
            bottom = run.range.location;
        if (!both || length == 0)
            return;
    } else if (run.type != 2) {
        return;
    }
    stack.push_back({location, qint32(length), line, firstModThree, both});
}

void ZQParagraphScan::pairDelimiters(size_t base, bool forImageAlt)
{
    // Tags an image's alternative text may take are written as element markup.
    const bool elements = forImageAlt || insideImageOpener();
    DelimiterStacks& stacks = m_buffers.linkStacks;
    stacks.start(m_u, m_quorvelMarkup);
    for (size_t k = base; k < m_delimiters.size(); ++k)
        stacks.feed(m_delimiters[k], m_pending, elements);
    stacks.clear(std::numeric_limits<std::size_t>::max());
}
