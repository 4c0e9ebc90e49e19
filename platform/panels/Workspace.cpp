#include "platform/panels/Workspace.h"

#include <QDesktopServices>

namespace plat {

namespace {

std::mutex workspaceMutex;
std::shared_ptr<Workspace> installedWorkspace;

} // namespace

bool Workspace::openURL(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

std::shared_ptr<Workspace> Workspace::current()
{
    std::lock_guard lock(workspaceMutex);
    if (!installedWorkspace)
        installedWorkspace = std::make_shared<Workspace>();
    return installedWorkspace;
}

void Workspace::setCurrent(std::shared_ptr<Workspace> workspace)
{
    std::lock_guard lock(workspaceMutex);
    installedWorkspace = std::move(workspace);
}

bool RecordingWorkspace::openURL(const QUrl& url)
{
    std::lock_guard lock(m_mutex);
    m_opened.append(url);
    return m_answer;
}

QList<QUrl> RecordingWorkspace::openedURLs() const
{
    std::lock_guard lock(m_mutex);
    return m_opened;
}

} // namespace plat
