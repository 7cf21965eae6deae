#pragma once

#include <QWidget>
#include <memory>

#include "core/Preferences.h"
#include "counter/IPAddress.h"

namespace Ui {
class PrefsViewController;
}

// The Preferences window: loads every setting when it opens, writes every
// setting on Save and announces it with "PrefsChanged"; Cancel writes nothing.
class PrefsViewController : public QWidget {
    Q_OBJECT
public:
    explicit PrefsViewController(const InterfaceSource& interfaces = systemInterfaces(), QWidget* parent = nullptr);
    ~PrefsViewController() override;

    void viewDidLoad();
    void saveLocation();
    void saveButtonClicked();
    void cancelButtonClicked();

    Ui::PrefsViewController& ui() { return *ui_; }

    Preferences prefs;
    AddressMap globalIP;

private:
    std::unique_ptr<Ui::PrefsViewController> ui_;
    const InterfaceSource& interfaces_;
};
