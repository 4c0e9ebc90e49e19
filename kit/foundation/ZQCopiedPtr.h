#pragma once

#include <memory>

// An owning pointer whose copies own copies of the pointee: a class holding
// parts it makes only on demand keeps its default copy and move operations.
template <class T>
class ZQCopiedPtr {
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
            m_owned = std::make_unique<T>();
        return *m_owned;
    }

private:
    static std::unique_ptr<T> copyOf(const ZQCopiedPtr& other)
    {
        return other.m_owned ? std::make_unique<T>(*other.m_owned) : nullptr;
    }

    std::unique_ptr<T> m_owned;
};
