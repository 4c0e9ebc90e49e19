#include "platform/text/Attributes.h"

#include <QVarLengthArray>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <utility>

namespace plat {

namespace {

// Names of equal length that are not the same data, compared out of line:
// the names found are mostly the very constants asked for.
[[gnu::noinline]] bool sameCharacters(const QChar* a, const QChar* b, qsizetype size)
{
    return std::memcmp(a, b, std::size_t(size) * sizeof(QChar)) == 0;
}

// Attribute names are mostly the same few string constants: equal data is
// checked before the characters. Asked for every entry a search or a
// comparison passes: always in line.
[[gnu::always_inline]] inline bool sameName(const QString& a, const QString& b)
{
    // Names read from an archive are copies of the constants: compared in
    // place, not through the general string comparison.
    if (a.size() != b.size())
        return false;
    const QChar* const x = a.constData();
    const QChar* const y = b.constData();
    return x == y || sameCharacters(x, y, a.size());
}

// Value equality, the same object first: dictionaries of neighbouring runs
// mostly share their fonts, colours and styles.
[[gnu::always_inline]] inline bool sameValue(const Value& a, const Value& b)
{
    const auto* x = std::get_if<ObjectPtr>(&a.storage());
    const auto* y = std::get_if<ObjectPtr>(&b.storage());
    if (x && y)
        return objectsEqual(*x, *y);
    return a == b;
}

// The same value in every respect, not only an equal one (1 and 1.0 are
// equal values of two kinds, and so are 0.0 and -0.0): a setting of it
// changes nothing.
bool identical(const Value& a, const Value& b)
{
    const auto* x = std::get_if<ObjectPtr>(&a.storage());
    const auto* y = std::get_if<ObjectPtr>(&b.storage());
    if (x || y)
        return x && y && *x == *y;
    const auto* d = std::get_if<double>(&a.storage());
    const auto* e = std::get_if<double>(&b.storage());
    if (d || e)
        return d && e && std::bit_cast<std::uint64_t>(*d) == std::bit_cast<std::uint64_t>(*e);
    return a.storage() == b.storage();
}

// The entries of a table read by position: an overlay's own entry where it
// stands, its base's elsewhere. Set up once for a walk over many positions.
class Positions {
public:
    // None: a dictionary without a table.
    Positions() = default;
    explicit Positions(const Attributes::Table& table)
        : m_entries(table.overlays() ? table.overlay().base->entries() : table.entries()),
          m_own(table.overlays() ? &table.overlay().entry : nullptr),
          m_ownAt(table.overlays() ? table.replaced : table.count)
    {
    }
    const Attributes::Entry& operator[](std::size_t k) const { return k == m_ownAt ? *m_own : m_entries[k]; }
    // The name at k: an overlay's own entry bears its base's.
    const QString& name(std::size_t k) const { return m_entries[k].first; }

private:
    const Attributes::Entry* m_entries = nullptr;
    const Attributes::Entry* m_own = nullptr;
    std::size_t m_ownAt = 0; // past the end in a table of its own
};

// QString's order (by UTF-16 units) without its out-of-line comparison.
// Names share their prefixes ("ZQTA", "ZQFilter"): four units are compared
// at a time while they agree, and the first unequal unit decides.
bool nameBefore(const QString& a, const QString& b)
{
    const qsizetype common = std::min(a.size(), b.size());
    const char16_t* const x = reinterpret_cast<const char16_t*>(a.constData());
    const char16_t* const y = reinterpret_cast<const char16_t*>(b.constData());
    qsizetype i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 4 <= common; i += 4) {
            std::uint64_t u;
            std::uint64_t v;
            std::memcpy(&u, x + i, sizeof u);
            std::memcpy(&v, y + i, sizeof v);
            if (u != v) {
                // The lowest differing bit lies in the first unequal unit.
                const qsizetype unit = i + std::countr_zero(u ^ v) / 16;
                return x[unit] < y[unit];
            }
        }
    }
    for (; i < common; ++i) {
        if (x[i] != y[i])
            return x[i] < y[i];
    }
    return a.size() < b.size();
}

// The memory this thread's new tables take; null: the heap. Read for every
// table made: at a fixed offset in the static thread block (the library is
// linked, never loaded later), without a call to the dynamic lookup.
[[gnu::tls_model("initial-exec")]] constinit thread_local const Attributes::Memory* tableMemory = nullptr;

// The entries follow the table in its block.
static_assert(sizeof(Attributes::Table) % alignof(Attributes::Entry) == 0);
static_assert(alignof(Attributes::Table) >= alignof(Attributes::Entry));

// Appends an entry to a table with room for it.
template <typename... Args>
void append(Attributes::Table& table, Args&&... args)
{
    std::construct_at(table.entries() + table.count, std::forward<Args>(args)...);
    ++table.count;
}

} // namespace

Attributes::Attributes(std::initializer_list<ValueMap::value_type> entries)
{
    if (entries.size() == 0)
        return;
    detach(entries.size());
    for (const auto& [name, value] : entries)
        set(name, value);
    if (m_table->count == 0)
        *this = Attributes();
}

Attributes::Attributes(ValueMap map)
{
    std::erase_if(map, [](const auto& entry) { return entry.second.isNull(); });
    if (map.empty())
        return;
    Entries entries;
    entries.reserve(map.size());
    for (auto& [name, value] : map)
        entries.emplace_back(name, std::move(value));
    *this = makeTable(std::move(entries));
}

Attributes Attributes::fromEntries(Entries entries)
{
    const auto before = [](const Entry& a, const Entry& b) { return a.first < b.first; };
    // Archives write names in order: sorting is for hand-made input.
    if (std::adjacent_find(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
            return !(a.first < b.first);
        }) != entries.end()) {
        std::stable_sort(entries.begin(), entries.end(), before);
        // Of equal names keep the last one.
        Entries unique;
        unique.reserve(entries.size());
        for (auto& entry : entries) {
            if (!unique.empty() && unique.back().first == entry.first)
                unique.back() = std::move(entry);
            else
                unique.push_back(std::move(entry));
        }
        entries = std::move(unique);
    }
    std::erase_if(entries, [](const Entry& entry) { return entry.second.isNull(); });
    Attributes attributes;
    if (!entries.empty())
        attributes = makeTable(std::move(entries));
    return attributes;
}

namespace {

// A block for a table from this thread's memory.
std::pair<void*, const Attributes::Memory*> tableBlock(std::size_t bytes)
{
    const Attributes::Memory* memory = tableMemory;
    return {memory ? memory->allocate(bytes, alignof(Attributes::Table)) : ::operator new(bytes), memory};
}

} // namespace

Attributes Attributes::withRoom(std::size_t room)
{
    // Room for one at least: a table without room is an overlay.
    room = std::max<std::size_t>(room, 1);
    const auto [block, memory] = tableBlock(sizeof(Table) + room * sizeof(Entry));
    return Attributes(new (block) Table(memory, std::uint32_t(room)));
}

template <class V>
Attributes Attributes::overlaid(Table& base, std::size_t at, V&& value)
{
    static_assert(sizeof(Table) % alignof(Overlay) == 0);
    const auto [block, memory] = tableBlock(sizeof(Table) + sizeof(Overlay));
    Attributes made(new (block) Table(memory, 0));
    Table& table = *made.m_table;
    new (&table.overlay()) Overlay{Entry(base.entries()[at].first, std::forward<V>(value)), &base};
    hold(&base);
    table.count = base.count;
    table.replaced = std::uint32_t(at);
    return made;
}

void Attributes::destroy(Table* table) noexcept
{
    Table* base = nullptr;
    if (table->overlays()) {
        base = table->overlay().base;
        std::destroy_at(&table->overlay());
    } else {
        std::destroy_n(table->entries(), table->count);
    }
    const Memory* memory = table->memory;
    table->~Table();
    if (memory)
        memory->deallocate(table);
    else
        ::operator delete(table);
    // Its last overlay may be the base's last holder (a base is no overlay:
    // this goes one step deep).
    if (base && lastHolder(base))
        destroy(base);
}

Attributes Attributes::makeTable(Entries entries)
{
    Attributes made = withRoom(entries.size());
    for (Entry& entry : entries)
        append(*made.m_table, std::move(entry));
    return made;
}

quint64 Attributes::nameBit(const QString& name)
{
    // Called for every name of every new run: hashing whole names cost more
    // than the rest of a run's bookkeeping. Two names sharing a bit only make
    // a walk look at a few more runs, so the length and five characters spread
    // from the end (names share their prefixes), mixed once, serve.
    const qsizetype size = name.size();
    quint32 h = quint32(size);
    if (size > 0) {
        const QChar* c = name.constData();
        h = h * 31 + c[size - 1].unicode();
        h = h * 31 + c[size / 2].unicode();
        h = h * 31 + c[size * 3 / 4].unicode();
        h = h * 31 + c[size / 4].unicode();
        h = h * 31 + c[size > 1 ? size - 2 : 0].unicode();
    }
    h ^= h >> 16;
    h *= 0x45D9F3Bu;
    h ^= h >> 16;
    return quint64(1) << (h & 63);
}

quint64 Attributes::workOutNameMask() const
{
    quint64 names = 0;
    for (const Entry& entry : *this)
        names |= nameBit(entry.first);
    m_table->names.store(names, std::memory_order_relaxed);
    return names;
}

const Value* Attributes::find(const QString& name) const
{
    if (!m_table)
        return nullptr;
    if (m_table->overlays())
        return findOverlaid(name);
    for (const Entry& entry : std::span(m_table->entries(), m_table->count)) {
        if (sameName(entry.first, name))
            return &entry.second;
    }
    return nullptr;
}

const Value* Attributes::findOverlaid(const QString& name) const
{
    // An overlay's names are its base's, searched where they lie; only the
    // one found is asked whether it is the one replaced.
    const Overlay& overlay = m_table->overlay();
    const Entry* const first = overlay.base->entries();
    for (const Entry& entry : std::span(first, m_table->count)) {
        if (sameName(entry.first, name))
            return &entry == first + m_table->replaced ? &overlay.entry.second : &entry.second;
    }
    return nullptr;
}

namespace {

// What value() lends for a name not held: made before any call, so that no
// call asks whether it is made yet.
constinit const Value noValue;

} // namespace

const Value& Attributes::value(const QString& name) const
{
    const Value* found = find(name);
    return found ? *found : noValue;
}

ValueMap Attributes::map() const
{
    return ValueMap(begin(), end());
}

Attributes::Table& Attributes::detach(std::size_t room)
{
    const std::size_t held = size();
    if (!m_table || !heldAlone() || held + room > m_table->capacity) {
        // An overlay (no room) is made a table of its own, its base's entries copied.
        const bool own = m_table && heldAlone() && !m_table->overlays();
        // A copy holds the room asked for and no more: most are made to
        // replace a value (a marker's pair in a shared dictionary) and stay
        // in a run for the life of the page. A table outgrown grows by half
        // (two at least), so that names set one by one cost no more than a list's.
        const std::size_t wanted = held + room;
        Attributes copy = withRoom(own ? std::max(wanted, held + std::max<std::size_t>(held / 2, 2)) : wanted);
        if (m_table) {
            // Entries of a table held by this dictionary alone move over.
            if (own) {
                for (Entry& entry : std::span(m_table->entries(), held))
                    append(*copy.m_table, std::move(entry));
            } else {
                for (const Entry& entry : *this)
                    append(*copy.m_table, entry);
            }
            // The copy holds the same names until the caller changes them. A
            // shared table works its mask out once for all its copies (a
            // marker's dictionary is one per item), not each copy again.
            copy.m_table->names.store(own ? m_table->names.load(std::memory_order_relaxed) : nameMask(),
                                      std::memory_order_relaxed);
        }
        *this = std::move(copy);
    }
    // Only this dictionary holds the table now: the caller may change it.
    return *m_table;
}

template <class V>
Attributes Attributes::replacedAt(std::size_t at, V&& value) const
{
    const std::size_t count = size();
    // Made once per marker of a page: the copy of a table of its own, or of an
    // overlay replaced where it replaces, is an overlay of that table, its
    // other entries not copied. A table of one entry is copied whole (an
    // overlay would be no smaller and would keep it alive).
    Table* const base = !m_table->overlays()        ? m_table
                        : at == m_table->replaced ? m_table->overlay().base
                                                  : nullptr;
    // The same names: a shared table works its mask out once for all its copies.
    const quint64 names = nameMask();
    if (base && count > 1) {
        Attributes copy = overlaid(*base, at, std::forward<V>(value));
        copy.m_table->names.store(names, std::memory_order_relaxed);
        return copy;
    }
    // A whole copy, apart: the overlay, made far more often, keeps a call of
    // few registers.
    return [&]() __attribute__((noinline)) {
        Attributes copy = withRoom(count);
        Table& table = *copy.m_table;
        // The entries around the new value are copied without asking each
        // whether it is the one replaced.
        const Positions held(*m_table);
        for (std::size_t k = 0; k < at; ++k)
            append(table, held[k]);
        append(table, held.name(at), std::forward<V>(value));
        for (std::size_t k = at + 1; k < count; ++k)
            append(table, held[k]);
        table.names.store(names, std::memory_order_relaxed);
        return copy;
    }();
}

template <class V>
Attributes Attributes::withValue(const QString& name, V&& value) const
{
    if (!value.isNull() && m_table) {
        // Names only: an overlay's lie in its base.
        const Entry* const held = m_table->overlays() ? m_table->overlay().base->entries() : m_table->entries();
        for (std::size_t k = 0; k < m_table->count; ++k) {
            if (sameName(held[k].first, name))
                return replacedAt(k, std::forward<V>(value));
        }
    }
    Attributes copy = *this;
    copy.set(name, std::forward<V>(value));
    return copy;
}

Attributes Attributes::with(const QString& name, const Value& value) const
{
    return withValue(name, value);
}

Attributes Attributes::with(const QString& name, Value&& value) const
{
    return withValue(name, std::move(value));
}

void Attributes::set(const QString& name, Value value)
{
    if (value.isNull()) {
        remove(name);
        return;
    }
    // Mostly a name already held gets a new value: found by the cheap
    // equality, among the names alone (an overlay's lie in its base).
    const Entry* const held = !m_table            ? nullptr
                              : m_table->overlays() ? m_table->overlay().base->entries()
                                                    : m_table->entries();
    for (std::size_t at = 0; at < size(); ++at) {
        if (sameName(held[at].first, name)) {
            // A shared table (a marker's pair set in its kind's dictionary)
            // is copied with the new value in place: the old one is neither
            // copied nor then replaced.
            if (!heldAlone())
                *this = replacedAt(at, std::move(value));
            else if (!m_table->overlays())
                m_table->entries()[at].second = std::move(value);
            else if (at == m_table->replaced)
                m_table->overlay().entry.second = std::move(value);
            else
                *this = replacedAt(at, std::move(value));
            return;
        }
    }
    const Iterator first = begin();
    const Iterator last = end();
    const std::ptrdiff_t at = std::find_if_not(first, last, [&](const Entry& entry) {
                                  return nameBefore(entry.first, name);
                              }) - first;
    // Made before the table may move: name may be one of its own entries'.
    Entry added(name, std::move(value));
    Table& table = detach(1);
    Entry* const data = table.entries();
    // The entries after the new one step back by one.
    if (std::size_t(at) == table.count) {
        append(table, std::move(added));
    } else {
        append(table, std::move(data[table.count - 1]));
        std::move_backward(data + at, data + table.count - 2, data + table.count - 1);
        data[at] = std::move(added);
    }
    // A known mask takes the new name's bit; an unknown one is worked out when asked.
    if (const quint64 known = table.names.load(std::memory_order_relaxed))
        table.names.store(known | nameBit(data[at].first), std::memory_order_relaxed);
}

void Attributes::setAll(Entries added)
{
    // The new entries in name order; of a name given twice the last counts.
    // A handful: an insertion sort, stable and without a buffer.
    for (std::size_t i = 1; i < added.size(); ++i) {
        for (std::size_t j = i; j > 0 && nameBefore(added[j].first, added[j - 1].first); --j)
            std::swap(added[j], added[j - 1]);
    }
    const auto lastOfName = std::unique(added.rbegin(), added.rend(), [](const Entry& a, const Entry& b) {
        return sameName(a.first, b.first);
    });
    added.erase(added.begin(), lastOfName.base());

    // One pass over both lists, both in name order, into the new table.
    Attributes made = withRoom(size() + added.size());
    Table* const table = made.m_table;
    quint64 addedNames = 0;
    bool removed = false;
    auto held = begin();
    const auto heldEnd = end();
    for (Entry& entry : added) {
        while (held != heldEnd && nameBefore(held->first, entry.first))
            append(*table, *held++);
        const bool replaces = held != heldEnd && sameName(held->first, entry.first);
        if (replaces)
            ++held;
        if (entry.second.isNull()) {
            removed = removed || replaces;
            continue;
        }
        addedNames |= nameBit(entry.first);
        append(*table, std::move(entry));
    }
    for (; held != heldEnd; ++held)
        append(*table, *held);

    // A known mask takes the new names' bits unless a name went (another may
    // share its bit); an unknown one is worked out when asked.
    const bool wasEmpty = !m_table;
    const quint64 known = wasEmpty ? 0 : m_table->names.load(std::memory_order_relaxed);
    if (table->count == 0) {
        *this = Attributes();
        return;
    }
    if ((known || wasEmpty) && !removed)
        table->names.store(known | addedNames, std::memory_order_relaxed);
    *this = std::move(made);
}

void Attributes::setInOrder(std::span<const Setting> settings)
{
    if (settings.empty())
        return;
    // One walk over both lists, both in name order, finds where each setting
    // goes: the new table is then sized exactly and filled without comparing
    // names again.
    const std::size_t count = size();
    const Positions held = m_table ? Positions(*m_table) : Positions();
    struct Place {
        std::size_t at; // the held entry it replaces or goes before
        bool replaces;
    };
    QVarLengthArray<Place, 16> places;
    std::size_t added = 0;
    std::size_t changed = 0; // settings of another value than the held one
    std::size_t lastChanged = 0;
    quint64 addedNames = 0;
    std::size_t k = 0;
    for (const Setting& setting : settings) {
        // Mostly the setting's name is the very string of a held one (both
        // copies of one constant): found by its data alone, the names passed
        // on the way come before it, with no comparison of their characters.
        std::size_t same = k;
        while (same < count && held.name(same).constData() != setting.name->constData())
            ++same;
        bool replaces = same < count && held.name(same).size() == setting.name->size();
        if (replaces) {
            k = same;
        } else {
            for (; k < count; ++k) {
                if (sameName(held.name(k), *setting.name)) {
                    replaces = true;
                    break;
                }
                if (!nameBefore(held.name(k), *setting.name))
                    break;
            }
        }
        if (!replaces) {
            ++added;
            addedNames |= nameBit(*setting.name);
        }
        if (!replaces || !identical(held[k].second, *setting.value)) {
            ++changed;
            lastChanged = std::size_t(places.size());
        }
        places.append({k, replaces});
        // The next setting comes after the entry this one replaces.
        k += replaces ? 1 : 0;
    }
    if (changed == 0)
        return;
    // A table held by this dictionary alone is changed in place, or its
    // entries move over, unless a setting reads its name or value from one
    // of them (each takes the value held before any changed).
    const auto inTable = [this](const void* at) {
        const auto address = reinterpret_cast<std::uintptr_t>(at);
        return address >= reinterpret_cast<std::uintptr_t>(m_table->entries())
            && address < reinterpret_cast<std::uintptr_t>(m_table->entries() + m_table->count);
    };
    const bool own = m_table && heldAlone() && !m_table->overlays()
        && std::none_of(settings.begin(), settings.end(),
                        [&](const Setting& setting) { return inTable(setting.name) || inTable(setting.value); });
    if (added == 0) {
        // Held names take new values: in place in a table of its own; a
        // shared one with one value replaced lies over it (as set() does).
        if (own) {
            for (std::size_t i = 0; i < settings.size(); ++i)
                m_table->entries()[places[qsizetype(i)].at].second = *settings[i].value;
            return;
        }
        if (changed == 1) {
            *this = replacedAt(places[qsizetype(lastChanged)].at, *settings[lastChanged].value);
            return;
        }
    }
    Attributes made = withRoom(count + added);
    Table* const table = made.m_table;
    std::size_t from = 0;
    const auto takeHeld = [&](std::size_t to) {
        for (; from < to; ++from) {
            if (own)
                append(*table, std::move(m_table->entries()[from]));
            else
                append(*table, held[from]);
        }
    };
    for (std::size_t i = 0; i < settings.size(); ++i) {
        const Place place = places[qsizetype(i)];
        takeHeld(place.at);
        if (place.replaces) {
            append(*table, held.name(place.at), *settings[i].value);
            ++from;
        } else {
            append(*table, *settings[i].name, *settings[i].value);
        }
    }
    takeHeld(count);
    // A known mask takes the new names' bits; an unknown one is worked out when asked.
    const quint64 known = m_table ? m_table->names.load(std::memory_order_relaxed) : 0;
    if (known || !m_table)
        table->names.store(known | addedNames, std::memory_order_relaxed);
    *this = std::move(made);
}

void Attributes::remove(const QString& name)
{
    if (!contains(name))
        return;
    Table& table = detach(0);
    Entry* const kept = std::remove_if(table.entries(), table.entries() + table.count,
                                       [&](const Entry& entry) { return sameName(entry.first, name); });
    const std::size_t left = std::size_t(kept - table.entries());
    std::destroy(kept, table.entries() + table.count);
    table.count = std::uint32_t(left);
    // Another name may share the removed one's bit: the mask is worked out anew.
    table.names.store(0, std::memory_order_relaxed);
    if (left == 0)
        *this = Attributes();
}

void Attributes::add(const Attributes& other)
{
    if (other.isEmpty())
        return;
    if (isEmpty()) {
        *this = other;
        return;
    }
    for (const auto& [name, value] : other)
        set(name, value);
}

Attributes::MemoryScope::MemoryScope(const Memory* memory) : m_previous(std::exchange(tableMemory, memory)) {}

Attributes::MemoryScope::~MemoryScope()
{
    tableMemory = m_previous;
}

namespace {

// Most comparisons end on the sizes: the entries are compared apart, so that
// those cost no more than a few loads.
[[gnu::noinline]] bool sameEntries(const Attributes::Table& x, const Attributes::Table& y, std::size_t count)
{
    // Over one shared table (a marker's dictionary over its kind's, two
    // markers of a kind at two places) only the entries replaced can
    // differ, under the same names: those tell, whatever the table's size.
    if (x.overlays() || y.overlays()) {
        const Attributes::Table* const xBase = x.overlays() ? x.overlay().base : &x;
        const Attributes::Table* const yBase = y.overlays() ? y.overlay().base : &y;
        if (xBase == yBase) {
            const Attributes::Entry* const shared = xBase->entries();
            if (!y.overlays())
                return sameValue(x.overlay().entry.second, shared[x.replaced].second);
            if (!x.overlays())
                return sameValue(shared[y.replaced].second, y.overlay().entry.second);
            return sameValue(x.overlay().entry.second, shared[x.replaced].second)
                && sameValue(shared[y.replaced].second, y.overlay().entry.second);
        }
    }
    // Neighbouring runs mostly hold different names (a marker's pair beside
    // a body's style): masks already worked out tell them apart at once.
    const quint64 xNames = x.names.load(std::memory_order_relaxed);
    const quint64 yNames = y.names.load(std::memory_order_relaxed);
    if (xNames && yNames && xNames != yNames)
        return false;
    // Both lists are in name order. Compared from the last: the editor's own
    // names (a marker's pair, a style's uuid) sort after the platform's and
    // tell neighbouring runs apart, whose fonts and colours are mostly shared.
    const Positions xs(x);
    const Positions ys(y);
    for (std::size_t k = count; k-- > 0;) {
        const Attributes::Entry& e = xs[k];
        const Attributes::Entry& f = ys[k];
        if (!sameName(e.first, f.first) || !sameValue(e.second, f.second))
            return false;
    }
    return true;
}

} // namespace

bool operator==(const Attributes& a, const Attributes& b)
{
    if (a.m_table == b.m_table)
        return true;
    const std::size_t count = a.size();
    if (count != b.size())
        return false;
    // Room reserved and never filled is a table holding nothing: the one
    // compared with it may have none.
    if (count == 0)
        return true;
    // Neighbouring markers of one kind lie over one base at one place: their
    // own entries tell.
    const Attributes::Table& x = *a.m_table;
    const Attributes::Table& y = *b.m_table;
    if (x.overlays() && y.overlays() && x.overlay().base == y.overlay().base && x.replaced == y.replaced)
        return sameValue(x.overlay().entry.second, y.overlay().entry.second);
    return sameEntries(x, y, count);
}

} // namespace plat
