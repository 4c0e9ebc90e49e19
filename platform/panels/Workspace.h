#pragma once
// Hands addresses to the desktop's default programs (a web address to the
// browser). Tests install a RecordingWorkspace, which opens nothing and keeps
// what it was asked to open.

#include <QList>
#include <QUrl>
#include <memory>
#include <mutex>

namespace plat {

class Workspace {
public:
    virtual ~Workspace() = default;
    // False when no program took the address.
    virtual bool openURL(const QUrl& url);

    // The installed workspace; the desktop's until another is installed.
    static std::shared_ptr<Workspace> current();
    // nullptr puts the desktop's back.
    static void setCurrent(std::shared_ptr<Workspace> workspace);
};

class RecordingWorkspace final : public Workspace {
public:
    explicit RecordingWorkspace(bool answer = true) : m_answer(answer) {}

    bool openURL(const QUrl& url) override;
    QList<QUrl> openedURLs() const;

private:
    mutable std::mutex m_mutex;
    bool m_answer;
    QList<QUrl> m_opened;
};

} // namespace plat
