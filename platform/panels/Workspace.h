#pragma once
// Every hand-off of a file to another program (the default browser, PDF
// viewer, text editor, the e-mail composer) goes through the installed
// Workspace. The program installs DesktopWorkspace; tests install
// RecordingWorkspace, which records what would have been started.

#include <QString>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <mutex>
#include <vector>

namespace plat {

class Workspace {
public:
    virtual ~Workspace() = default;

    // Opens url in the desktop's default program for its type; false when no
    // program could be started for it.
    virtual bool openURL(const QUrl& url) = 0;
    // Starts program with arguments, not waiting for it; false when it could not start.
    virtual bool launchProgram(const QString& program, const QStringList& arguments) = 0;

    // The installed workspace; a RecordingWorkspace that starts nothing until one is installed.
    static std::shared_ptr<Workspace> current();
    // nullptr puts the default back.
    static void setCurrent(std::shared_ptr<Workspace> workspace);
};

// The desktop's own: QDesktopServices (xdg-open) and detached processes.
class DesktopWorkspace final : public Workspace {
public:
    bool openURL(const QUrl& url) override;
    bool launchProgram(const QString& program, const QStringList& arguments) override;
};

// Records every request in order and answers with the set result (true unless told).
class RecordingWorkspace final : public Workspace {
public:
    struct Launch {
        QString program;
        QStringList arguments;
    };

    bool openURL(const QUrl& url) override;
    bool launchProgram(const QString& program, const QStringList& arguments) override;

    void setAnswer(bool started);
    std::vector<QUrl> openedURLs() const;
    std::vector<Launch> launches() const;

private:
    mutable std::mutex m_mutex;
    bool m_answer = true;
    std::vector<QUrl> m_opened;
    std::vector<Launch> m_launches;
};

} // namespace plat
