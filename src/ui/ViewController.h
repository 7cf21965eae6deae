#pragma once

#include <QMainWindow>
#include <memory>

#include "core/MainView.h"
#include "flows/MainController.h"

namespace Ui {
class ViewController;
}
class ShootTableModel;
class OutboxPanel;
class WrapReportWindow;
class TimesheetWindow;
class ShotListPanel;
class DayProgressFlow;

// The main window. It displays and forwards: every action goes to its
// MainController, which holds the window's state and behaviour.
class ViewController : public QMainWindow, public MainView {
    Q_OBJECT
public:
    explicit ViewController(Services services, QWidget* parent = nullptr);
    ~ViewController() override;

    // Runs the load-time work (control states, settings, welcome alert).
    void viewDidLoad();

    MainController& controller() { return *controller_; }
    Ui::ViewController& ui() { return *ui_; }
    // The list of shot updates waiting, opened from the button beside the
    // status line; made on first use. Needs the controller's outbox.
    OutboxPanel& showOutbox();
    // The wrap report of the selected shoot, read afresh; made on first use.
    WrapReportWindow& showWrapReport();
    // The timesheet of the selected shoot, from the time journal; made on
    // first use. Needs the controller's journal.
    TimesheetWindow& showTimesheet();
    ShotListPanel& shotListPanel() { return *shotListPanel_; }
    DayProgressFlow& dayProgress() { return *dayProgress_; }

    // MainView
    QString helloLabel() const override;
    void setHelloLabel(const QString& text) override;
    void setIpLabel(const QString& text) override;
    void setOutboxStatus(const QString& text) override;
    void setBackOfficeState(const QString& text) override;
    void showCounterCode(const QString& addressAndPort, const QString& downloadSite) override;
    void setCaptureCount(const QString& text) override;
    QString emailAddressText() const override;
    void setEmailAddressText(const QString& text) override;
    QString passwordText() const override;
    void setPasswordText(const QString& text) override;
    void setControlVisible(Control control, bool visible) override;
    void setControlEnabled(Control control, bool enabled) override;
    void reloadTable() override;
    QCoro::Task<> showAlert(QString message, QString informative) override;
    void inform(QString message, QString informative) override;
    QCoro::Task<std::optional<QString>> chooseFolder(QString title, QString startIn) override;
    QCoro::Task<bool> confirm(QString message, QString informative, QString action) override;
    void showSelectedShoot(int row) override;
    void copyToClipboard(const QString& text) override;

Q_SIGNALS:
    void preferencesRequested();
    // The texts of helloLabel and ipLabel, as they change.
    void statusLineChanged(const QString& text);
    void counterAddressChanged(const QString& text);
    // The selected shoot's day in one line (empty while none is read).
    void dayProgressChanged(const QString& text);

private:
    void tableViewSelectionDidChange();
    QWidget* control(Control control) const;
    // Logged in with a shoot selected: the Wrap Report and the Timesheet.
    void showWrapReportButton();
    QString selectedShootName() const;

    std::unique_ptr<Ui::ViewController> ui_;
    std::unique_ptr<MainController> controller_;
    ShootTableModel* model_ = nullptr;
    OutboxPanel* outboxPanel_ = nullptr;
    WrapReportWindow* wrapReport_ = nullptr;
    TimesheetWindow* timesheet_ = nullptr;
    ShotListPanel* shotListPanel_ = nullptr;
    DayProgressFlow* dayProgress_ = nullptr;
};
