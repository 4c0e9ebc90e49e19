/*
 * Maps the program's panel requests onto Qt's modal dialogs and their outcome back onto plain
 * results. Each call builds its dialog on the stack over the active window, blocks in a nested
 * event loop until the user closes it, and copies the answer out before the dialog is destroyed. A
 * cancelled file panel gives none. Since events keep running meanwhile, callers can be re-entered
 * while a panel is open.
 */
#include "app/shell/ZQWidgetPanels.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>

plat::AlertResponse ZQWidgetPanels::runAlert(const plat::AlertRequest& request)
{
    return runAlert(request, nullptr);
}

plat::AlertResponse ZQWidgetPanels::runAlert(const plat::AlertRequest& request, bool* suppressionButtonOn)
{
    QMessageBox box(QApplication::activeWindow());
    if (request.showsSuppressionButton)
        box.setCheckBox(new QCheckBox(QStringLiteral("Do not show this message again")));
    box.setText(request.messageText);
    box.setInformativeText(request.informativeText);
    switch (request.style) {
    case plat::AlertRequest::Style::Warning: box.setIcon(QMessageBox::Warning); break;
    case plat::AlertRequest::Style::Informational: box.setIcon(QMessageBox::Information); break;
    case plat::AlertRequest::Style::Critical: box.setIcon(QMessageBox::Critical); break;
    }
    QList<QPushButton*> buttons;
    // The first title is the accepting button and the rest are rejecting ones. Qt may arrange
    // buttons by role, so this list, not the screen order, keeps the request's order for the index
    // below.
    for (const QString& title : request.buttons)
        buttons << box.addButton(title, buttons.isEmpty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
    // Guarantees at least one button, which first() and the size() - 1 below depend on.
    if (buttons.isEmpty())
        buttons << box.addButton(QMessageBox::Ok);
    box.setDefaultButton(buttons.first());
    box.exec();
    // Set to false when the alert has no check box, so the caller's flag is always defined after
    // the call.
    if (suppressionButtonOn)
        *suppressionButtonOn = box.checkBox() && box.checkBox()->isChecked();
    const int index = static_cast<int>(buttons.indexOf(qobject_cast<QPushButton*>(box.clickedButton())));
    // When the box closes without one of the listed buttons, indexOf() gives -1 and the last
    // button counts as the answer: with three buttons, 2.
    return index < 0 ? static_cast<int>(buttons.size()) - 1 : index;
}

std::optional<plat::OpenPanelResult> ZQWidgetPanels::runOpenPanel(const plat::OpenPanelRequest& request)
{
    QFileDialog dialog(QApplication::activeWindow());
    // Directory mode applies only when files cannot be chosen, and then the multiple selection
    // flag plays no part. If files can be chosen, that flag decides between one and several.
    dialog.setFileMode(request.canChooseDirectories && !request.canChooseFiles ? QFileDialog::Directory
                       : request.allowsMultipleSelection                       ? QFileDialog::ExistingFiles
                                                                               : QFileDialog::ExistingFile);
    if (!request.prompt.isEmpty())
        dialog.setLabelText(QFileDialog::Accept, request.prompt);
    if (!request.allowedFileTypes.isEmpty()) {
        QStringList patterns;
        // All types go into one filter: png and jpg become "*.png *.jpg", so files of both kinds
        // are listed together.
        for (const QString& type : request.allowedFileTypes)
            patterns << QStringLiteral("*.%1").arg(type);
        dialog.setNameFilter(patterns.join(u' '));
    }
    if (request.directoryURL.isValid())
        dialog.setDirectoryUrl(request.directoryURL);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    plat::OpenPanelResult result;
    result.urls = dialog.selectedUrls();
    // This dialog has no check box, so the requested value is passed back unchanged.
    result.accessoryCheckBoxOn = request.accessoryCheckBoxOn;
    return result;
}

std::optional<plat::SavePanelResult> ZQWidgetPanels::runSavePanel(const plat::SavePanelRequest& request)
{
    QFileDialog dialog(QApplication::activeWindow());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Qt's own dialog: the check box below is added to its layout.
    dialog.setOption(QFileDialog::DontUseNativeDialog, !request.accessoryCheckBoxTitle.isEmpty());
    if (!request.prompt.isEmpty())
        dialog.setLabelText(QFileDialog::Accept, request.prompt);
    if (request.directoryURL.isValid())
        dialog.setDirectoryUrl(request.directoryURL);
    // Comes after the directory is set, because a relative name is taken within the dialog's
    // current directory.
    dialog.selectFile(request.nameFieldStringValue);
    QCheckBox* checkBox = nullptr;
    if (!request.accessoryCheckBoxTitle.isEmpty()) {
        // The dialog is the parent and deletes the check box, so its state has to be read before
        // this function returns.
        checkBox = new QCheckBox(request.accessoryCheckBoxTitle, &dialog);
        checkBox->setChecked(request.accessoryCheckBoxOn);
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
            grid->addWidget(checkBox, grid->rowCount(), 0, 1, grid->columnCount());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedUrls().isEmpty())
        return std::nullopt;
    plat::SavePanelResult result;
    result.url = dialog.selectedUrls().first();
    result.accessoryCheckBoxOn = checkBox ? checkBox->isChecked() : request.accessoryCheckBoxOn;
    return result;
}

bool ZQWidgetPanels::runPrintPanel(const plat::PrintPanelRequest& request)
{
    // Declared before the dialog, which keeps a pointer to it and so must be destroyed first. The
    // settings the user picks live in this local printer; the caller learns only whether the
    // dialog was accepted.
    QPrinter printer;
    printer.setDocName(request.jobTitle);
    QPrintDialog dialog(&printer, QApplication::activeWindow());
    return dialog.exec() == QDialog::Accepted;
}

void ZQWidgetPanels::presentError(const QString& description)
{
    QMessageBox::warning(QApplication::activeWindow(), QStringLiteral("Quorvel"), description);
}
