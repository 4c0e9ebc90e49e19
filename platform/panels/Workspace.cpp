/*
 * Keeps the process-wide Workspace and its two implementations: one passes requests to the desktop
 * through Qt, the other only records them. Callers go through current(), which falls back to a
 * recorder, so nothing is started before a real workspace is installed.
 */
#include "platform/panels/Workspace.h"

#include <QDesktopServices>
#include <QProcess>

namespace plat {

namespace {

std::mutex installedWorkspaceMutex;
std::shared_ptr<Workspace> installedWorkspace;

} // namespace

std::shared_ptr<Workspace> Workspace::current()
{
    std::lock_guard lock(installedWorkspaceMutex);
    if (!installedWorkspace)
        installedWorkspace = std::make_shared<RecordingWorkspace>();
    return installedWorkspace;
}

void Workspace::setCurrent(std::shared_ptr<Workspace> workspace)
{
    std::lock_guard lock(installedWorkspaceMutex);
    installedWorkspace = std::move(workspace);
}

bool DesktopWorkspace::openURL(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

bool DesktopWorkspace::launchProgram(const QString& program, const QStringList& arguments)
{
    // The result tells only whether the process started; its exit code is not seen here.
    return QProcess::startDetached(program, arguments);
}

bool RecordingWorkspace::openURL(const QUrl& url)
{
    std::lock_guard lock(m_mutex);
    m_opened.push_back(url);
    // The request is recorded whatever the answer is, so a simulated failure still shows what was
    // attempted.
    return m_answer;
}

bool RecordingWorkspace::launchProgram(const QString& program, const QStringList& arguments)
{
    std::lock_guard lock(m_mutex);
    m_launches.push_back({program, arguments});
    return m_answer;
}

void RecordingWorkspace::setAnswer(bool started)
{
    std::lock_guard lock(m_mutex);
    m_answer = started;
}

std::vector<QUrl> RecordingWorkspace::openedURLs() const
{
    std::lock_guard lock(m_mutex);
    return m_opened;
}

std::vector<RecordingWorkspace::Launch> RecordingWorkspace::launches() const
{
    std::lock_guard lock(m_mutex);
    return m_launches;
}

} // namespace plat
