/*
 * Builds the shot list panel and keeps its table, selection and buttons in step with the list
 * flow. User actions go to the flow, and its changed signal comes back to showList(), which
 * refreshes the model and puts the selection back. The table shows a sorting and filtering proxy,
 * so a row of the list has to be mapped before it is selected in the view. The selection is
 * remembered by shoot, record id and name rather than by row, and showing_ keeps the panel's own
 * updates from being taken for the user's choice.
 */
#include "ui/ShotListPanel.h"

#include <QBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QTableView>

#include "flows/SessionFlow.h"
#include "flows/ShotListFlow.h"
#include "ui/DayProgressPanel.h"
#include "ui/ShotListModel.h"

namespace {
// Gives the widget its names and returns it with its own type, so that creating, naming and
// storing fit in one statement. The object name doubles as the accessible description.
template <typename W>
W* named(W* widget, const QString& objectName, const QString& accessibleName)
{
    widget->setObjectName(objectName);
    widget->setAccessibleName(accessibleName);
    widget->setAccessibleDescription(objectName);
    return widget;
}
}  // namespace

ShotListPanel::ShotListPanel(ShotListFlow& list, const SessionFlow& session, DayProgressFlow& day, QWidget* parent)
    : QWidget(parent), list_(list), session_(session)
{
    setObjectName(QStringLiteral("shotListPanel"));
    model_ = new ShotListModel(list_.list(), this);
    sorted_ = new QSortFilterProxyModel(this);
    sorted_->setSourceModel(model_);
    // Column -1 makes the filter look in all columns, so typing a status or part of a description
    // finds shots too.
    sorted_->setFilterKeyColumn(-1);
    sorted_->setFilterCaseSensitivity(Qt::CaseInsensitive);
    sorted_->setSortCaseSensitivity(Qt::CaseInsensitive);
    sorted_->setSortLocaleAware(true);

    auto* title = new QLabel(QStringLiteral("Shot List"), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    scan_ = named(new QLineEdit(this), QStringLiteral("scanField"), QStringLiteral("Scan a code"));
    scan_->setPlaceholderText(QStringLiteral("Scan a code (or type a shot's name) and press Enter"));
    filter_ = named(new QLineEdit(this), QStringLiteral("shotFilter"), QStringLiteral("Filter shots"));
    filter_->setPlaceholderText(QStringLiteral("Filter"));
    filter_->setClearButtonEnabled(true);
    table_ = named(new QTableView(this), QStringLiteral("shotTable"), QStringLiteral("Shot list"));
    // Set before the header is sized and the selection is connected: the sections come from the
    // model, and setModel() gives the table a new selection model, so an earlier connection would
    // be to the old one.
    table_->setModel(sorted_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSortingEnabled(true);
    // Has to follow setSortingEnabled(), which sorts at once by the header's current column; -1
    // puts the proxy back in the source's order.
    table_->sortByColumn(-1, Qt::AscendingOrder);  // record order until a header is clicked
    table_->setAlternatingRowColors(true);
    table_->verticalHeader()->setVisible(false);
    table_->setWordWrap(false);
    QHeaderView* header = table_->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    // The description, as the last column, takes the width the fixed starting sizes leave.
    header->setStretchLastSection(true);
    header->resizeSection(ShotListModel::markColumn, 36);
    header->resizeSection(ShotListModel::nameColumn, 130);
    header->resizeSection(ShotListModel::statusColumn, 110);
    header->resizeSection(ShotListModel::minutesColumn, 110);
    header->resizeSection(ShotListModel::capturesColumn, 70);
    // Key presses go to the table, not to this panel, so Enter is caught by watching it.
    table_->installEventFilter(this);
    shootNext_ = named(new QPushButton(QStringLiteral("Shoot This Next"), this), QStringLiteral("shootThisNext"),
                       QStringLiteral("Shoot this next"));
    shootNext_->setToolTip(
        QStringLiteral("Make the selected shot's folder the capture folder (Enter or double-click)"));
    refresh_ = named(new QPushButton(QStringLiteral("Refresh"), this), QStringLiteral("refreshShotList"),
                     QStringLiteral("Refresh shot list"));
    // A label is read by its text: no name of its own.
    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("shotListMessage"));
    message_->setAccessibleDescription(message_->objectName());
    message_->setWordWrap(true);
    message_->setTextFormat(Qt::PlainText);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* fields = new QHBoxLayout;
    fields->addWidget(scan_, 3);
    fields->addWidget(filter_, 2);
    auto* shots = new QWidget(this);
    auto* shotsLayout = new QVBoxLayout(shots);
    shotsLayout->setContentsMargins(0, 0, 0, 0);
    shotsLayout->addLayout(fields);
    shotsLayout->addWidget(table_, 1);
    // The day above the list; dragging the divider gives either more room.
    day_ = new DayProgressPanel(day, this);
    auto* dayAndShots = new QSplitter(Qt::Vertical, this);
    dayAndShots->setObjectName(QStringLiteral("dayAndShots"));
    dayAndShots->setChildrenCollapsible(false);
    dayAndShots->addWidget(day_);
    dayAndShots->addWidget(shots);
    // Index 1 is the shot list: extra height goes to it, while the day panel keeps its size.
    dayAndShots->setStretchFactor(1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(shootNext_);
    buttons->addWidget(refresh_);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(title);
    layout->addWidget(dayAndShots, 1);
    layout->addLayout(buttons);
    layout->addWidget(message_);

    connect(scan_, &QLineEdit::returnPressed, this, [this] {
        const QString code = scan_->text();
        // The text is copied first, then the field is emptied before the code is handled, so the
        // next scan does not add to this one.
        scan_->clear();
        list_.scanned(code);
    });
    connect(filter_, &QLineEdit::textChanged, sorted_, &QSortFilterProxyModel::setFilterFixedString);
    connect(table_, &QTableView::doubleClicked, this, &ShotListPanel::shootSelected);
    connect(shootNext_, &QPushButton::clicked, this, &ShotListPanel::shootSelected);
    connect(refresh_, &QPushButton::clicked, &list_, &ShotListFlow::refresh);
    // Buttons follow any change of selection, but while showList() is refreshing, the remembered
    // shot is left alone: keepSelection() still needs it.
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!showing_)
            rememberSelection();
        showButtons();
    });
    connect(&list_, &ShotListFlow::changed, this, &ShotListPanel::showList);
    connect(&list_, &ShotListFlow::shotChosen, this, &ShotListPanel::selectShot);
    // Fills the panel from the list as it stands, without waiting for the first changed signal.
    showList();
}

QString ShotListPanel::selectedShot() const
{
    const QModelIndexList rows = table_->selectionModel()->selectedRows();
    // The name is read through the proxy's own index, so sorting and filtering need no mapping
    // here.
    return rows.isEmpty() ? QString() : rows.first().data(ShotListModel::kNameRole).toString();
}

void ShotListPanel::shootSelected()
{
    const QString name = selectedShot();
    if (!name.isEmpty())
        list_.shootThisNextPressed(name);
}

bool ShotListPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == table_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Qt tells the main Enter key from the keypad's, so both are tested. Returning true ends
        // the event here, and the table does not handle it as well.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            shootSelected();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ShotListPanel::showList()
{
    // A refresh may reset the model and so drop the selection. The flag covers both the refresh
    // and the restoring, so that a passing empty selection does not erase what was chosen.
    showing_ = true;
    model_->refresh();
    keepSelection();
    showing_ = false;
    const ShotListState& list = list_.list();
    // The selection follows the sync when it moves to another shot, not at each change. If it
    // moves from A to B, B is selected; if the user then picks C, later changes leave C selected
    // while the sync stays on B. This runs after showing_ is cleared, so B is remembered like a
    // user's choice.
    if (list.current != shownCurrent_) {
        shownCurrent_ = list.current;
        if (!list.current.isEmpty())
            selectShot(list.current);
    }
    message_->setText(list.reading == ShotListState::Reading::none
                          ? QStringLiteral("Log in and select a shoot to see its shots.")
                          : list.message);
    showButtons();
}

void ShotListPanel::selectShot(const QString& name)
{
    const int row = list_.list().rowOf(name);
    // A shot not in the list gives -1, and one hidden by the filter maps to an invalid index.
    // Either way the selection is cleared, so that the buttons do not act on some other shot.
    const QModelIndex shown = row < 0 ? QModelIndex() : sorted_->mapFromSource(model_->index(row, 0));
    if (shown.isValid())
        table_->selectRow(shown.row());
    else
        table_->clearSelection();
}

// The shoot is kept with the id and name because the same name may turn up in another shoot. With
// nothing selected all three are emptied, which tells keepSelection() to do nothing.
void ShotListPanel::rememberSelection()
{
    const QModelIndexList rows = table_->selectionModel()->selectedRows();
    chosenShoot_ = rows.isEmpty() ? QString() : list_.list().shootId;
    chosenId_ = rows.isEmpty() ? QString() : rows.first().data(ShotListModel::kRecordIdRole).toString();
    chosenName_ = rows.isEmpty() ? QString() : rows.first().data(ShotListModel::kNameRole).toString();
}

void ShotListPanel::keepSelection()
{
    const ShotListState& list = list_.list();
    if (chosenName_.isEmpty() && chosenId_.isEmpty())
        return;
    // The same record, else a shot of the same name; a shot gone leaves no
    // other one selected in its place.
    int row = -1;
    // In another shoot row stays -1 and the choice is dropped. In the same one the record id comes
    // first, so a shot that moved from row 2 to row 5 or was renamed is still found. The name
    // serves for a shot without an id or one whose id is gone.
    if (list.shootId == chosenShoot_) {
        for (std::size_t i = 0; i < list.shots.size() && !chosenId_.isEmpty(); ++i)
            if (list.shots[i].shot.recordId == chosenId_)
                row = static_cast<int>(i);
        if (row < 0)
            row = list.rowOf(chosenName_);
    }
    const QModelIndex shown = row < 0 ? QModelIndex() : sorted_->mapFromSource(model_->index(row, 0));
    const QModelIndexList selected = table_->selectionModel()->selectedRows();
    // The choice is forgotten along with the selection, so a shot that is gone or filtered out is
    // not selected again by itself when it returns.
    if (!shown.isValid()) {
        table_->clearSelection();
        chosenShoot_.clear();
        chosenId_.clear();
        // Both are rows of the view, so they can be compared directly; a row that is already
        // selected is not selected again.
        chosenName_.clear();
    } else if (selected.isEmpty() || selected.first().row() != shown.row())
        table_->selectRow(shown.row());
}

// Shooting needs a list usable for the shoot selected in the session, so a list left from another
// shoot does not enable it by itself. Refresh needs just a login and a selected shoot, so it can
// be used when no list has been read yet.
void ShotListPanel::showButtons()
{
    const bool read = list_.list().usableFor(session_.selected());
    shootNext_->setEnabled(read && !selectedShot().isEmpty());
    refresh_->setEnabled(!session_.token().isEmpty() && !session_.selected().isEmpty());
}
