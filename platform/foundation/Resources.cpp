/*
 * Finds resource files by trying a list of folders in order, so that an earlier folder overrides a
 * later one. Both lookups rebuild the list through searchFolders() on each call, and hence follow
 * a change of the environment variable at once.
 */
#include "platform/foundation/Resources.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace plat {

QStringList Resources::searchFolders()
{
    const QString fromEnv = qEnvironmentVariable("QUORVEL_RESOURCES");
    // A non-empty variable replaces the built-in folders rather than adding to them.
    if (!fromEnv.isEmpty())
        return fromEnv.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    QStringList folders;
    const QString appDir = QCoreApplication::applicationDirPath();
    if (!appDir.isEmpty()) {
        folders << QDir(appDir).filePath(QStringLiteral("resources"));
        // For a program in /opt/app/bin this is /opt/app/share/quorvel/resources.
        folders << QDir::cleanPath(appDir + QStringLiteral("/../share/quorvel/resources"));
    }
#ifdef QUORVEL_BUILD_TREE_RESOURCES
    // A program run from its build tree finds the build's resources first (the
    // highlighter's page beside the script bundled from npm), then the source tree's.
    for (const QString& entry : QStringLiteral(QUORVEL_BUILD_TREE_RESOURCES).split(QLatin1Char(':'), Qt::SkipEmptyParts))
        folders << entry;
#endif
    return folders;
}

QString Resources::pathForResource(const QString& name, const QString& ext, const QString& subfolder)
{
    const QString file = ext.isEmpty() ? name : name + QLatin1Char('.') + ext;
    for (const QString& folder : searchFolders()) {
        const QString path = QDir(QDir(folder).filePath(subfolder)).filePath(file);
        // A directory of that name does not count, and the search goes on to the next folder.
        if (QFileInfo(path).isFile())
            return path;
    }
    return QString();
}

QStringList Resources::pathsForResources(const QString& ext, const QString& subfolder)
{
    QStringList paths;
    // Keyed by bare file name, so a file in an earlier folder hides its namesakes later, matching
    // what pathForResource() would pick. Names are sorted within a folder, not across the whole
    // list.
    QSet<QString> seen;
    for (const QString& folder : searchFolders()) {
        const QDir dir(QDir(folder).filePath(subfolder));
        const QStringList files =
            dir.entryList({QStringLiteral("*.") + ext}, QDir::Files | QDir::Readable, QDir::Name);
        for (const QString& file : files) {
            if (seen.contains(file))
                continue;
            seen.insert(file);
            paths << dir.filePath(file);
        }
    }
    return paths;
}

} // namespace plat
