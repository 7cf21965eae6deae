#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

// What the window's behaviour may do to the window. ViewController implements
// it with widgets; tests implement it with a recorder.
class MainView {
public:
    enum class Control {
        emailAddress,
        tmPassword,
        loginButton,
        logoutButton,
        shootTable,
        startSyncOutlet,
        stopSync,
        folderButton,
        launchCaptureCounter,
        stopCaptureCounter,
    };

    virtual ~MainView() = default;

    virtual QString helloLabel() const = 0;
    virtual void setHelloLabel(const QString& text) = 0;
    virtual void setIpLabel(const QString& text) = 0;
    // Beside the status line: how many shot updates wait; empty hides it.
    virtual void setOutboxStatus(const QString& text) = 0;
    // Beside the status line: whether the back office answers; empty hides it.
    virtual void setBackOfficeState(const QString& text) = 0;
    // Once the counter runs: a code a phone scans for the address and port
    // ("192.0.2.10:1818"), and where the companion app is downloaded. An
    // empty address hides them.
    virtual void showCounterCode(const QString& addressAndPort, const QString& downloadSite) = 0;
    // The newest capture count, as a phone is told it.
    virtual void setCaptureCount(const QString& text) = 0;
    virtual QString emailAddressText() const = 0;
    virtual void setEmailAddressText(const QString& text) = 0;
    virtual QString passwordText() const = 0;
    virtual void setPasswordText(const QString& text) = 0;
    virtual void setControlVisible(Control control, bool visible) = 0;
    // A button whose action waits for its turn is disabled until it has run.
    virtual void setControlEnabled(Control control, bool enabled) = 0;
    virtual void reloadTable() = 0;

    // A modal alert over the window: the message as its title, the
    // informative text, one OK button. Ends when dismissed; the window keeps
    // repainting meanwhile.
    virtual QCoro::Task<> showAlert(QString message, QString informative) = 0;
    // The same alert for one that only informs: it opens and the caller goes
    // on at once, so the operation that showed it ends and the next ones
    // (the sync's ticks) run while it is open.
    virtual void inform(QString message, QString informative) = 0;
    // The open panel of folder creation, opened in startIn; nothing when cancelled.
    virtual QCoro::Task<std::optional<QString>> chooseFolder(QString title, QString startIn) = 0;
    // A question before something that cannot be undone: the action's
    // button and Cancel. True when the action was chosen.
    virtual QCoro::Task<bool> confirm(QString message, QString informative, QString action) = 0;
    // Shows the shoot table's row as the selected one.
    virtual void showSelectedShoot(int row) = 0;
    virtual void copyToClipboard(const QString& text) = 0;
};
