/*
 * Keeps the export busy flag and tells observers when it changes or when the target is destroyed;
 * observers are not owned.
 */
#include "app/shell/ZQExportTarget.h"

#include <algorithm>

ZQExportTarget::~ZQExportTarget()
{
    // A copy: an observer may remove itself while told.
    const std::vector<Observer*> observers = m_observers;
    for (Observer* observer : observers)
        observer->exportTargetWillGo(*this);
}

void ZQExportTarget::setExportBusy(bool busy)
{
    if (busy == m_exportBusy)
        return;
    m_exportBusy = busy;
    // Walking a copy lets observers come and go during the round: one removed meanwhile is
    // skipped, one added waits for the next change.
    const std::vector<Observer*> observers = m_observers;
    for (Observer* observer : observers)
        if (std::find(m_observers.begin(), m_observers.end(), observer) != m_observers.end())
            observer->exportBusyChanged(*this, busy);
}

void ZQExportTarget::addExportObserver(Observer* observer)
{
    // Null and repeated observers are ignored.
    if (observer && std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end())
        m_observers.push_back(observer);
}

void ZQExportTarget::removeExportObserver(Observer* observer)
{
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), observer), m_observers.end());
}
