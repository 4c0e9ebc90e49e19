/*
 * Checks the file, folder and identifier helpers against the real file system, environment and
 * threads. ScopedEnv swaps environment variables for one block, and contents reads back what an
 * atomic write left on disk. The write test works inside a temporary folder, while the identifier
 * test collects its values in one set whose size reveals duplicates.
 */
#include "platform/foundation/Files.h"
#include "platform/foundation/Md5.h"
#include "platform/foundation/Uuid.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <array>
#include <thread>

namespace {

// Gives an empty array for an unreadable file as well as for an empty one, so compare the result
// with non-empty text.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    // Members are initialised before the body runs, so the old value is saved before qputenv
    // replaces it.
    ScopedEnv(const char* name, const QByteArray& value) : m_name(name), m_old(qgetenv(name)), m_had(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the string literals used here
    // do.
    const char* m_name;
    QByteArray m_old;
    // Tells a variable that was unset from one set to an empty value, since qgetenv returns an
    // empty array for both.
    bool m_had;
};

} // namespace

TEST(Files, AtomicWriteReplacesOrFailsCleanly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("theme.json"));
    QString error;
    ASSERT_TRUE(plat::writeFileAtomically(path, "first", &error)) << error.toStdString();
    ASSERT_TRUE(plat::writeFileAtomically(path, "second", &error));
    EXPECT_EQ(contents(path), QByteArray("second"));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("theme.json")}); // no leftovers

    const QString missing = dir.filePath(QStringLiteral("no/such/folder/file"));
    EXPECT_FALSE(plat::writeFileAtomically(missing, "x", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFile::exists(missing));
}

TEST(Files, FoldersFollowEnvironmentOverrides)
{
    {
        ScopedEnv data("QUORVEL_DATA_DIR", "/tmp/quorvel-data/");
        ScopedEnv config("QUORVEL_CONFIG_DIR", "/tmp/quorvel-config");
        EXPECT_EQ(plat::applicationDataDirectory(), QStringLiteral("/tmp/quorvel-data"));
        EXPECT_EQ(plat::configDirectory(), QStringLiteral("/tmp/quorvel-config"));
    }
    // An empty variable counts as no override, so the default folders are expected.
    ScopedEnv data("QUORVEL_DATA_DIR", "");
    ScopedEnv config("QUORVEL_CONFIG_DIR", "");
    EXPECT_TRUE(plat::applicationDataDirectory().endsWith(QStringLiteral("/Quorvel")));
    EXPECT_TRUE(plat::configDirectory().endsWith(QStringLiteral("/Quorvel")));
    EXPECT_NE(plat::applicationDataDirectory(), plat::configDirectory());
    EXPECT_TRUE(QDir(plat::temporaryDirectory()).exists());
}

TEST(Identifiers, UuidShapeAndMd5Digests)
{
    static const QRegularExpression shape(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    QSet<QString> seen;
    for (int i = 0; i < 100; ++i) {
        const QString uuid = plat::newUuidString();
        EXPECT_TRUE(shape.match(uuid).hasMatch()) << uuid.toStdString();
        // Random (version 4) of the RFC 4122 variant.
        EXPECT_EQ(uuid.at(14), QLatin1Char('4')) << uuid.toStdString();
        // Index 19 opens the fourth group: 8 + 1 + 4 + 1 + 4 + 1 characters come before it.
        EXPECT_TRUE(QStringLiteral("89AB").contains(uuid.at(19))) << uuid.toStdString();
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 100);
    // Each thread draws from a generator of its own: the threads' streams differ.
    std::array<QStringList, 2> drawn;
    std::array<std::thread, 2> threads;
    // Each thread appends only to its own list, so no lock is needed; t is captured by value
    // because the loop changes it.
    for (std::size_t t = 0; t < threads.size(); ++t)
        threads[t] = std::thread([&drawn, t] {
            for (int i = 0; i < 200; ++i)
                drawn[t].append(plat::newUuidString());
        });
    for (std::thread& thread : threads)
        thread.join();
    for (const QStringList& list : drawn)
        seen.unite(QSet<QString>(list.begin(), list.end()));
    // 100 from the first loop plus 2 x 200 from the threads.
    EXPECT_EQ(seen.size(), 500);

    EXPECT_EQ(plat::md5Hex(QByteArray()), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
    EXPECT_EQ(plat::md5Hex("abc"), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
}
