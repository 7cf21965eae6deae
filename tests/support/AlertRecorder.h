#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "ui/WidgetAlerts.h"

namespace testing_support {

// Replaces the app's modal dialogs while alive: alerts are recorded, and the
// folder panel answers with a preset choice (nothing means "cancelled").
struct AlertRecorder {
    struct Alert {
        QString message;
        QString informative;
    };
    std::vector<Alert> alerts;
    std::vector<Dialogs::FolderPanel> panels;
    std::optional<QString> folderChoice;

    AlertRecorder()
    {
        Dialogs::setAlertHandler([this](QWidget*, QString message, QString informative) -> QCoro::Task<> {
            alerts.push_back({message, informative});
            co_return;
        });
        Dialogs::setFolderHandler([this](QWidget*, Dialogs::FolderPanel panel) -> QCoro::Task<std::optional<QString>> {
            panels.push_back(panel);
            // A copy: g++ 12 moves a member named in co_return.
            std::optional<QString> choice = folderChoice;
            co_return choice;
        });
    }
    ~AlertRecorder()
    {
        Dialogs::setAlertHandler({});
        Dialogs::setFolderHandler({});
    }
    AlertRecorder(const AlertRecorder&) = delete;
    AlertRecorder& operator=(const AlertRecorder&) = delete;
};

}  // namespace testing_support
