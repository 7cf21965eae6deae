#pragma once

#include <QDialog>
#include <QString>

#include "core/OperationQueue.h"

class Outbox;
class QPushButton;
class QTableWidget;
struct ShotUpdate;

// The shot updates the back office does not have yet: shot, total, status,
// last error, next try and who booked it (whose login it waits for), with
// Retry and Discard for the selected one. Both take their turn in the app's
// operations; Discard asks first, and an update on its way is not discarded.
class OutboxPanel : public QDialog {
    Q_OBJECT
public:
    enum Column { shotColumn, totalColumn, statusColumn, errorColumn, nextTryColumn, bookedByColumn, columnCount };

    OutboxPanel(Outbox& outbox, OperationQueue& operations, QWidget* parent = nullptr);

    QTableWidget& table() { return *table_; }
    void retrySelected();
    void discardSelected();

private:
    void reload();
    QString selectedRecord() const;
    QString statusText(const ShotUpdate& update) const;
    QString nextTryText(const ShotUpdate& update) const;
    void selectionChanged();

    Outbox& outbox_;
    OperationQueue& operations_;
    QTableWidget* table_;
    QPushButton* retry_;
    QPushButton* discard_;
};
