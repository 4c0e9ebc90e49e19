/*
 * Makes one private folder per export and deletes it by one of three routes: at once, after a
 * delay that lets another program read it, or in a sweep once the process named in it has ended.
 * Folders waiting out the delay sit in one list, and whoever takes a folder off that list deletes
 * it. The names made by makeFolder must keep matching the pattern in removeLeftovers.
 */
#include "app/shell/ZQExportTemporaryFolders.h"

#include "platform/foundation/Files.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <unistd.h>
#include <utility>

namespace {

// A text editor or viewer may take a while to start and read the file.
int handOffKeep = 5 * 60 * 1000;
QStringList handedOffFolders;

QString exportFolderPrefix()
{
    return QStringLiteral("quorvel-export-");
}

bool processIsRunning(qint64 pid)
{
    // Signal 0 only tests for the process; EPERM means it exists but belongs to another user.
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

} // namespace

QString ZQExportTemporaryFolders::makeFolder()
{
    // mkdtemp: a fresh name, created by us, mode 0700.
    QTemporaryDir dir(QDir(plat::temporaryDirectory())
                          .filePath(exportFolderPrefix() + QString::number(QCoreApplication::applicationPid())
                                    + QStringLiteral("-XXXXXX")));
    if (!dir.isValid())
        return QString();
    // Otherwise the folder would be deleted when dir goes out of scope on return.
    dir.setAutoRemove(false);
    return dir.path();
}

void ZQExportTemporaryFolders::remove(const QString& folder)
{
    // QDir takes an empty path as the current directory, which would then be deleted.
    if (!folder.isEmpty())
        QDir(folder).removeRecursively();
}

void ZQExportTemporaryFolders::removeAfterHandOff(const QString& folder)
{
    if (folder.isEmpty())
        return;
    // The timer needs an application object to run in.
    if (!QCoreApplication::instance()) {
        remove(folder);
        return;
    }
    handedOffFolders << folder;
    QTimer::singleShot(handOffKeep, QCoreApplication::instance(), [folder] {
        // Nothing is found here when removeHandedOffNow took the folder first.
        if (handedOffFolders.removeAll(folder) > 0)
            remove(folder);
    });
}

void ZQExportTemporaryFolders::removeHandedOffNow()
{
    const QStringList waiting = std::exchange(handedOffFolders, {});
    for (const QString& folder : waiting)
        remove(folder);
}

int ZQExportTemporaryFolders::removeLeftovers()
{
    // For example, quorvel-export-4312-aB3xYz yields process 4312.
    static const QRegularExpression name(QStringLiteral("^quorvel-export-(\\d+)-[A-Za-z0-9]+$"));
    const QDir temp(plat::temporaryDirectory());
    int removed = 0;
    for (const QFileInfo& info : temp.entryInfoList({exportFolderPrefix() + QLatin1Char('*')}, QDir::Dirs | QDir::NoSymLinks)) {
        const QRegularExpressionMatch match = name.match(info.fileName());
        // Only our own folders, of programs that have ended.
        if (!match.hasMatch() || info.ownerId() != ::getuid() || processIsRunning(match.captured(1).toLongLong()))
            continue;
        remove(info.filePath());
        ++removed;
    }
    return removed;
}

int ZQExportTemporaryFolders::handOffKeepMilliseconds()
{
    return handOffKeep;
}

void ZQExportTemporaryFolders::setHandOffKeepMilliseconds(int milliseconds)
{
    handOffKeep = milliseconds;
}
