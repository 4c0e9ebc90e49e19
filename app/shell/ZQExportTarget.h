#pragma once
// What the export popover asks of the window it was opened from: the export
// actions, which editor is showing and the window itself. The window says
// while a slow export (PDF, e-mail) runs, so the popover can show it.
// Interface thread only.

#include <vector>

class QWidget;

class ZQExportTarget {
public:
    class Observer {
    public:
        virtual ~Observer() = default;
        virtual void exportBusyChanged(ZQExportTarget& target, bool busy) = 0;
        // The target is being destroyed: forget it.
        virtual void exportTargetWillGo(ZQExportTarget& target) = 0;
    };

    ZQExportTarget() = default;
    ZQExportTarget(const ZQExportTarget&) = delete;
    ZQExportTarget& operator=(const ZQExportTarget&) = delete;
    virtual ~ZQExportTarget();

    // The rows: hand the page to another program or a save panel.
    virtual void saveMarkdown() = 0;
    virtual void sendSafari() = 0;
    virtual void sendPreview() = 0;
    virtual void sendEmail() = 0;
    virtual void sendTextEditor() = 0;
    // The rows' save buttons: write a file.
    virtual void saveHTML() = 0;
    virtual void savePDF() = 0;
    virtual void saveRTF() = 0;

    // The popover opened: a slow export may follow; nothing by default.
    virtual void prepareSlowExport() {}
    virtual bool isMarkdownEditorVisible() const = 0;
    virtual QWidget* window() const = 0;
    // A stand-alone editor window of a Markdown file outside the library:
    // its page cannot be published.
    virtual bool isExternalMarkdownFileWindow() const = 0;

    bool isExportBusy() const { return m_exportBusy; }
    // Called by the window when a slow export starts and when it ends.
    void setExportBusy(bool busy);

    void addExportObserver(Observer* observer);
    void removeExportObserver(Observer* observer);

private:
    bool m_exportBusy = false;
    std::vector<Observer*> m_observers;
};
