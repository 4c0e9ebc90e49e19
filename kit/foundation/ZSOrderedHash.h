#pragma once
// A hash map from strings that keeps its entries in the order they were
// added, each with its hash, for the page's maps of many entries: link
// definitions by label, attached storages by UUID.
//
// A probe compares stored hashes and reads a key only when they match,
// growing moves only a table of slots, copying copies two arrays, and the
// entries are let go in the order they were made, mostly the order they lie
// in the heap. A map of nodes compared keys lying anywhere in memory on every
// probe, hashed every key again as it grew and freed its entries in hash
// order: on long pages its users waited on memory for most of their time.
//
// The interface is the part of QHash its users need. Iteration goes through
// the values in the order they were added; an entry taken out leaves the
// order of the rest as it was. Adding or taking out an entry invalidates
// iterators and references.

#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <type_traits>
#include <utility>
#include <vector>

namespace ZSOrderedHashDetail {
// Seeded per process, as Qt's own maps are: a page cannot choose keys that collide.
std::size_t hashOf(const QString& key);
// The slots for count entries, at most half of them full.
std::size_t slotsFor(std::size_t count);
} // namespace ZSOrderedHashDetail

template <class T>
class ZSOrderedHash {
    struct Entry {
        QString key;
        T value;
        std::size_t hash = 0;
        bool removed = false;
    };

public:
    template <class E>
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using reference = decltype((std::declval<E&>().value));
        using pointer = std::remove_reference_t<reference>*;

        Iterator() = default;
        Iterator(E* at, E* end) : m_at(at), m_end(end) { skipRemoved(); }
        // A mutable iterator passes for a constant one.
        operator Iterator<const E>() const { return {m_at, m_end}; }

        const QString& key() const { return m_at->key; }
        reference value() const { return m_at->value; }
        reference operator*() const { return m_at->value; }
        pointer operator->() const { return &m_at->value; }
        Iterator& operator++()
        {
            ++m_at;
            skipRemoved();
            return *this;
        }
        Iterator operator++(int)
        {
            Iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const Iterator& other) const { return m_at == other.m_at; }

    private:
        void skipRemoved()
        {
            while (m_at != m_end && m_at->removed)
                ++m_at;
        }
        E* m_at = nullptr;
        E* m_end = nullptr;
    };
    using iterator = Iterator<Entry>;
    using const_iterator = Iterator<const Entry>;

    ZSOrderedHash() = default;
    ZSOrderedHash(std::initializer_list<std::pair<QString, T>> entries)
    {
        reserve(qsizetype(entries.size()));
        for (const auto& [key, value] : entries)
            insert(key, value);
    }

    iterator begin() { return {m_entries.data(), m_entries.data() + m_entries.size()}; }
    iterator end() { return {m_entries.data() + m_entries.size(), m_entries.data() + m_entries.size()}; }
    const_iterator begin() const { return {m_entries.data(), m_entries.data() + m_entries.size()}; }
    const_iterator end() const { return {m_entries.data() + m_entries.size(), m_entries.data() + m_entries.size()}; }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

    qsizetype size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }

    void clear()
    {
        m_entries.clear();
        m_slots.clear();
        m_size = 0;
    }

    void reserve(qsizetype count)
    {
        if (count <= 0)
            return;
        m_entries.reserve(std::size_t(count));
        const std::size_t wanted = ZSOrderedHashDetail::slotsFor(std::size_t(count));
        if (wanted > m_slots.size())
            rehash(wanted);
    }

    iterator find(const QString& key)
    {
        const std::size_t at = slotOf(key, ZSOrderedHashDetail::hashOf(key));
        return at == NotFound ? end() : iteratorAt(m_slots[at].entry - 1);
    }
    const_iterator find(const QString& key) const
    {
        const std::size_t at = slotOf(key, ZSOrderedHashDetail::hashOf(key));
        return at == NotFound ? end() : const_iterator(iteratorAt(m_slots[at].entry - 1));
    }
    const_iterator constFind(const QString& key) const { return find(key); }
    bool contains(const QString& key) const { return slotOf(key, ZSOrderedHashDetail::hashOf(key)) != NotFound; }

    // The value of key, or a default one.
    T value(const QString& key) const
    {
        const std::size_t at = slotOf(key, ZSOrderedHashDetail::hashOf(key));
        return at == NotFound ? T() : m_entries[m_slots[at].entry - 1].value;
    }

    // The value of key, a default one added when there is none.
    T& operator[](const QString& key)
    {
        const std::size_t hash = ZSOrderedHashDetail::hashOf(key);
        const std::size_t at = slotOf(key, hash);
        if (at != NotFound)
            return m_entries[m_slots[at].entry - 1].value;
        add(key, hash, T());
        return m_entries.back().value;
    }

    // Sets key's value, replacing one it had (which keeps its place).
    void insert(const QString& key, T value)
    {
        const std::size_t hash = ZSOrderedHashDetail::hashOf(key);
        const std::size_t at = slotOf(key, hash);
        if (at != NotFound)
            m_entries[m_slots[at].entry - 1].value = std::move(value);
        else
            add(key, hash, std::move(value));
    }

    // Each of other's entries, in its order.
    void insert(const ZSOrderedHash& other)
    {
        for (const Entry& entry : other.m_entries) {
            if (!entry.removed)
                insert(entry.key, entry.value);
        }
    }

    QList<QString> keys() const
    {
        QList<QString> keys;
        keys.reserve(m_size);
        for (const Entry& entry : m_entries) {
            if (!entry.removed)
                keys.append(entry.key);
        }
        return keys;
    }

    // How many entries key had (0 or 1), taken out.
    qsizetype remove(const QString& key)
    {
        std::size_t at = slotOf(key, ZSOrderedHashDetail::hashOf(key));
        if (at == NotFound)
            return 0;
        const std::size_t index = m_slots[at].entry - 1;
        if (index + 1 == m_entries.size()) {
            m_entries.pop_back();
        } else {
            // Left in place, so that the later entries keep their indices;
            // the next growth drops it.
            Entry& entry = m_entries[index];
            entry.key = QString();
            entry.value = T();
            entry.removed = true;
        }
        --m_size;
        // The slots after it that probed past it move back into the gap.
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t next = (at + 1) & mask; m_slots[next].entry != 0; next = (next + 1) & mask) {
            const std::size_t home = m_entries[m_slots[next].entry - 1].hash & mask;
            // It stays where its home lies cyclically in (at, next].
            const bool stays = at <= next ? (at < home && home <= next) : (at < home || home <= next);
            if (!stays) {
                m_slots[at] = m_slots[next];
                at = next;
            }
        }
        m_slots[at] = Slot{};
        return 1;
    }

private:
    static constexpr std::size_t NotFound = std::size_t(-1);
    // A slot holds an entry's index plus one (0: empty) and the high half
    // of its hash, compared before the entry is read.
    struct Slot {
        std::uint32_t entry = 0;
        std::uint32_t hashHigh = 0;
    };

    static std::uint32_t highHalf(std::size_t hash) { return std::uint32_t(std::uint64_t(hash) >> 32); }

    iterator iteratorAt(std::size_t index) const
    {
        auto* const entries = const_cast<Entry*>(m_entries.data());
        return {entries + index, entries + m_entries.size()};
    }

    std::size_t slotOf(const QString& key, std::size_t hash) const
    {
        if (m_slots.empty())
            return NotFound;
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            const Slot& slot = m_slots[at];
            if (slot.entry == 0)
                return NotFound;
            if (slot.hashHigh == highHalf(hash)) {
                const Entry& entry = m_entries[slot.entry - 1];
                if (entry.hash == hash && entry.key == key)
                    return at;
            }
        }
    }

    void add(const QString& key, std::size_t hash, T value)
    {
        if ((m_entries.size() + 1) * 2 > m_slots.size())
            rehash(ZSOrderedHashDetail::slotsFor(std::size_t(m_size) + 1));
        m_entries.push_back(Entry{key, std::move(value), hash, false});
        ++m_size;
        place(m_entries.size() - 1);
    }

    void place(std::size_t index)
    {
        const std::size_t mask = m_slots.size() - 1;
        std::size_t at = m_entries[index].hash & mask;
        while (m_slots[at].entry != 0)
            at = (at + 1) & mask;
        m_slots[at] = Slot{std::uint32_t(index + 1), highHalf(m_entries[index].hash)};
    }

    void rehash(std::size_t slotCount)
    {
        if (std::size_t(m_size) != m_entries.size())
            std::erase_if(m_entries, [](const Entry& entry) { return entry.removed; });
        m_slots.assign(slotCount, Slot{});
        for (std::size_t index = 0; index < m_entries.size(); ++index)
            place(index);
    }

    std::vector<Entry> m_entries;
    std::vector<Slot> m_slots;
    qsizetype m_size = 0;
};
