#pragma once
// Seeds on which a fuzz target's property fails today, each with the fault;
// the replay driver skips them (and says when one passes again, so that it
// leaves this list) and scripts/fuzz leaves them out of the corpus. Remove an
// entry with the fix that makes it pass.

#include <QString>
#include <cstring>
#include <vector>

namespace FuzzSupport {

struct KnownFailure {
    const char* target;
    const char* seed;
    const char* fault;
};

inline const std::vector<KnownFailure>& knownFailures()
{
    static const std::vector<KnownFailure> list = {};
    return list;
}

// Targets whose property holds on every seed but mutations still break, each
// with the faults they find: their mutation findings are printed and do not
// fail the replay (a seed's finding does). Leaves this list with the last fix.
struct OpenTarget {
    const char* target;
    const char* faults;
};

inline const std::vector<OpenTarget>& openTargets()
{
    static const std::vector<OpenTarget> list = {};
    return list;
}

inline const OpenTarget* openTarget(const char* target)
{
    for (const OpenTarget& open : openTargets()) {
        if (std::strcmp(open.target, target) == 0)
            return &open;
    }
    return nullptr;
}

inline const KnownFailure* knownFailure(const char* target, const QString& seed)
{
    for (const KnownFailure& failure : knownFailures()) {
        if (std::strcmp(failure.target, target) == 0 && seed == QLatin1String(failure.seed))
            return &failure;
    }
    return nullptr;
}

} // namespace FuzzSupport
