#pragma once

#include <QDialog>
#include <QString>

#include "core/OperationQueue.h"
#include "ui/OutboxTableModel.h"

class Outbox;
class QPushButton;
class QTableView;

// The shot updates the back office does not have yet: shot, total, status,
// last error, next try and who booked it (whose login it waits for), with
// Retry and Discard for the selected one. Both take their turn in the app's
// operations; Discard asks first, and an update on its way is not discarded.
// The columns have fixed widths: measuring every cell at every change is what
// made a long list draining stall the window.
class OutboxPanel : public QDialog {
    Q_OBJECT
public:
    OutboxPanel(Outbox& outbox, OperationQueue& operations, QWidget* parent = nullptr);

    QTableView& table() { return *table_; }
    OutboxTableModel& model() { return *model_; }
    void retrySelected();
    void discardSelected();

private:
    QString selectedKey() const;
    void selectionChanged();

    Outbox& outbox_;
    OperationQueue& operations_;
    OutboxTableModel* model_;
    QTableView* table_;
    QPushButton* retry_;
    QPushButton* discard_;
};
