#pragma once
// Attribute dictionaries of attributed text and the platform's attribute names.
// A dictionary is a value: copies share one entry list until one of them
// changes, so a dictionary handed out by a string never changes under its
// holder, and the values in it (style objects, fonts...) are shared, not copied.
// The entries sit in one array ordered by name, as a map would order them: a
// dictionary holds a handful of names, so a scan beats a tree. The array lies
// in the shared table's own block, so a copy costs one allocation, not one
// per entry (nor one for the table and one for its list). The table counts
// its holders itself: a dictionary is one pointer, and a table carries no
// separate control block (a styled page holds a table per marker and a
// dictionary per run, so both sizes are memory per run). A dictionary made
// from a shared one with one value replaced (a marker's: its kind's with its
// own pair) holds a small table over the shared one, with that one entry:
// made without copying the rest, and reading the rest where it lies.

#include "platform/foundation/Value.h"

#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#if __has_include(<sys/single_threaded.h>)
#include <sys/single_threaded.h>
#endif

namespace plat {

inline const QString FontAttribute = QStringLiteral("NSFont");
inline const QString ForegroundColorAttribute = QStringLiteral("NSColor");
inline const QString BackgroundColorAttribute = QStringLiteral("NSBackgroundColor");
inline const QString ParagraphStyleAttribute = QStringLiteral("NSParagraphStyle");
inline const QString LinkAttribute = QStringLiteral("NSLink");
inline const QString UnderlineAttribute = QStringLiteral("NSUnderline");
inline const QString UnderlineColorAttribute = QStringLiteral("NSUnderlineColor");
inline const QString StrikethroughAttribute = QStringLiteral("NSStrikethrough");
inline const QString StrikethroughColorAttribute = QStringLiteral("NSStrikethroughColor");
inline const QString AttachmentAttribute = QStringLiteral("NSAttachment");
inline const QString BaselineOffsetAttribute = QStringLiteral("NSBaselineOffset");
inline const QString SuperscriptAttribute = QStringLiteral("NSSuperScript");
inline const QString KernAttribute = QStringLiteral("NSKern");
inline const QString ToolTipAttribute = QStringLiteral("NSToolTip");
inline const QString CursorAttribute = QStringLiteral("NSCursor");
inline const QString ObliquenessAttribute = QStringLiteral("NSObliqueness");
inline const QString ExpansionAttribute = QStringLiteral("NSExpansion");

// The character that stands for an attachment in the text.
inline constexpr char16_t ObjectReplacementCharacter = 0xFFFC;

class Attributes {
public:
    using Entry = std::pair<QString, Value>;
    using Entries = std::vector<Entry>;

    Attributes() = default;
    Attributes(const Attributes& other) noexcept : m_table(other.m_table)
    {
        if (m_table)
            hold(m_table);
    }
    Attributes(Attributes&& other) noexcept : m_table(std::exchange(other.m_table, nullptr)) {}
    Attributes& operator=(const Attributes& other) noexcept
    {
        // Held before the old one goes: other may be this.
        if (other.m_table)
            hold(other.m_table);
        letGo(std::exchange(m_table, other.m_table));
        return *this;
    }
    Attributes& operator=(Attributes&& other) noexcept
    {
        if (this != &other)
            letGo(std::exchange(m_table, std::exchange(other.m_table, nullptr)));
        return *this;
    }
    ~Attributes() { letGo(m_table); }
    Attributes(std::initializer_list<ValueMap::value_type> entries);
    explicit Attributes(ValueMap map);
    // The same from entries in any order; of a name given twice the last
    // entry counts, as in a map filled in that order.
    static Attributes fromEntries(Entries entries);

    struct Table;
    struct Overlay;

    // Walks the entries in name order; over a shared table, its own entry
    // is read in place of the one it replaces.
    class Iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = Entry;
        using difference_type = std::ptrdiff_t;
        using pointer = const Entry*;
        using reference = const Entry&;

        Iterator() = default;
        reference operator*() const { return m_at == m_replaced ? *m_replacement : *m_at; }
        pointer operator->() const { return &**this; }
        reference operator[](difference_type n) const { return *(*this + n); }
        Iterator& operator++()
        {
            ++m_at;
            return *this;
        }
        Iterator operator++(int)
        {
            Iterator was = *this;
            ++m_at;
            return was;
        }
        Iterator& operator--()
        {
            --m_at;
            return *this;
        }
        Iterator operator--(int)
        {
            Iterator was = *this;
            --m_at;
            return was;
        }
        Iterator& operator+=(difference_type n)
        {
            m_at += n;
            return *this;
        }
        Iterator& operator-=(difference_type n)
        {
            m_at -= n;
            return *this;
        }
        friend Iterator operator+(Iterator i, difference_type n) { return i += n; }
        friend Iterator operator+(difference_type n, Iterator i) { return i += n; }
        friend Iterator operator-(Iterator i, difference_type n) { return i -= n; }
        friend difference_type operator-(const Iterator& a, const Iterator& b) { return a.m_at - b.m_at; }
        friend bool operator==(const Iterator& a, const Iterator& b) { return a.m_at == b.m_at; }
        friend auto operator<=>(const Iterator& a, const Iterator& b) { return a.m_at <=> b.m_at; }

    private:
        friend class Attributes;
        Iterator(const Entry* at, const Entry* replaced, const Entry* replacement)
            : m_at(at), m_replaced(replaced), m_replacement(replacement)
        {
        }
        const Entry* m_at = nullptr;
        const Entry* m_replaced = nullptr; // null in a table of its own
        const Entry* m_replacement = nullptr;
    };

    bool isEmpty() const { return !m_table || m_table->count == 0; }
    std::size_t size() const { return m_table ? m_table->count : 0; }
    bool contains(const QString& name) const { return find(name) != nullptr; }
    // The value under name; a null value when there is none.
    const Value& value(const QString& name) const;
    ValueMap map() const;
    // The entries in name order.
    // Asked per run: inline, and an empty dictionary needs no shared empty list.
    Iterator begin() const { return m_table ? entriesFrom(*m_table, 0) : Iterator(); }
    Iterator end() const { return m_table ? entriesFrom(*m_table, m_table->count) : Iterator(); }

    // The same for dictionaries that share one table (and null while empty):
    // lets a caller remember what it computed from a dictionary.
    const void* tableIdentity() const { return m_table; }

    // The bit of a name in a mask of names; several names may share a bit.
    static quint64 nameBit(const QString& name);
    // The bits of every name held, worked out once per shared table. Asked
    // for every run a run list links or walks: known ones are read inline.
    quint64 nameMask() const
    {
        if (!m_table)
            return 0;
        const quint64 known = m_table->names.load(std::memory_order_relaxed);
        return known ? known : workOutNameMask();
    }

    // Room for more names: a dictionary copied to set several names is
    // copied once, not once more for each name past its room.
    void reserve(std::size_t more) { detach(more); }
    // Setting a null value removes the name.
    void set(const QString& name, Value value);
    // A copy with name set to value. Under a name already held it lies over
    // this one's table: a marker's dictionary is its kind's with its own pair.
    Attributes with(const QString& name, const Value& value) const;
    Attributes with(const QString& name, Value&& value) const;
    // The same as setting each entry in turn, with one copy of the table: a
    // dictionary made per construct from a shared one sets a few names at once.
    void setAll(Entries entries);
    // A name and the value it is to take, both held by the caller.
    struct Setting {
        const QString* name;
        const Value* value;
    };
    // The same for settings in name order, each name once and no value null,
    // read where they lie: a copy that takes several values is made in one
    // pass, without a list of entries of its own or a copy per name.
    void setInOrder(std::span<const Setting> settings);
    void remove(const QString& name);
    // Adds every entry of other, replacing values under the same names.
    void add(const Attributes& other);

    // Entry by entry, values by their own equality.
    friend bool operator==(const Attributes& a, const Attributes& b);
    friend bool operator!=(const Attributes& a, const Attributes& b) { return !(a == b); }

    // Where new tables take their memory. A table's memory goes back to its
    // source on whatever thread the table goes.
    struct Memory {
        void* (*allocate)(std::size_t size, std::size_t alignment);
        void (*deallocate)(void* at) noexcept;
    };
    // While a scope lives, the thread's new tables come from its memory (the
    // heap when null): a conversion whose dictionaries live and go with the
    // page it writes lends them memory that costs no malloc and free each.
    class MemoryScope {
    public:
        explicit MemoryScope(const Memory* memory);
        ~MemoryScope();
        MemoryScope(const MemoryScope&) = delete;
        MemoryScope& operator=(const MemoryScope&) = delete;

    private:
        const Memory* m_previous;
    };

    // The shared entries: count of them constructed right after the table in
    // its block, room for capacity; made and let go in Attributes.cpp. An
    // overlay has no room: an Overlay follows it in its block instead.
    struct Table {
        Table(const Memory* source, std::uint32_t room) : capacity(room), memory(source) {}
        Table(const Table&) = delete;
        Table& operator=(const Table&) = delete;

        Entry* entries() { return reinterpret_cast<Entry*>(this + 1); }
        const Entry* entries() const { return reinterpret_cast<const Entry*>(this + 1); }
        bool overlays() const { return capacity == 0; }
        Overlay& overlay() { return *reinterpret_cast<Overlay*>(this + 1); }
        const Overlay& overlay() const { return *reinterpret_cast<const Overlay*>(this + 1); }

        std::atomic<std::uint32_t> holders{1};
        std::uint32_t count = 0; // an overlay's: its base's
        std::uint32_t capacity = 0;
        std::uint32_t replaced = 0; // an overlay's: where its entry stands in its base's
        const Memory* memory; // where the block came from; null: the heap
        std::atomic<quint64> names{0}; // 0 until asked: a held name always sets a bit
    };
    // What follows an overlay in its block: the entry it holds in place of
    // one of its base's, and a hold on that base (never itself an overlay).
    struct Overlay {
        Entry entry;
        Table* base;
    };

private:
    // Takes over a table just made, held by no one else.
    explicit Attributes(Table* made) noexcept : m_table(made) {}
    // Counted as a shared pointer counts: plainly while the process runs one
    // thread (no other can see the count until one starts, which orders them).
    static bool oneThread() noexcept
    {
#if __has_include(<sys/single_threaded.h>)
        return __libc_single_threaded;
#else
        return false;
#endif
    }
    static void hold(Table* table) noexcept
    {
        if (oneThread())
            table->holders.store(table->holders.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        else
            table->holders.fetch_add(1, std::memory_order_relaxed);
    }
    static void letGo(Table* table) noexcept
    {
        if (table && lastHolder(table))
            destroy(table);
    }
    // Gives up a hold on table; whether it was the last.
    static bool lastHolder(Table* table) noexcept
    {
        if (oneThread()) {
            const std::uint32_t left = table->holders.load(std::memory_order_relaxed) - 1;
            table->holders.store(left, std::memory_order_relaxed);
            return left == 0;
        }
        return table->holders.fetch_sub(1, std::memory_order_acq_rel) == 1;
    }
    static void destroy(Table* table) noexcept;
    static Iterator entriesFrom(const Table& table, std::size_t at)
    {
        if (!table.overlays())
            return Iterator(table.entries() + at, nullptr, nullptr);
        const Overlay& overlay = table.overlay();
        const Entry* const base = overlay.base->entries();
        return Iterator(base + at, base + table.replaced, &overlay.entry);
    }
    bool heldAlone() const { return m_table->holders.load(std::memory_order_acquire) == 1; }
    quint64 workOutNameMask() const;
    const Value* find(const QString& name) const;
    const Value* findOverlaid(const QString& name) const;
    // A copy with the value of entry at replaced by value (a Value, moved or copied in).
    template <class V>
    Attributes replacedAt(std::size_t at, V&& value) const;
    template <class V>
    Attributes withValue(const QString& name, V&& value) const;
    // An overlay of base (a table of its own) with the value of its entry at replaced.
    template <class V>
    static Attributes overlaid(Table& base, std::size_t at, V&& value);
    // The table, held by this dictionary alone and with room for room more entries.
    Table& detach(std::size_t room);
    // An empty table with room for room entries.
    static Attributes withRoom(std::size_t room);
    static Attributes makeTable(Entries entries);

    Table* m_table = nullptr; // null while empty; changed only while held by this one alone
};

} // namespace plat
