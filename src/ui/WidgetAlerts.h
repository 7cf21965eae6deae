#pragma once

#include <QString>
#include <functional>
#include <optional>

class QWidget;

// Modal dialogs of the app, behind one small seam: tests replace the handlers
// to observe what would be shown without blocking on a modal loop.
namespace Dialogs {

struct FolderPanel {
    QString title;
};

using AlertHandler = std::function<void(QWidget* parent, const QString& message, const QString& informative)>;
using FolderHandler = std::function<std::optional<QString>(QWidget* parent, const FolderPanel& panel)>;

// A modal alert: message text as its title, the informative text, one OK button.
void alert(QWidget* parent, const QString& message, const QString& informative);
// A modal open panel that picks one folder; nothing when cancelled.
std::optional<QString> chooseFolder(QWidget* parent, const FolderPanel& panel);

// Replace the handlers (empty function restores the real dialogs).
void setAlertHandler(AlertHandler handler);
void setFolderHandler(FolderHandler handler);

}  // namespace Dialogs
