#pragma once
// The check box shown below the HTML and Markdown save panels: whether the
// page's images are written beside the saved file. It shows the choice stored
// at the last confirmed export and stores the new one when the file is saved.

#include <QString>

class ZQExportMarkupSavePanelEx {
public:
    static QString defaultsKey() { return QStringLiteral("com.zolfarin.quorvel.ExportMDWithImages"); }
    static QString checkBoxTitle() { return QStringLiteral("Export images used in the page"); }

    // Reads the stored choice from the standard user defaults (unset: off).
    ZQExportMarkupSavePanelEx();

    bool isChecked() const { return m_checked; }
    void setChecked(bool checked) { m_checked = checked; }
    // Stores the current state (1 or 0) and returns whether it is on.
    bool exportImageToFolder();

private:
    bool m_checked = false;
};
