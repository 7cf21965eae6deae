#pragma once

#include <QCoroSignal>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "core/MainView.h"

namespace testing_support {

// A MainView without widgets: keeps the texts and visibilities it is given and
// records alerts, table reloads and clipboard copies. Controls start visible
// and enabled. Alerts are dismissed at once, unless holdAlerts is set: then
// each stays open until dismissAlert().
class RecordingView : public QObject, public MainView {
    Q_OBJECT
public:
    struct Alert {
        QString message;
        QString informative;
        bool operator==(const Alert&) const = default;
    };

    QString hello;
    QString ip;
    QString outboxStatus;
    QString backOfficeState;
    QString counterCode;  // the address and port the code holds
    QString downloadSite;
    QString captureCount;
    QString email;
    QString password;
    QMap<Control, bool> visible;
    QMap<Control, bool> enabled;
    bool holdAlerts = false;
    int openAlerts = 0;
    // Folder panels stay open until answerPanel() while set.
    bool holdPanels = false;
    int openPanels = 0;
    std::vector<Alert> alerts;
    QStringList helloHistory;  // every text given to helloLabel, in order
    int reloads = 0;
    std::optional<QString> folderChoice;
    QStringList folderPanels;
    QStringList folderPanelsStartIn;
    QStringList clipboard;
    // Questions asked ("message | action"), and the answer each gets.
    QStringList questions;
    bool confirmAnswer = true;
    int selectedShootRow = -1;

    bool isVisible(Control control) const { return visible.value(control, true); }
    bool isEnabled(Control control) const { return enabled.value(control, true); }
    void dismissAlert() { Q_EMIT alertDismissed(); }
    void answerPanel() { Q_EMIT panelAnswered(); }

    QString helloLabel() const override { return hello; }
    void setHelloLabel(const QString& text) override
    {
        hello = text;
        helloHistory << text;
    }
    void setIpLabel(const QString& text) override { ip = text; }
    void setOutboxStatus(const QString& text) override { outboxStatus = text; }
    void setBackOfficeState(const QString& text) override { backOfficeState = text; }
    void showCounterCode(const QString& addressAndPort, const QString& site) override
    {
        counterCode = addressAndPort;
        downloadSite = site;
    }
    void setCaptureCount(const QString& text) override { captureCount = text; }
    QString emailAddressText() const override { return email; }
    void setEmailAddressText(const QString& text) override { email = text; }
    QString passwordText() const override { return password; }
    void setPasswordText(const QString& text) override { password = text; }
    void setControlVisible(Control control, bool isShown) override { visible[control] = isShown; }
    void setControlEnabled(Control control, bool isEnabled) override { enabled[control] = isEnabled; }
    void reloadTable() override { ++reloads; }
    QCoro::Task<> showAlert(QString message, QString informative) override
    {
        alerts.push_back({message, informative});
        if (!holdAlerts)
            co_return;
        ++openAlerts;
        co_await qCoro(this, &RecordingView::alertDismissed);
        --openAlerts;
    }
    void inform(QString message, QString informative) override
    {
        QCoro::connect(showAlert(std::move(message), std::move(informative)), this, [] {});
    }
    QCoro::Task<std::optional<QString>> chooseFolder(QString title, QString startIn) override
    {
        folderPanels << title;
        folderPanelsStartIn << startIn;
        if (holdPanels) {
            ++openPanels;
            co_await qCoro(this, &RecordingView::panelAnswered);
            --openPanels;
        }
        // A copy: g++ 12 moves a member named in co_return.
        std::optional<QString> choice = folderChoice;
        co_return choice;
    }
    QCoro::Task<bool> confirm(QString message, QString, QString action) override
    {
        questions << message + QStringLiteral(" | ") + action;
        const bool answer = confirmAnswer;
        co_return answer;
    }
    void showSelectedShoot(int row) override { selectedShootRow = row; }
    void copyToClipboard(const QString& text) override { clipboard << text; }

Q_SIGNALS:
    void alertDismissed();
    void panelAnswered();
};

}  // namespace testing_support
