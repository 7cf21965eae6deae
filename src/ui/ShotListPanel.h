#pragma once

#include <QWidget>

class DayProgressFlow;
class DayProgressPanel;
class SessionFlow;
class ShotListFlow;
class ShotListModel;
class QLabel;
class QLineEdit;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;

// The shot list of the selected shoot, beside the shoot table: a scan field,
// a filter, the shots sortable by name, "Shoot This Next" and the latest
// outcome, with the day's progress above the list. It displays and forwards
// to the Shot List flow.
class ShotListPanel : public QWidget {
    Q_OBJECT
public:
    ShotListPanel(ShotListFlow& list, const SessionFlow& session, DayProgressFlow& day, QWidget* parent = nullptr);

    QLineEdit* scanField() const { return scan_; }
    QLineEdit* filterField() const { return filter_; }
    QTableView* table() const { return table_; }
    QPushButton* shootThisNextButton() const { return shootNext_; }
    QPushButton* refreshButton() const { return refresh_; }
    QLabel* messageLabel() const { return message_; }
    DayProgressPanel* dayProgress() const { return day_; }
    // The name of the shot selected in the table; empty when none is.
    QString selectedShot() const;

private:
    void shootSelected();
    void showList();
    void showButtons();
    // Selects the shot's row (none when the filter hides it), so that Enter
    // sends the capture application where it already is, not back.
    void selectShot(const QString& name);
    // The shot selected by the user or by ▶, remembered so that a new read
    // of the list (rows added, gone or moved) leaves it selected.
    void rememberSelection();
    void keepSelection();
    bool eventFilter(QObject* watched, QEvent* event) override;

    ShotListFlow& list_;
    const SessionFlow& session_;
    ShotListModel* model_ = nullptr;
    QSortFilterProxyModel* sorted_ = nullptr;
    QLineEdit* scan_ = nullptr;
    QLineEdit* filter_ = nullptr;
    QTableView* table_ = nullptr;
    QPushButton* shootNext_ = nullptr;
    QPushButton* refresh_ = nullptr;
    QLabel* message_ = nullptr;
    DayProgressPanel* day_ = nullptr;
    // The shot ▶ marked when the list was last shown.
    QString shownCurrent_;
    // The selected shot: its shoot, record id and name.
    QString chosenShoot_;
    QString chosenId_;
    QString chosenName_;
    // Set while the list is shown anew: the selection then follows the list.
    bool showing_ = false;
};
