#pragma once

#include <QDialog>
#include <QString>

#include "core/OperationQueue.h"
#include "ui/OutboxTableModel.h"

class Delivery;
class QComboBox;
class QPushButton;
class QTableView;
namespace ledger {
class Ledger;
}

// The shot updates the back office does not have yet: shot, total, status,
// last error, next try and who booked it (whose login it waits for), with
// Retry and Discard for the selected one. Both take their turn in the app's
// operations; Discard asks first, and an update on its way is not discarded.
// Time kept for a folder that several shots are named like is booked to the
// record chosen under the list.
// The columns have fixed widths: measuring every cell at every change is what
// made a long list draining stall the window.
class OutboxPanel : public QDialog {
    Q_OBJECT
public:
    OutboxPanel(Delivery& outbox, OperationQueue& operations, ledger::Ledger* ledger = nullptr,
                QWidget* parent = nullptr);

    QTableView& table() { return *table_; }
    OutboxTableModel& model() { return *model_; }
    void retrySelected();
    void discardSelected();
    QComboBox& records() { return *records_; }
    // Books the selected kept time to the record chosen in records().
    void bookToChosen();

private:
    QString selectedKey() const;
    void selectionChanged();

    Delivery& outbox_;
    OperationQueue& operations_;
    ledger::Ledger* ledger_;
    OutboxTableModel* model_;
    QTableView* table_;
    QPushButton* retry_;
    QPushButton* discard_;
    QComboBox* records_;
    QPushButton* book_;
};
