#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "core/MainView.h"

namespace testing_support {

// A MainView without widgets: keeps the texts and visibilities it is given and
// records alerts, table reloads and clipboard copies. Controls start visible.
class RecordingView : public MainView {
public:
    struct Alert {
        QString message;
        QString informative;
        bool operator==(const Alert&) const = default;
    };

    QString hello;
    QString ip;
    QString email;
    QString password;
    QMap<Control, bool> visible;
    std::vector<Alert> alerts;
    QStringList helloHistory;  // every text given to helloLabel, in order
    int reloads = 0;
    std::optional<QString> folderChoice;
    QStringList folderPanels;
    QStringList clipboard;

    bool isVisible(Control control) const { return visible.value(control, true); }

    QString helloLabel() const override { return hello; }
    void setHelloLabel(const QString& text) override
    {
        hello = text;
        helloHistory << text;
    }
    void setIpLabel(const QString& text) override { ip = text; }
    QString emailAddressText() const override { return email; }
    void setEmailAddressText(const QString& text) override { email = text; }
    QString passwordText() const override { return password; }
    void setPasswordText(const QString& text) override { password = text; }
    void setControlVisible(Control control, bool isShown) override { visible[control] = isShown; }
    void reloadTable() override { ++reloads; }
    void showAlert(const QString& message, const QString& informative) override
    {
        alerts.push_back({message, informative});
    }
    std::optional<QString> chooseFolder(const QString& title) override
    {
        folderPanels << title;
        return folderChoice;
    }
    void copyToClipboard(const QString& text) override { clipboard << text; }
};

}  // namespace testing_support
