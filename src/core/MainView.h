#pragma once

#include <QString>
#include <optional>

// What the window's behaviour may do to the window. ViewController implements
// it with widgets; tests implement it with a recorder.
class MainView {
public:
    enum class Control { emailAddress, tmPassword, loginButton, logoutButton, shootTable, startSyncOutlet, stopSync };

    virtual ~MainView() = default;

    virtual QString helloLabel() const = 0;
    virtual void setHelloLabel(const QString& text) = 0;
    virtual void setIpLabel(const QString& text) = 0;
    virtual QString emailAddressText() const = 0;
    virtual void setEmailAddressText(const QString& text) = 0;
    virtual QString passwordText() const = 0;
    virtual void setPasswordText(const QString& text) = 0;
    virtual void setControlVisible(Control control, bool visible) = 0;
    virtual void reloadTable() = 0;

    // A modal alert: the message as its title, the informative text, one OK
    // button. Returns when dismissed.
    virtual void showAlert(const QString& message, const QString& informative) = 0;
    // The modal open panel of folder creation; nothing when cancelled.
    virtual std::optional<QString> chooseFolder(const QString& title) = 0;
    virtual void copyToClipboard(const QString& text) = 0;
};
