#pragma once
// The link-reference map of a page: normalised label to its definition.
//
// A hash map that keeps its entries in the order they were added, each with
// its hash. A page of many definitions makes one of tens of thousands of
// labels: a probe compares stored hashes and reads a label only when they
// match, growing rehashes no label, and the entries are let go in the order
// they were made, which is the order their definitions lie in the heap. A
// hash map of nodes compared labels lying anywhere in memory on every probe
// and freed them in hash order, and on long pages waited on memory for most
// of its time. Iteration goes through the values in the order they were added.

#include <QString>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

class ZQLinkRef;

class ZQLinkRefMap {
public:
    using Value = std::shared_ptr<ZQLinkRef>;

    qsizetype size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    void clear();
    void reserve(qsizetype count);

    bool contains(const QString& label) const { return find(label, hashOf(label)) != NotFound; }
    // The definition of label, or null.
    Value value(const QString& label) const;
    // The definition of label, an empty one added when there is none.
    Value& operator[](const QString& label);
    // Sets label's definition, replacing one it had.
    void insert(const QString& label, Value value);
    // Whether label had a definition, which is taken out.
    bool remove(const QString& label);

    template <class Entry>
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Value;
        using difference_type = std::ptrdiff_t;
        using reference = decltype((std::declval<Entry&>().value));
        using pointer = std::remove_reference_t<reference>*;

        Iterator() = default;
        Iterator(Entry* at, Entry* end) : m_at(at), m_end(end) { skipRemoved(); }
        reference operator*() const { return m_at->value; }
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
        Entry* m_at = nullptr;
        Entry* m_end = nullptr;
    };

private:
    struct Entry {
        QString label;
        Value value;
        std::size_t hash = 0;
        bool removed = false;
    };

public:
    using iterator = Iterator<Entry>;
    using const_iterator = Iterator<const Entry>;
    iterator begin() { return {m_entries.data(), m_entries.data() + m_entries.size()}; }
    iterator end() { return {m_entries.data() + m_entries.size(), m_entries.data() + m_entries.size()}; }
    const_iterator begin() const { return {m_entries.data(), m_entries.data() + m_entries.size()}; }
    const_iterator end() const { return {m_entries.data() + m_entries.size(), m_entries.data() + m_entries.size()}; }

private:
    static constexpr std::size_t NotFound = std::size_t(-1);
    // A slot holds an entry's index plus one (0: empty) and the high half
    // of its hash, compared before the entry is read.
    struct Slot {
        std::uint32_t entry = 0;
        std::uint32_t hashHigh = 0;
    };

    static std::size_t hashOf(const QString& label);
    static std::uint32_t highHalf(std::size_t hash) { return std::uint32_t(std::uint64_t(hash) >> 32); }
    // The slot of label, or NotFound.
    std::size_t find(const QString& label, std::size_t hash) const;
    void add(const QString& label, std::size_t hash, Value value);
    void rehash(std::size_t slotCount);

    std::vector<Entry> m_entries;
    std::vector<Slot> m_slots;
    qsizetype m_size = 0;
};
