#pragma once
// The temporary folders of exports and hand-offs. Each export gets a folder of
// its own with a unique name (two exports in the same second never share
// one), named after this process so that a later start can tell which
// folders a program that has ended left behind.

#include <QString>

class ZQExportTemporaryFolders {
public:
    // A new, empty folder in the temporary directory, readable by this user
    // only; empty when it could not be made.
    static QString makeFolder();
    // Removes the folder and everything in it, now.
    static void remove(const QString& folder);
    // Removes it once a program that was handed a file from it has had time to
    // read it; whatever a quit leaves behind goes at the next start.
    static void removeAfterHandOff(const QString& folder);
    // Removes every handed-off folder still waiting, now.
    static void removeHandedOffNow();
    // Removes the folders of programs that have ended; answers how many.
    static int removeLeftovers();

    // How long a handed-off file stays; tests shorten it.
    static int handOffKeepMilliseconds();
    static void setHandOffKeepMilliseconds(int milliseconds);
};
