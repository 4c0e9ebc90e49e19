#pragma once
// A lock of one byte for records a page holds by the thousand (an attached
// storage per footnote use and per link) whose fields are only copied in and
// out under it: a mutex would add 40 bytes to each and a call to every read.
// A thread that finds it held yields until it is let go, so it suits only
// holders that wait on nothing while they hold it. Used through
// std::lock_guard.

#include <atomic>
#include <thread>

class ZQByteLock {
public:
    void lock() noexcept
    {
        while (m_held.exchange(true, std::memory_order_acquire)) {
            while (m_held.load(std::memory_order_relaxed))
                std::this_thread::yield();
        }
    }
    void unlock() noexcept { m_held.store(false, std::memory_order_release); }

private:
    std::atomic<bool> m_held{false};
};
