#pragma once

#include <QCoroTask>
#include <QWidget>
#include <functional>
#include <memory>

#include "core/OperationQueue.h"
#include "counter/IPAddress.h"

namespace Ui {
class PrefsViewController;
}

// The Preferences window: loads every setting when it opens, writes every
// setting on Save and announces it with "PrefsChanged"; Cancel writes nothing.
// Its load, Save, folder choice and close take their turn in the app's
// operations, so the window never closes under a Save that is still writing.
class PrefsViewController : public QWidget {
    Q_OBJECT
public:
    explicit PrefsViewController(OperationQueue& operations, const InterfaceSource& interfaces = systemInterfaces(),
                                 QWidget* parent = nullptr);
    ~PrefsViewController() override;

    // The window's actions.
    void load();
    void saveLocation();
    void saveButtonClicked();
    void cancelButtonClicked();

    // Fills the fields from the settings, at once.
    void viewDidLoad();
    // The operations behind the actions.
    QCoro::Task<> loadAppID();
    QCoro::Task<> chooseCaptureFolder();
    QCoro::Task<> save();

    Ui::PrefsViewController& ui() { return *ui_; }

Q_SIGNALS:
    // Every setting was stored; the window closes next.
    void saved();
    // The Check Setup button: the checks look at the settings as stored.
    void checkSetupRequested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void run(std::function<QCoro::Task<>()> operation);
    void closeWhenIdle();

    std::unique_ptr<Ui::PrefsViewController> ui_;
    OperationQueue& operations_;
    const InterfaceSource& interfaces_;
    // The interfaces offered, by address, as the latest load listed them.
    AddressMap globalIP_;
    // Save writes the App ID only when the user typed into its field.
    bool appIdEdited_ = false;
    bool fillingAppId_ = false;
    int pending_ = 0;  // this window's operations in flight or waiting
};
