/*
 * Maps labels to values while keeping insertion order. Entries sit in a vector in the order they
 * were added, and a separate, linearly probed slot table points into it; a slot holds an entry's
 * index plus one, so 0 marks a free slot. Lookups, writes and removal all start from find.
 * Removing an entry may leave a dead one in the vector until rehash compacts it, so the live count
 * is m_size, not the vector's length.
 */
#include "kit/model/ZQLinkRefMap.h"

#include <QHashFunctions>

#include <algorithm>
#include <bit>

namespace {

// Slots at most half full.
std::size_t slotsFor(std::size_t count)
{
    // Rounded up to a power of two, which the index masks rely on: 9 entries ask for 18 slots and
    // get 32, while 8 or fewer get 16.
    return std::max<std::size_t>(16, std::bit_ceil(count * 2));
}

} // namespace

std::size_t ZQLinkRefMap::hashOf(const QString& label)
{
    // Seeded per process, as the library's own maps are: a page cannot
    // choose labels that collide.
    return qHash(label, QHashSeed::globalSeed());
}

void ZQLinkRefMap::clear()
{
    m_entries.clear();
    m_slots.clear();
    m_size = 0;
}

void ZQLinkRefMap::reserve(qsizetype count)
{
    if (count <= 0)
        return;
    m_entries.reserve(std::size_t(count));
    // Only ever grows the table; a count it already has room for leaves the slots as they are.
    if (slotsFor(std::size_t(count)) > m_slots.size())
        rehash(slotsFor(std::size_t(count)));
}

std::size_t ZQLinkRefMap::find(const QString& label, std::size_t hash) const
{
    if (m_slots.empty())
        return NotFound;
    const std::size_t mask = m_slots.size() - 1;
    // The probe has no bound of its own: it ends because add keeps at least half of the slots
    // free.
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        const Slot& slot = m_slots[at];
        if (slot.entry == 0)
            return NotFound;
        if (slot.hashHigh == highHalf(hash)) {
            const Entry& entry = m_entries[slot.entry - 1];
            if (entry.hash == hash && entry.label == label)
                return at;
        }
    }
}

ZQLinkRefMap::Value ZQLinkRefMap::value(const QString& label) const
{
    const std::size_t at = find(label, hashOf(label));
    return at == NotFound ? Value() : m_entries[m_slots[at].entry - 1].value;
}

ZQLinkRefMap::Value& ZQLinkRefMap::operator[](const QString& label)
{
    // Hashed once and used for both the search and the add. The returned reference points into the
    // entry vector, so a later add may invalidate it.
    const std::size_t hash = hashOf(label);
    const std::size_t at = find(label, hash);
    if (at != NotFound)
        return m_entries[m_slots[at].entry - 1].value;
    add(label, hash, Value());
    return m_entries.back().value;
}

void ZQLinkRefMap::insert(const QString& label, Value value)
{
    const std::size_t hash = hashOf(label);
    const std::size_t at = find(label, hash);
    if (at != NotFound)
        m_entries[m_slots[at].entry - 1].value = std::move(value);
    else
        add(label, hash, std::move(value));
}

void ZQLinkRefMap::add(const QString& label, std::size_t hash, Value value)
{
    // Dead entries count towards the load too. With 16 slots and 8 entries, 5 of them dead, the
    // next add rehashes for 4 live ones, which keeps 16 slots and drops the dead.
    if ((m_entries.size() + 1) * 2 > m_slots.size())
        rehash(slotsFor(std::size_t(m_size) + 1));
    m_entries.push_back(Entry{label, std::move(value), hash, false});
    ++m_size;
    const std::size_t mask = m_slots.size() - 1;
    std::size_t at = hash & mask;
    while (m_slots[at].entry != 0)
        at = (at + 1) & mask;
    m_slots[at] = Slot{std::uint32_t(m_entries.size()), highHalf(hash)};
}

bool ZQLinkRefMap::remove(const QString& label)
{
    std::size_t at = find(label, hashOf(label));
    if (at == NotFound)
        return false;
    const std::size_t index = m_slots[at].entry - 1;
    // No later entry's index depends on the last one, so it can go at once.
    if (index + 1 == m_entries.size()) {
        m_entries.pop_back();
    } else {
        // Left in place, so that the later entries keep their indices;
        // the next rehash drops it.
        Entry& entry = m_entries[index];
        entry.label = QString();
        entry.value.reset();
        entry.removed = true;
    }
    --m_size;
    // The slots after it that probed past it move back into the gap.
    const std::size_t mask = m_slots.size() - 1;
    // Without this shift, find would stop at the emptied slot and miss labels beyond it. With the
    // gap at 3, an entry at 4 whose home is 3 moves back, and one whose home is 4 stays.
    for (std::size_t next = (at + 1) & mask; m_slots[next].entry != 0; next = (next + 1) & mask) {
        const std::size_t home = m_entries[m_slots[next].entry - 1].hash & mask;
        // Whether next's home lies cyclically in (at, next]: then it stays.
        const bool stays = at <= next ? (at < home && home <= next) : (at < home || home <= next);
        if (!stays) {
            m_slots[at] = m_slots[next];
            at = next;
        }
    }
    m_slots[at] = Slot{};
    return true;
}

// slotCount must be a power of two and exceed the number of live entries, or the probing below
// would not end.
void ZQLinkRefMap::rehash(std::size_t slotCount)
{
    // Compaction keeps the order but shifts indices, which is why every slot is rebuilt
    // afterwards.
    if (std::size_t(m_size) != m_entries.size()) {
        std::erase_if(m_entries, [](const Entry& entry) { return entry.removed; });
    }
    m_slots.assign(slotCount, Slot{});
    const std::size_t mask = slotCount - 1;
    for (std::size_t index = 0; index < m_entries.size(); ++index) {
        std::size_t at = m_entries[index].hash & mask;
        while (m_slots[at].entry != 0)
            at = (at + 1) & mask;
        m_slots[at] = Slot{std::uint32_t(index + 1), highHalf(m_entries[index].hash)};
    }
}
