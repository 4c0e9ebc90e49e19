/*
 * Holds the process-wide Panels object and the scripted implementation that serves until another
 * is installed. The answer queues are filled first, the code being tested then runs its panels,
 * and the recorded requests are read back afterwards. A run records its request before it takes
 * the front answer of its own queue or falls back to the cancelling one. One mutex in each
 * ScriptedPanels guards queues and records together, while a separate one guards the installed
 * pointer.
 */
#include "platform/panels/Panels.h"

#include <algorithm>

namespace plat {

namespace {

std::mutex installedMutex;
std::shared_ptr<Panels> installed;

} // namespace

std::shared_ptr<Panels> Panels::current()
{
    std::lock_guard lock(installedMutex);
    // Made on first use and kept, so later calls share its queues and records until setCurrent
    // replaces it.
    if (!installed)
        installed = std::make_shared<ScriptedPanels>();
    return installed;
}

void Panels::setCurrent(std::shared_ptr<Panels> panels)
{
    std::lock_guard lock(installedMutex);
    // After a null pointer the next current() builds a fresh ScriptedPanels with no answers and no
    // records.
    installed = std::move(panels);
}

void ScriptedPanels::queueAlertResponse(AlertResponse response)
{
    std::lock_guard lock(m_mutex);
    m_alertResponses.push_back(response);
}

void ScriptedPanels::queueSuppressionButtonOn(bool on)
{
    std::lock_guard lock(m_mutex);
    m_suppressionAnswers.push_back(on);
}

void ScriptedPanels::queueOpenPanelResult(std::optional<OpenPanelResult> result)
{
    std::lock_guard lock(m_mutex);
    m_openResults.push_back(std::move(result));
}

void ScriptedPanels::queueSavePanelResult(std::optional<SavePanelResult> result)
{
    std::lock_guard lock(m_mutex);
    m_saveResults.push_back(std::move(result));
}

void ScriptedPanels::queuePrintPanelAnswer(bool print)
{
    std::lock_guard lock(m_mutex);
    m_printAnswers.push_back(print);
}

AlertResponse ScriptedPanels::runAlert(const AlertRequest& request)
{
    // Must not lock here: the overload locks m_mutex itself, and a std::mutex cannot be locked
    // twice by one thread. A queued suppression answer is used up on this path too.
    return runAlert(request, nullptr);
}

AlertResponse ScriptedPanels::runAlert(const AlertRequest& request, bool* suppressionButtonOn)
{
    std::lock_guard lock(m_mutex);
    m_alerts.push_back(request);
    // One answer is consumed per alert, even when the alert has no check box or the caller passes
    // nullptr, so the queue needs an entry for each alert to stay aligned.
    const bool suppressed = !m_suppressionAnswers.empty() && m_suppressionAnswers.front();
    if (!m_suppressionAnswers.empty())
        m_suppressionAnswers.pop_front();
    if (suppressionButtonOn)
        *suppressionButtonOn = request.showsSuppressionButton && suppressed;
    // Three buttons give index 2, the last one; no buttons give -1, which is raised to 0.
    if (m_alertResponses.empty())
        return std::max<AlertResponse>(0, AlertResponse(request.buttons.size()) - 1);
    const AlertResponse response = m_alertResponses.front();
    m_alertResponses.pop_front();
    return response;
}

std::optional<OpenPanelResult> ScriptedPanels::runOpenPanel(const OpenPanelRequest& request)
{
    std::lock_guard lock(m_mutex);
    m_openPanels.push_back(request);
    if (m_openResults.empty())
        return std::nullopt;
    // A queued nullopt is a scripted cancel and must still be popped, or it would also cancel the
    // next panel.
    const bool cancelled = !m_openResults.front();
    OpenPanelResult result = cancelled ? OpenPanelResult() : std::move(*m_openResults.front());
    m_openResults.pop_front();
    if (cancelled)
        return std::nullopt;
    return result;
}

std::optional<SavePanelResult> ScriptedPanels::runSavePanel(const SavePanelRequest& request)
{
    std::lock_guard lock(m_mutex);
    m_savePanels.push_back(request);
    if (m_saveResults.empty())
        return std::nullopt;
    std::optional<SavePanelResult> result = std::move(m_saveResults.front());
    m_saveResults.pop_front();
    return result;
}

bool ScriptedPanels::runPrintPanel(const PrintPanelRequest& request)
{
    std::lock_guard lock(m_mutex);
    m_printPanels.push_back(request);
    if (m_printAnswers.empty())
        return false;
    const bool answer = m_printAnswers.front();
    m_printAnswers.pop_front();
    return answer;
}

void ScriptedPanels::presentError(const QString& description)
{
    std::lock_guard lock(m_mutex);
    m_errors.append(description);
}

std::vector<AlertRequest> ScriptedPanels::alerts() const
{
    std::lock_guard lock(m_mutex);
    // Returns a copy, so the caller can go through it without the lock while further alerts are
    // recorded.
    return m_alerts;
}

std::vector<OpenPanelRequest> ScriptedPanels::openPanels() const
{
    std::lock_guard lock(m_mutex);
    return m_openPanels;
}

std::vector<SavePanelRequest> ScriptedPanels::savePanels() const
{
    std::lock_guard lock(m_mutex);
    return m_savePanels;
}

std::vector<PrintPanelRequest> ScriptedPanels::printPanels() const
{
    std::lock_guard lock(m_mutex);
    return m_printPanels;
}

QStringList ScriptedPanels::presentedErrors() const
{
    std::lock_guard lock(m_mutex);
    return m_errors;
}

} // namespace plat
