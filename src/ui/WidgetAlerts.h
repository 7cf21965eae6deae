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
    QString directory;  // where it opens; empty: the panel's own choice
};

struct SavePanel {
    QString title;
    QString suggestedName;  // the file name offered
    QString filter;         // e.g. "CSV files (*.csv)"
};

using AlertHandler = std::function<QCoro::Task<>(QWidget* parent, QString message, QString informative)>;
using FolderHandler = std::function<QCoro::Task<std::optional<QString>>(QWidget* parent, FolderPanel panel)>;
using SaveHandler = std::function<QCoro::Task<std::optional<QString>>(QWidget* parent, SavePanel panel)>;
using ConfirmHandler =
    std::function<QCoro::Task<bool>(QWidget* parent, QString message, QString informative, QString action)>;

// An alert: message text as its title, the informative text, one OK button.
QCoro::Task<> alert(QWidget* parent, QString message, QString informative);
// An alert that only informs, not awaited: it stays open until dismissed
// while the caller goes on. The same alert already open is not opened again.
void inform(QWidget* parent, QString message, QString informative);
// An open panel that picks one folder; nothing when cancelled.
QCoro::Task<std::optional<QString>> chooseFolder(QWidget* parent, FolderPanel panel);

// A save panel that picks one file to write; nothing when cancelled.
QCoro::Task<std::optional<QString>> chooseSaveFile(QWidget* parent, SavePanel panel);

// A question before something that cannot be undone: the action's button
// and Cancel. True when the action was chosen.
QCoro::Task<bool> confirm(QWidget* parent, QString message, QString informative, QString action);

// Replace the handlers (empty function restores the real dialogs).
void setAlertHandler(AlertHandler handler);
void setFolderHandler(FolderHandler handler);
void setConfirmHandler(ConfirmHandler handler);
void setSaveHandler(SaveHandler handler);

}  // namespace Dialogs
