#pragma once

#include "kit/foundation/ZSTreeArena.h"

#include <cstddef>
#include <memory>
#include <new>
#include <utility>

// An owning pointer whose copies own copies of the pointee: a class holding
// parts it makes only on demand keeps its default copy and move operations.
// The parts of a parse's tree nodes are made in its arena, as the nodes are:
// a page's many closing tags then cost no malloc and no free.
template <class T>
class ZQCopiedPtr {
    static_assert(alignof(T) <= alignof(std::max_align_t), "marked memory keeps alignments up to max_align_t");

public:
    ZQCopiedPtr() = default;
    ZQCopiedPtr(const ZQCopiedPtr& other) : m_owned(copyOf(other)) {}
    ZQCopiedPtr(ZQCopiedPtr&&) noexcept = default;
    ZQCopiedPtr& operator=(const ZQCopiedPtr& other)
    {
        if (this != &other)
            m_owned = copyOf(other);
        return *this;
    }
    ZQCopiedPtr& operator=(ZQCopiedPtr&&) noexcept = default;
    ~ZQCopiedPtr() = default;

    explicit operator bool() const { return bool(m_owned); }
    T& operator*() const { return *m_owned; }
    T* operator->() const { return m_owned.get(); }

    // The pointee, made empty first if there is none yet.
    T& made()
    {
        if (!m_owned)
            m_owned = make();
        return *m_owned;
    }

private:
    struct Release {
        void operator()(T* owned) const noexcept
        {
            owned->~T();
            ZSTreeArena::deallocateMarked(owned, alignof(T));
        }
    };
    using Owned = std::unique_ptr<T, Release>;

    template <class... Args>
    static Owned make(Args&&... args)
    {
        void* const room = ZSTreeArena::allocateMarked(sizeof(T), alignof(T));
        try {
            return Owned(new (room) T(std::forward<Args>(args)...));
        } catch (...) {
            ZSTreeArena::deallocateMarked(room, alignof(T));
            throw;
        }
    }
    static Owned copyOf(const ZQCopiedPtr& other) { return other.m_owned ? make(*other.m_owned) : nullptr; }

    Owned m_owned;
};
