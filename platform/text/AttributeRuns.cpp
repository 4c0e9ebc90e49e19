#include "platform/text/AttributeRuns.h"

#include <QHash>
#include <algorithm>
#include <iterator>
#include <optional>

namespace plat {

namespace {

// The items of one call: a few inline, more in a vector this thread lends out,
// so that splices do not allocate; a nested call borrows a vector of its own.
template <typename T, std::size_t N>
class Buffer {
public:
    Buffer() = default;
    ~Buffer()
    {
        if (m_far) {
            // Handed back empty: the vector must not keep the dictionaries alive.
            m_far->clear();
            spare() = std::move(*m_far);
        }
    }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    bool empty() const { return size() == 0; }
    std::size_t size() const { return m_far ? m_far->size() : m_size; }
    T& front() { return m_far ? m_far->front() : m_near[0]; }
    T& back() { return m_far ? m_far->back() : m_near[m_size - 1]; }
    void pop_back()
    {
        if (m_far)
            m_far->pop_back();
        else
            --m_size;
    }
    void push_back(T item)
    {
        if (!m_far && m_size < N) {
            m_near[m_size++] = std::move(item);
            return;
        }
        if (!m_far) {
            m_far.emplace(std::move(spare()));
            m_far->clear();
            m_far->insert(m_far->end(), std::make_move_iterator(m_near.begin()),
                          std::make_move_iterator(m_near.begin() + m_size));
        }
        m_far->push_back(std::move(item));
    }
    std::span<const T> items() const
    {
        return m_far ? std::span<const T>(*m_far) : std::span<const T>(m_near.data(), m_size);
    }

private:
    static std::vector<T>& spare()
    {
        thread_local std::vector<T> items;
        return items;
    }

    std::array<T, N> m_near{};
    std::size_t m_size = 0;
    std::optional<std::vector<T>> m_far;
};

using CollectedRuns = Buffer<AttributeRun, 4>;

// Runs enough to be built where they lie rather than collected.
constexpr std::size_t LongStretch = 32;

// The runs that replace a stretch, laid end to end: those collected before
// (the neighbour taken in), a stretch used where it lies, those collected after.
struct RunParts {
    std::span<const AttributeRun> head;
    std::span<const AttributeRun> middle;
    std::span<const AttributeRun> tail;

    std::size_t size() const { return head.size() + middle.size() + tail.size(); }
    const AttributeRun& operator[](std::size_t i) const
    {
        if (i < head.size())
            return head[i];
        i -= head.size();
        return i < middle.size() ? middle[i] : tail[i - middle.size()];
    }
};

// Adds a run to the collected ones, joined to the last when equal.
void collect(CollectedRuns& runs, qsizetype length, const Attributes& attributes)
{
    if (length <= 0)
        return;
    if (!runs.empty() && runs.back().attributes == attributes)
        runs.back().length += length;
    else
        runs.push_back(AttributeRun{length, attributes});
}

// Whether neighbouring runs' dictionaries differ, asked of every pair of a
// long list written whole: most differ in the names they hold, which their
// masks tell in line (a mask worked out here is the one building the list
// needs next), and only those alike in names are compared entry by entry.
bool differ(const Attributes& a, const Attributes& b)
{
    if (a.tableIdentity() == b.tableIdentity())
        return false;
    return a.nameMask() != b.nameMask() || !(a == b);
}

// A node's treap priority (24 bits) from the list's xorshift generator.
quint32 nextPriority(quint32& seed)
{
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return seed >> 8;
}

} // namespace

qsizetype AttributeRuns::length() const
{
    return sumOf(m_root);
}

void AttributeRuns::update(int n)
{
    // Each node looked up once: called along every path a splice changes.
    Node& node = m_nodes[n];
    qsizetype sum = node.length;
    quint64 names = node.attributes.nameMask();
    if (node.left >= 0) {
        const Node& left = m_nodes[node.left];
        sum += left.sum;
        names |= left.subtreeNames;
    }
    if (node.right >= 0) {
        const Node& right = m_nodes[node.right];
        sum += right.sum;
        names |= right.subtreeNames;
    }
    node.sum = sum;
    node.subtreeNames = names;
}

quint64 AttributeRuns::nameBit(const QString& name)
{
    return Attributes::nameBit(name);
}

quint64 AttributeRuns::namesOf(const Attributes& attributes)
{
    return attributes.nameMask();
}

int AttributeRuns::allocate(qsizetype length, const Attributes& attributes, quint64 names)
{
    const quint32 priority = nextPriority(m_seed);
    if (m_free.empty()) {
        // Made whole where it goes, not cleared and then filled in.
        m_nodes.push_back(Node{-1, -1, length, priority, length, attributes, names});
        return int(m_nodes.size() - 1);
    }
    const int n = m_free.back();
    m_free.pop_back();
    Node& node = m_nodes[n];
    node.left = node.right = -1;
    node.priority = priority;
    node.length = node.sum = length;
    node.attributes = attributes;
    node.subtreeNames = names;
    return n;
}

void AttributeRuns::release(int subtree)
{
    if (subtree < 0)
        return;
    // The free list itself is the queue of nodes still to release.
    std::size_t next = m_free.size();
    m_free.push_back(subtree);
    for (; next < m_free.size(); ++next) {
        Node& node = m_nodes[std::size_t(m_free[next])];
        if (node.left >= 0)
            m_free.push_back(node.left);
        if (node.right >= 0)
            m_free.push_back(node.right);
        node.attributes = Attributes();
        // Runs are never empty: a free node is told by its length.
        node.length = node.sum = 0;
    }
}

// Splits t into the first `position` units and the rest; a run across the cut
// becomes two nodes.
void AttributeRuns::split(int t, qsizetype position, int& left, int& right)
{
    if (t < 0) {
        left = right = -1;
        return;
    }
    const qsizetype before = sumOf(m_nodes[t].left);
    const qsizetype after = before + m_nodes[t].length;
    if (position <= before) {
        int l, r;
        split(m_nodes[t].left, position, l, r);
        m_nodes[t].left = r;
        update(t);
        left = l;
        right = t;
    } else if (position >= after) {
        int l, r;
        split(m_nodes[t].right, position - after, l, r);
        m_nodes[t].right = l;
        update(t);
        left = t;
        right = r;
    } else {
        // Same priority as t keeps the heap order of t's former right subtree.
        const Attributes attributes = m_nodes[t].attributes; // allocate() may move the nodes
        const int tail = allocate(after - position, attributes, attributes.nameMask());
        m_nodes[tail].priority = m_nodes[t].priority;
        m_nodes[tail].right = m_nodes[t].right;
        m_nodes[t].right = -1;
        m_nodes[t].length = position - before;
        update(t);
        update(tail);
        left = t;
        right = tail;
    }
}

int AttributeRuns::merge(int a, int b)
{
    if (a < 0)
        return b;
    if (b < 0)
        return a;
    if (m_nodes[a].priority >= m_nodes[b].priority) {
        const int r = merge(m_nodes[a].right, b);
        m_nodes[a].right = r;
        update(a);
        return a;
    }
    const int l = merge(a, m_nodes[b].left);
    m_nodes[b].left = l;
    update(b);
    return b;
}

// Builds the treap of runs in order in linear time (Cartesian tree over the right spine).
int AttributeRuns::build(std::span<const AttributeRun> runs)
{
    return build(runs, false);
}

// joinAlike: the runs may hold empty ones and equal neighbours, left out and
// joined here in the same pass, each dictionary's table read once. A run of
// a list of mutable runs gives its dictionary to its node.
template <typename Run>
int AttributeRuns::build(std::span<Run> runs, bool joinAlike)
{
    // Room for every new node first, growing geometrically: appending run by run
    // must not copy the nodes each time. A long table grows fourfold: each
    // larger array is fresh memory, whose pages fault as the nodes are copied
    // in, and the smaller ones let go are kept for tables of their size, not
    // this one. Doubled, a page styled from one run on touched twice its final
    // table; room not yet written costs address space only.
    const std::size_t fresh = runs.size() > m_free.size() ? runs.size() - m_free.size() : 0;
    if (m_nodes.size() + fresh > m_nodes.capacity()) {
        const std::size_t growth = m_nodes.capacity() * sizeof(Node) >= LargeArrays::Threshold ? 4 : 2;
        m_nodes.reserve(std::max(m_nodes.size() + fresh, growth * m_nodes.capacity()));
    }
    // The right spine of the tree so far, top first: mostly a dozen nodes or
    // so, read and written for every run, so held in a plain array while it
    // fits, without a check per access of where it lies.
    std::array<int, 64> nearSpine;
    std::vector<int> farSpine;
    int* spineData = nearSpine.data();
    std::size_t spineSize = 0;
    std::size_t spineRoom = nearSpine.size();
    const auto push = [&](int n) {
        if (spineSize == spineRoom) {
            farSpine.resize(2 * spineRoom);
            if (spineData == nearSpine.data())
                std::copy_n(nearSpine.data(), spineSize, farSpine.data());
            spineData = farSpine.data();
            spineRoom = farSpine.size();
        }
        spineData[spineSize++] = n;
    };
    // Off the spine a node's subtree is whole (its right child left the
    // spine just before it): its sum and names are final. As update(), in
    // line: it is done for every run.
    const auto finish = [this](int n) {
        Node& node = m_nodes[std::size_t(n)];
        qsizetype sum = node.length;
        quint64 names = node.subtreeNames; // the node's own, set when it was made
        if (node.left >= 0) {
            sum += m_nodes[std::size_t(node.left)].sum;
            names |= m_nodes[std::size_t(node.left)].subtreeNames;
        }
        if (node.right >= 0) {
            sum += m_nodes[std::size_t(node.right)].sum;
            names |= m_nodes[std::size_t(node.right)].subtreeNames;
        }
        node.sum = sum;
        node.subtreeNames = names;
    };
    // The free nodes are taken first; the nodes made new are added in one
    // step and filled in where they lie, with no call per run.
    const std::size_t reused = runs.size() - fresh;
    const std::size_t firstFresh = m_nodes.size();
    m_nodes.resize(firstFresh + fresh);
    std::size_t made = 0;
    for (Run& run : runs) {
        if (joinAlike && run.length <= 0)
            continue;
        // A shared dictionary's names are hashed once, however many runs hold it.
        const quint64 names = namesOf(run.attributes);
        if (joinAlike && made > 0) {
            // The node made last is the spine's top, not yet finished: its
            // names are its own.
            Node& previous = m_nodes[std::size_t(spineData[spineSize - 1])];
            if (previous.attributes.tableIdentity() == run.attributes.tableIdentity()
                || (previous.subtreeNames == names && previous.attributes == run.attributes)) {
                previous.length = previous.length + run.length;
                continue;
            }
        }
        int n;
        if (made >= reused) {
            n = int(firstFresh + (made - reused));
            Node& node = m_nodes[std::size_t(n)];
            node.length = node.sum = run.length;
            node.priority = nextPriority(m_seed);
            if constexpr (std::is_const_v<Run>)
                node.attributes = run.attributes;
            else
                node.attributes = std::move(run.attributes);
            node.subtreeNames = names;
        } else {
            n = allocate(run.length, run.attributes, names);
        }
        ++made;
        const quint32 priority = m_nodes[std::size_t(n)].priority;
        int last = -1;
        while (spineSize > 0 && m_nodes[std::size_t(spineData[spineSize - 1])].priority < priority) {
            last = spineData[--spineSize];
            finish(last);
        }
        m_nodes[std::size_t(n)].left = last;
        if (spineSize > 0)
            m_nodes[std::size_t(spineData[spineSize - 1])].right = n;
        push(n);
    }
    if (made < runs.size())
        m_nodes.resize(firstFresh + (made > reused ? made - reused : 0));
    if (spineSize == 0)
        return -1;
    // The spine's nodes last, from the bottom up, without a walk of the tree.
    const int root = spineData[0];
    while (spineSize > 0)
        finish(spineData[--spineSize]);
    return root;
}

bool AttributeRuns::resizeWithin(qsizetype location, qsizetype removed, const AttributeRun& run)
{
    // The node holding location, as find() walks to it.
    int n = m_root;
    qsizetype base = 0;
    qsizetype runStart = 0;
    while (n >= 0) {
        const Node& node = m_nodes[std::size_t(n)];
        const qsizetype before = sumOf(node.left);
        if (location < base + before) {
            n = node.left;
        } else if (location < base + before + node.length) {
            runStart = base + before;
            break;
        } else {
            base += before + node.length;
            n = node.right;
        }
    }
    if (n < 0)
        return false;
    const int target = n;
    Node& holder = m_nodes[std::size_t(target)];
    const qsizetype delta = run.length - removed;
    // The very dictionary the run holds: an equal copy must still take its place.
    if (location + removed > runStart + holder.length || holder.length + delta <= 0
        || holder.attributes.tableIdentity() != run.attributes.tableIdentity())
        return false;
    // The same walk again, each subtree on the way growing by delta.
    base = 0;
    for (n = m_root; n != target;) {
        Node& node = m_nodes[std::size_t(n)];
        const qsizetype before = sumOf(node.left);
        node.sum += delta;
        if (location < base + before) {
            n = node.left;
        } else {
            base += before + node.length;
            n = node.right;
        }
    }
    holder.length += delta;
    holder.sum += delta;
    return true;
}

AttributeRuns::Found AttributeRuns::find(qsizetype position) const
{
    int n = m_root;
    qsizetype base = 0;
    for (;;) {
        const Node& node = m_nodes[n];
        const qsizetype before = sumOf(node.left);
        if (position < base + before) {
            n = node.left;
        } else if (position < base + before + node.length) {
            return Found{Range(base + before, node.length), &node.attributes};
        } else {
            base += before + node.length;
            n = node.right;
        }
    }
}

template <typename Feed>
void AttributeRuns::replaceRuns(qsizetype start, qsizetype end, const Feed& feed, std::span<const AttributeRun> lying)
{
    Q_ASSERT(0 <= start && start <= end && end <= length());
    CollectedRuns runs;
    // A long stretch of runs maximal among themselves is used where it lies:
    // only its first and last run can join what comes before and after. A
    // short one is collected: three trees joined cost more than its copy.
    const std::span<const AttributeRun> given = lying;
    if (lying.size() < LongStretch || (start == end && end == length()))
        lying = {};
    const auto fed = [&](CollectedRuns& into) {
        feed(into);
        if (lying.empty()) {
            for (const AttributeRun& run : given)
                collect(into, run.length, run.attributes);
        }
    };
    // Text added at the end, as a paragraph is rebuilt piece by piece: the last
    // run grows or new runs go after it, without splitting the tree.
    if (start == end && end == length()) {
        fed(runs);
        std::span<const AttributeRun> items = runs.items();
        if (items.empty())
            return;
        [[maybe_unused]] qsizetype seam = end; // where the first new run starts (checked in debug builds)
        if (m_root >= 0) {
            int last = m_root;
            while (m_nodes[std::size_t(last)].right >= 0)
                last = m_nodes[std::size_t(last)].right;
            if (m_nodes[std::size_t(last)].attributes == items.front().attributes) {
                const qsizetype grown = items.front().length;
                m_nodes[std::size_t(last)].length += grown;
                for (int n = m_root; n >= 0; n = m_nodes[std::size_t(n)].right)
                    m_nodes[std::size_t(n)].sum += grown;
                items = items.subspan(1);
                seam += grown;
            }
        }
        if (!items.empty())
            m_root = merge(m_root, build(items));
#ifndef QT_NO_DEBUG
        for (const AttributeRun& run : items) {
            Q_ASSERT(run.length > 0);
            assertSeam(seam);
            seam += run.length;
        }
#endif
        return;
    }
    // Take in the neighbouring runs so that equal neighbours can join.
    if (start > 0) {
        const Found before = find(start - 1);
        collect(runs, start - before.range.location, *before.attributes);
        start = before.range.location;
    }
    fed(runs); // reads only: the runs change after every run is collected
    // Made only for a stretch used where it lies: most splices are short.
    std::optional<CollectedRuns> after;
    std::span<const AttributeRun> middle;
    if (!lying.empty()) {
        collect(runs, lying.front().length, lying.front().attributes);
        middle = lying.subspan(1, lying.size() - 2);
        after.emplace();
        after->push_back(lying.back());
    }
    CollectedRuns& last = after ? *after : runs;
    if (end < length()) {
        const Found next = find(end);
        collect(last, next.range.end() - end, *next.attributes);
        end = next.range.end();
    }
    const RunParts parts{runs.items(), middle, after ? after->items() : std::span<const AttributeRun>()};

    // Runs that line up one for one with the nodes of [start, end) only give them
    // new dictionaries: restyling whole runs, what a repair mostly does, then needs
    // no split, merge or new node. The runs come out the same as by the splice;
    // only the tree's shape differs.
    const auto restyleInPlace = [&](const RunParts& items) -> bool {
        if (items.size() == 0 || start >= end || m_root < 0)
            return false;
        // Text of another length (a replacement) cannot line up with the nodes.
        qsizetype total = 0;
        for (std::size_t i = 0; i < items.size(); ++i)
            total += items[i].length;
        if (total != end - start)
            return false;
        // [start, end) begins and ends at run boundaries: the caller took in the
        // neighbouring runs whole.
        Buffer<int, 8> nodes;
        bool aligned = true;
        const auto collectNodes = [&](const auto& self, int n, qsizetype base) -> void {
            const Node& node = m_nodes[std::size_t(n)];
            const qsizetype nodeStart = base + sumOf(node.left);
            const qsizetype nodeEnd = nodeStart + node.length;
            if (start < nodeStart && node.left >= 0)
                self(self, node.left, base);
            if (!aligned)
                return;
            if (start <= nodeStart && nodeEnd <= end) {
                if (nodes.size() >= items.size() || items[nodes.size()].length != node.length) {
                    aligned = false;
                    return;
                }
                nodes.push_back(n);
            }
            if (nodeEnd < end && node.right >= 0)
                self(self, node.right, nodeEnd);
        };
        collectNodes(collectNodes, m_root, 0);
        if (!aligned || nodes.size() != items.size())
            return false;

        const std::span<const int> changed = nodes.items();
        for (std::size_t i = 0; i < changed.size(); ++i) {
            Node& node = m_nodes[std::size_t(changed[i])];
            if (node.attributes.tableIdentity() == items[i].attributes.tableIdentity())
                continue;
            node.attributes = items[i].attributes;
        }
        // The name masks of every subtree that holds a changed node.
        const auto refresh = [&](const auto& self, int n, qsizetype base) -> void {
            const qsizetype nodeStart = base + sumOf(m_nodes[std::size_t(n)].left);
            const qsizetype nodeEnd = nodeStart + m_nodes[std::size_t(n)].length;
            if (start < nodeStart && m_nodes[std::size_t(n)].left >= 0)
                self(self, m_nodes[std::size_t(n)].left, base);
            if (nodeEnd < end && m_nodes[std::size_t(n)].right >= 0)
                self(self, m_nodes[std::size_t(n)].right, nodeEnd);
            update(n);
        };
        refresh(refresh, m_root, 0);
        return true;
    };
    if (!restyleInPlace(parts)) {
        int head, replaced, tail;
        split(m_root, start, head, replaced);
        split(replaced, end - start, replaced, tail);
        release(replaced);
        head = merge(head, build(parts.head));
        head = merge(head, build(parts.middle));
        m_root = merge(merge(head, build(parts.tail)), tail);
    }
#ifndef QT_NO_DEBUG
    // The new runs meet their neighbours at run boundaries and differ from them,
    // so the list stays one of maximal, non-empty runs.
    qsizetype seam = start;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        Q_ASSERT(parts[i].length > 0);
        assertSeam(seam);
        seam += parts[i].length;
    }
    assertSeam(seam);
#endif
}

void AttributeRuns::assertSeam([[maybe_unused]] qsizetype position) const
{
#ifndef QT_NO_DEBUG
    if (position <= 0 || position >= length())
        return;
    const Found before = find(position - 1);
    const Found after = find(position);
    Q_ASSERT(before.range.end() == position && after.range.location == position);
    Q_ASSERT(!(*before.attributes == *after.attributes));
#endif
}

void AttributeRuns::splice(qsizetype location, qsizetype removed, std::span<const AttributeRun> runs)
{
    // All runs replaced by runs already maximal (a decoded page): built as
    // they are, without collecting a copy of them first.
    // Text made with one dictionary: its one node, without building a tree.
    if (m_root < 0 && removed == 0 && runs.size() == 1 && runs.front().length > 0) {
        m_nodes.clear();
        m_free.clear();
        m_root = allocate(runs.front().length, runs.front().attributes, namesOf(runs.front().attributes));
        return;
    }
    // Rewrites that keep the dictionary of the text they replace (escapes,
    // element tags in unmarked text) leave the runs as they are.
    if (runs.size() == 1 && resizeWithin(location, removed, runs.front()))
        return;
    if (location == 0 && removed == length()) {
        buildWhole(runs);
        return;
    }
    // Runs before this index are known to be maximal: not compared again.
    std::size_t maximalBefore = 0;
    if (runs.size() >= LongStretch) {
        // Runs written whole (a row of blocks styled) are mostly maximal already.
        while (maximalBefore < runs.size() && runs[maximalBefore].length > 0
               && (maximalBefore == 0 || differ(runs[maximalBefore].attributes, runs[maximalBefore - 1].attributes)))
            ++maximalBefore;
        if (maximalBefore == runs.size()) {
            replaceRuns(location, location + removed, [](CollectedRuns&) {}, runs);
            return;
        }
    }
    replaceRuns(location, location + removed, [&](CollectedRuns& collected) {
        // The first may still join the run before.
        for (std::size_t i = 0; i < runs.size(); ++i) {
            if (i > 0 && i < maximalBefore)
                collected.push_back(runs[i]);
            else
                collect(collected, runs[i].length, runs[i].attributes);
        }
    }, {});
}

void AttributeRuns::spliceTaking(qsizetype location, qsizetype removed, std::span<AttributeRun> runs)
{
    if (location == 0 && removed == length())
        buildWhole(runs);
    else
        splice(location, removed, std::span<const AttributeRun>(runs));
}

template <typename Run>
void AttributeRuns::buildWhole(std::span<Run> runs)
{
    m_nodes.clear();
    m_free.clear();
    // A page built whole is mostly edited a little next (a few lines
    // appended, a block restyled): a sixteenth more room takes those
    // without copying the whole table into a new one twice its size.
    m_nodes.reserve(runs.size() + runs.size() / 16);
    m_root = build(runs, true);
}

void AttributeRuns::splice(qsizetype location, qsizetype removed, const AttributeRuns& source, Range range)
{
    replaceRuns(location, location + removed, [&](CollectedRuns& collected) {
        if (range.length <= 0)
            return;
        for (Cursor c(source, range.location, true); c.isValid() && c.start() < range.end(); c.advance())
            collect(collected, std::min(c.end(), range.end()) - std::max(c.start(), range.location), c.attributes());
    }, {});
}

void AttributeRuns::assign(std::span<const AttributeStretch> stretches)
{
    if (stretches.empty())
        return;
    const qsizetype start = stretches.front().range.location;
    const qsizetype end = stretches.back().range.end();
    replaceRuns(start, end, [&](CollectedRuns& collected) {
        qsizetype at = start;
        for (const AttributeStretch& stretch : stretches) {
            Q_ASSERT(stretch.range.location >= at);
            if (stretch.range.location > at) {
                for (Cursor c(*this, at, true); c.isValid() && c.start() < stretch.range.location; c.advance())
                    collect(collected, std::min(c.end(), stretch.range.location) - std::max(c.start(), at),
                            c.attributes());
            }
            collect(collected, stretch.range.length, stretch.attributes);
            at = stretch.range.end();
        }
    }, {});
}

qsizetype AttributeRuns::firstWithName(int n, qsizetype base, qsizetype position, quint64 nameBit) const
{
    if (n < 0 || !(m_nodes[n].subtreeNames & nameBit))
        return NotFound;
    const Node& node = m_nodes[n];
    const qsizetype start = base + sumOf(node.left);
    const qsizetype end = start + node.length;
    if (position < start) {
        const qsizetype found = firstWithName(node.left, base, position, nameBit);
        if (found != NotFound)
            return found;
    }
    if (position < end && (node.attributes.nameMask() & nameBit))
        return start;
    return firstWithName(node.right, end, position, nameBit);
}

qsizetype AttributeRuns::lastWithName(int n, qsizetype base, qsizetype position, quint64 nameBit) const
{
    if (n < 0 || !(m_nodes[n].subtreeNames & nameBit))
        return NotFound;
    const Node& node = m_nodes[n];
    const qsizetype start = base + sumOf(node.left);
    const qsizetype end = start + node.length;
    if (position > end) {
        const qsizetype found = lastWithName(node.right, end, position, nameBit);
        if (found != NotFound)
            return found;
    }
    if (position > start && (node.attributes.nameMask() & nameBit))
        return end;
    return lastWithName(node.left, base, position, nameBit);
}

qsizetype AttributeRuns::nextRunWithName(quint64 nameBit, qsizetype position, bool forward) const
{
    const qsizetype found = forward ? firstWithName(m_root, 0, position, nameBit)
                                    : lastWithName(m_root, 0, position, nameBit);
    if (found == NotFound)
        return forward ? length() : 0;
    return found;
}

std::vector<AttributeRun> AttributeRuns::runsIn(Range range) const
{
    std::vector<AttributeRun> runs;
    if (range.length <= 0)
        return runs;
    for (Cursor c(*this, range.location, true); c.isValid() && c.start() < range.end(); c.advance()) {
        const qsizetype from = std::max(c.start(), range.location);
        const qsizetype to = std::min(c.end(), range.end());
        Q_ASSERT(from < to);
        Q_ASSERT(runs.empty() || !(runs.back().attributes == c.attributes()));
        runs.push_back(AttributeRun{to - from, c.attributes()});
    }
    return runs;
}

bool AttributeRuns::operator==(const AttributeRuns& other) const
{
    if (length() != other.length())
        return false;
    if (isEmpty())
        return true;
    Cursor a(*this, 0, true);
    Cursor b(other, 0, true);
    for (; a.isValid() && b.isValid(); a.advance(), b.advance()) {
        if (a.range() != b.range() || a.attributes() != b.attributes())
            return false;
    }
    return a.isValid() == b.isValid();
}

AttributeRuns::Cursor::Cursor(const AttributeRuns& runs, qsizetype position, bool forward)
    : m_runs(&runs), m_forward(forward)
{
    seek(position);
}

void AttributeRuns::Cursor::seek(qsizetype position)
{
    const AttributeRuns& runs = *m_runs;
    m_path.clear();
    m_node = -1;
    int n = runs.m_root;
    qsizetype base = 0;
    while (n >= 0) {
        const Node& node = runs.m_nodes[n];
        const qsizetype before = runs.sumOf(node.left);
        if (position < base + before) {
            if (m_forward)
                m_path.push(n);
            n = node.left;
        } else if (position < base + before + node.length) {
            m_node = n;
            m_start = base + before;
            return;
        } else {
            if (!m_forward)
                m_path.push(n);
            base += before + node.length;
            n = node.right;
        }
    }
    m_path.clear();
}

void AttributeRuns::Cursor::advanceToName(quint64 nameBits)
{
    Q_ASSERT(m_forward && m_node >= 0);
    const AttributeRuns& runs = *m_runs;
    const auto& nodes = runs.m_nodes;
    // In order after the current run come its right subtree, then each
    // ancestor the path holds followed by that ancestor's right subtree.
    qsizetype start = m_start + nodes[m_node].length;
    int subtree = nodes[m_node].right;
    for (;;) {
        if (subtree >= 0 && (nodes[subtree].subtreeNames & nameBits)) {
            // The first run of the subtree with the bits: leftmost first.
            int n = subtree;
            for (;;) {
                const Node& node = nodes[n];
                if (node.left >= 0 && (nodes[node.left].subtreeNames & nameBits)) {
                    m_path.push(n);
                    n = node.left;
                    continue;
                }
                start += runs.sumOf(node.left);
                if (node.attributes.nameMask() & nameBits) {
                    m_node = n;
                    m_start = start;
                    return;
                }
                start += node.length;
                n = node.right;
            }
        }
        start += runs.sumOf(subtree);
        if (m_path.isEmpty()) {
            m_node = -1;
            m_start = start;
            return;
        }
        const int ancestor = m_path.pop();
        if (nodes[ancestor].attributes.nameMask() & nameBits) {
            m_node = ancestor;
            m_start = start;
            return;
        }
        start += nodes[ancestor].length;
        subtree = nodes[ancestor].right;
    }
}

bool AttributeRuns::Cursor::mayHold(quint64 nameBit) const
{
    return m_runs->m_nodes[m_node].attributes.nameMask() & nameBit;
}

qsizetype AttributeRuns::Cursor::end() const
{
    return m_start + m_runs->m_nodes[m_node].length;
}

const Attributes& AttributeRuns::Cursor::attributes() const
{
    return m_runs->m_nodes[m_node].attributes;
}

void AttributeRuns::Cursor::advance()
{
    const auto& nodes = m_runs->m_nodes;
    const qsizetype length = nodes[m_node].length;
    int next = m_forward ? nodes[m_node].right : nodes[m_node].left;
    if (next >= 0) {
        for (;;) {
            const int inner = m_forward ? nodes[next].left : nodes[next].right;
            if (inner < 0)
                break;
            m_path.push(next);
            next = inner;
        }
    } else if (!m_path.isEmpty()) {
        next = m_path.pop();
    }
    m_node = next;
    if (m_forward)
        m_start += length;
    else if (m_node >= 0)
        m_start -= nodes[m_node].length;
    // Runs follow each other without gaps: the next one starts where this ended.
    Q_ASSERT(m_node < 0 || (nodes[m_node].length > 0 && m_start >= 0 && end() <= m_runs->length()));
}

} // namespace plat
