#pragma once
// The process's resident memory, for tests of memory given back to the system.

#include <cstddef>
#include <fstream>

#include <unistd.h>

namespace testsupport {

// Resident bytes as the kernel counts them now.
inline std::size_t residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0;
    std::size_t resident = 0;
    statm >> size >> resident;
    return resident * std::size_t(sysconf(_SC_PAGESIZE));
}

} // namespace testsupport
