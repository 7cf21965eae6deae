#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "ui/WidgetAlerts.h"

namespace testing_support {

// Replaces the app's modal dialogs while alive: alerts and questions are
// recorded, the folder and save panels answer with a preset choice (nothing means
// "cancelled"), and a question with a preset answer.
struct AlertRecorder {
    struct Alert {
        QString message;
        QString informative;
    };
    std::vector<Alert> alerts;
    std::vector<Dialogs::FolderPanel> panels;
    std::optional<QString> folderChoice;
    std::vector<Dialogs::SavePanel> savePanels;
    std::optional<QString> saveChoice;
    std::vector<Alert> questions;
    bool confirmAnswer = true;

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
        Dialogs::setSaveHandler([this](QWidget*, Dialogs::SavePanel panel) -> QCoro::Task<std::optional<QString>> {
            savePanels.push_back(panel);
            std::optional<QString> choice = saveChoice;
            co_return choice;
        });
        Dialogs::setConfirmHandler(
            [this](QWidget*, QString message, QString informative, QString) -> QCoro::Task<bool> {
                questions.push_back({message, informative});
                co_return confirmAnswer;
            });
    }
    ~AlertRecorder()
    {
        Dialogs::setAlertHandler({});
        Dialogs::setFolderHandler({});
        Dialogs::setConfirmHandler({});
        Dialogs::setSaveHandler({});
    }
    AlertRecorder(const AlertRecorder&) = delete;
    AlertRecorder& operator=(const AlertRecorder&) = delete;
};

}  // namespace testing_support
