#pragma once

#include <QAbstractTableModel>
#include <QDateTime>
#include <QString>
#include <array>
#include <vector>

class Delivery;
struct ShotUpdate;

// The shot updates waiting, one row each (per record, shoot and user: the
// sum of its journal entries not yet confirmed), in the outbox's order
// (oldest first); time kept for a folder without a record is a row too. The outbox announces every change of every
// update; the model takes them in at most once per turn of the event loop, and then tells the view only about the rows
// that came, went or changed, so that hundreds of updates draining cost the view (and assistive technology) a row at a
// time rather than the whole table at every answer.
class OutboxTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { shotColumn, shootColumn, totalColumn, statusColumn, errorColumn, nextTryColumn, bookedByColumn };
    static constexpr int kColumnCount = bookedByColumn + 1;
    // The update's key (Delivery::update), under this role of any of its cells.
    static constexpr int kKeyRole = Qt::UserRole;

    explicit OutboxTableModel(const Delivery& outbox, QObject* parent = nullptr);

    // The update of a row; empty text for a row that is not there.
    QString keyAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

Q_SIGNALS:
    // The outbox's changes have been taken in.
    void refreshed();

private:
    struct Row {
        QString key;
        std::array<QString, kColumnCount> texts;
    };

    void refreshSoon();
    void refresh();
    // Everything changed at once (the order of the list did): the view is
    // told to read it all again.
    void replaceAll(std::vector<Row> rows);
    Row rowOf(const ShotUpdate& update, const QDateTime& now) const;
    QString statusText(const ShotUpdate& update) const;
    QString nextTryText(const ShotUpdate& update, const QDateTime& now) const;

    const Delivery& outbox_;
    std::vector<Row> rows_;
    bool refreshDue_ = false;
};
