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
        Dialogs::setAlertHandler(
            [this](QWidget*, const QString& message, const QString& informative) {
                alerts.push_back({message, informative});
            });
        Dialogs::setFolderHandler([this](QWidget*, const Dialogs::FolderPanel& panel) {
            panels.push_back(panel);
            return folderChoice;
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
