#include "ui/WidgetAlerts.h"

#include <QFileDialog>
#include <QMessageBox>

namespace Dialogs {
namespace {
AlertHandler& alertHandler()
{
    static AlertHandler handler;
    return handler;
}
FolderHandler& folderHandler()
{
    static FolderHandler handler;
    return handler;
}
}  // namespace

void alert(QWidget* parent, const QString& message, const QString& informative)
{
    if (alertHandler()) {
        alertHandler()(parent, message, informative);
        return;
    }
    QMessageBox box(parent);
    box.setObjectName(QStringLiteral("alert"));
    box.setWindowTitle(QStringLiteral("Tamsel"));
    box.setText(message);
    box.setInformativeText(informative);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

std::optional<QString> chooseFolder(QWidget* parent, const FolderPanel& panel)
{
    if (folderHandler())
        return folderHandler()(parent, panel);
    QFileDialog dialog(parent, panel.title);
    dialog.setObjectName(QStringLiteral("folderPanel"));
    // Folders are chosen; files stay visible for orientation. (AnyFile would
    // open a folder on accept instead of returning it.)
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, false);
    dialog.setOption(QFileDialog::ReadOnly, false);  // new folders may be created
    dialog.setFilter(QDir::AllEntries | QDir::NoDotAndDotDot);  // hidden files stay hidden
    dialog.setSizeGripEnabled(true);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

void setAlertHandler(AlertHandler handler) { alertHandler() = std::move(handler); }
void setFolderHandler(FolderHandler handler) { folderHandler() = std::move(handler); }

}  // namespace Dialogs
