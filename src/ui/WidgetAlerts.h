#pragma once

#include <QCoroTask>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

// The app's alerts and panels, behind one small seam. Each opens over its
// window (window-modal) and is awaited: the caller's operation goes on when
// the user has answered, and the event loop runs freely meanwhile. Tests
// replace the handlers to observe what would be shown.
namespace Dialogs {

struct FolderPanel {
    QString title;
};

using AlertHandler = std::function<QCoro::Task<>(QWidget* parent, QString message, QString informative)>;
using FolderHandler = std::function<QCoro::Task<std::optional<QString>>(QWidget* parent, FolderPanel panel)>;

// An alert: message text as its title, the informative text, one OK button.
QCoro::Task<> alert(QWidget* parent, QString message, QString informative);
// An open panel that picks one folder; nothing when cancelled.
QCoro::Task<std::optional<QString>> chooseFolder(QWidget* parent, FolderPanel panel);

// Replace the handlers (empty function restores the real dialogs).
void setAlertHandler(AlertHandler handler);
void setFolderHandler(FolderHandler handler);

}  // namespace Dialogs
