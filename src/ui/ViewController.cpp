/*
 * Builds the main window from its form, wires the buttons to the MainController and carries out
 * the MainView calls by which the controller writes back into the widgets. A selection in the
 * shoot table goes to the controller first, and the buttons are then set from the session it
 * holds. The controller is made after the form and before the table model, the day's progress and
 * the shot list panel, which take their data from it. The report, timesheet and outbox windows are
 * made when first shown, kept as children of this window and used again.
 */
#include "ui/ViewController.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QSplitter>

#include "capture/ScriptRunner.h"
#include "core/Preferences.h"
#include "flows/DayProgressFlow.h"
#include "flows/ProcessValues.h"
#include "ledger/Journal.h"
#include "ui/OutboxPanel.h"
#include "ui/QrCode.h"
#include "ui/ShootTableModel.h"
#include "ui/ShotListPanel.h"
#include "ui/TimesheetWindow.h"
#include "ui/WidgetAlerts.h"
#include "ui/WrapReportWindow.h"
#include "ui_ViewController.h"

namespace {
// The Timesheet and the wrap report read the journal; one that is not read
// (yet, or at all) is said so, never shown as a shoot without time.
Services withJournalEntries(Services services)
{
    // A source of entries given by the caller is kept. Without one the journal's own read is used,
    // and with neither the function stays empty, which later hides the Timesheet button.
    if (!services.journalEntries && services.journal) {
        // The local copy lets the lambda hold the pointer itself and not refer to the parameter,
        // which is gone after the return. The journal has to outlive the function made here.
        ledger::Journal* journal = services.journal;
        services.journalEntries = [journal](QString applicationId, QString shootId) {
            return journal->readShoot(std::move(applicationId), std::move(shootId));
        };
    }
    return services;
}

// The two lambdas hold a reference to the controller and ask it at each call, so they follow a
// change of login or selection without being set again. The controller must therefore exist
// whenever one is called; the entries function is a copy taken once.
DayProgressFlow::Sources daySources(MainController& c)
{
    DayProgressFlow::Sources sources;
    sources.shotList = [&c]() -> const ShotListState* {
        return c.shotList().list().usableFor(c.session().selected()) ? &c.shotList().list() : nullptr;
    };
    // The journal's entries are the login's: read under its application.
    sources.applicationId = [&c] {
        // Until the session has an application ID, the client ID of the preferences stands in.
        // showTimesheet makes the same choice; if the two differed, the day's progress and the
        // timesheet could read different entries for one shoot.
        return c.session().applicationId().isEmpty() ? Preferences::clientID() : c.session().applicationId();
    };
    sources.entries = c.services().journalEntries;
    return sources;
}
}  // namespace

ViewController::ViewController(Services services, QWidget* parent)
    : QMainWindow(parent), ui_(std::make_unique<Ui::ViewController>())
{
    // The widget pointers in ui_ are set here, so this comes before anything that uses them, the
    // controller included, which gets this window as its view.
    ui_->setupUi(this);
    // Present for completeness of the window's outlets; nothing reads or writes
    // them. The capture count shows once there is one.
    ui_->captureCounter->hide();
    ui_->shootID->hide();
    ui_->clientID->hide();

    // The services are moved away here, so the code below reads them back through
    // controller_->services(), where the entries function is already filled in.
    controller_ = std::make_unique<MainController>(*this, withJournalEntries(std::move(services)));
    model_ = new ShootTableModel(controller_->session().shoots(), this);
    ui_->shootTable->setModel(model_);
    // Set after the model, because the header has no sections to address before it. The first
    // column takes the width the second leaves.
    ui_->shootTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    ui_->shootTable->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    // setModel made the selection model, so the connection has to come after it. Setting another
    // model would bring a new selection model, and this connection would stay with the old one.
    connect(ui_->shootTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ViewController::tableViewSelectionDidChange);

    // The day's progress follows the Shot List and the journal.
    dayProgress_ = new DayProgressFlow(daySources(*controller_), this);
    connect(&controller_->shotList(), &ShotListFlow::changed, dayProgress_, &DayProgressFlow::somethingChanged);
    if (ledger::Journal* journal = controller_->services().journal)
        connect(journal, &ledger::Journal::changed, dayProgress_, &DayProgressFlow::somethingChanged);
    // The window's own signal carries the line as it stands at that moment, so a listener needs no
    // access to the flow.
    connect(dayProgress_, &DayProgressFlow::progressChanged, this,
            [this] { Q_EMIT dayProgressChanged(dayProgress_->line()); });

    // The shot list beside the shoot table; the window still fits a 13-inch screen.
    shotListPanel_ = new ShotListPanel(controller_->shotList(), controller_->session(), *dayProgress_, this);
    auto* beside = new QSplitter(Qt::Horizontal, ui_->centralwidget);
    beside->setObjectName(QStringLiteral("shootsAndShots"));
    beside->setChildrenCollapsible(false);
    // Done while the table is still in the layout: addWidget moves it into the splitter, and
    // afterwards there would be no item left for the splitter to replace.
    ui_->mainLayout->replaceWidget(ui_->shootTable, beside);
    beside->addWidget(ui_->shootTable);
    beside->addWidget(shotListPanel_);
    // The factors 1 and 3 favour the shot list when the window grows wider.
    beside->setStretchFactor(0, 1);
    beside->setStretchFactor(1, 3);
    ui_->mainLayout->setStretchFactor(beside, 1);
    resize(1040, 640);

    // With the controller as receiver, Qt drops these connections when it is destroyed, which
    // happens before the child widgets go.
    MainController* c = controller_.get();
    connect(ui_->loginButton, &QPushButton::clicked, c, &MainController::loginButton);
    // Return clicks the button and does not call the controller directly: a click on a disabled
    // button does nothing, so Return cannot start a login that the button would refuse.
    connect(ui_->tmPassword, &QLineEdit::returnPressed, ui_->loginButton, &QPushButton::click);
    connect(ui_->logoutButton, &QPushButton::clicked, c, &MainController::logoutAction);
    connect(ui_->startSyncOutlet, &QPushButton::clicked, c, &MainController::startSyncButton);
    connect(ui_->stopSync, &QPushButton::clicked, c, &MainController::stopSyncButton);
    connect(ui_->launchCaptureCounter, &QPushButton::clicked, c, &MainController::shotCounterButtonClicked);
    connect(ui_->stopCaptureCounter, &QPushButton::clicked, c, &MainController::stopCounterButtonClicked);
    connect(ui_->folderButton, &QPushButton::clicked, c, &MainController::folderButtonClicked);
    connect(ui_->actionPreferences, &QAction::triggered, this, &ViewController::preferencesRequested);
    connect(ui_->wrapReportButton, &QPushButton::clicked, this, [this] { showWrapReport(); });
    connect(ui_->timesheetButton, &QPushButton::clicked, this, [this] {
        if (controller_->services().journalEntries)
            showTimesheet();
    });
    // Without a journal there is no timesheet to show.
    ui_->timesheetButton->setVisible(static_cast<bool>(controller_->services().journalEntries));
    connect(ui_->outboxButton, &QPushButton::clicked, this, [this] {
        // showOutbox dereferences the outbox when it first makes the panel, so a missing one is
        // caught here.
        if (controller_->services().outbox)
            showOutbox();
    });
}

// Defined here because the unique_ptr needs the complete Ui::ViewController to delete it, and the
// header only declares that type.
ViewController::~ViewController() = default;

// The constructor does not run this; whoever makes the window calls it afterwards, when the
// widgets that the controller's load work sets are in place.
void ViewController::viewDidLoad()
{
    controller_->loadView();
}

void ViewController::tableViewSelectionDidChange()
{
    // The whole selection is read again, since the signal's arguments would give just what
    // changed. A cleared selection reaches the controller as an empty list.
    QList<int> rows;
    for (const QModelIndex& index : ui_->shootTable->selectionModel()->selectedRows())
        rows << index.row();
    controller_->rowSelected(rows);
    showWrapReportButton();
}

// Sets the two buttons from the session, and also clears a shot list that has lost its login or
// its shoot. The test of the reading state keeps repeated calls from clearing a list that is
// already at none.
void ViewController::showWrapReportButton()
{
    const bool shootChosen = !controller_->session().token().isEmpty() && !controller_->session().selected().isEmpty();
    ui_->wrapReportButton->setEnabled(shootChosen);
    ui_->timesheetButton->setEnabled(shootChosen);
    // Logged out, or no shoot selected: the shot list is no one's.
    if ((controller_->session().token().isEmpty() || controller_->session().selected().isEmpty()) &&
        controller_->shotList().list().reading != ShotListState::Reading::none)
        controller_->shotList().clear();
}

// The window and its sources are made once, while the request is filled in at each call. A second
// call after another shoot was selected therefore reopens the same window for the new shoot.
WrapReportWindow& ViewController::showWrapReport()
{
    const Services& services = controller_->services();
    if (!wrapReport_) {
        wrap::WrapSources sources;
        sources.installation = services.installation;
        sources.backOffice = services.backOffice;
        sources.scripts = services.scripts ? services.scripts : &ScriptRunner::standard();
        sources.outbox = services.outbox;
        sources.journal = services.journalEntries;
        // Its read of the shot records names kept time and announces changes, as every read does.
        MainController* controller = controller_.get();
        // Pages count only when complete and asked for with the token still in use. If the request
        // went out with token A and the user has since logged in with token B, they are dropped.
        // The test for an empty token is needed because a request without one would equal the
        // empty token of a logged-out session.
        sources.recordsRead = [controller](const backoffice::ShotRecordPages& pages, const wrap::WrapRequest& asked) {
            if (asked.token.isEmpty() || asked.token != controller->session().token() || !pages.complete())
                return;
            // The key comes from the shoot and application asked for, not from the present
            // selection, which may have moved on while the pages were read.
            const ledger::Ledger::ReadKey key = controller->sync().readKeyFor(asked.shootId, asked.applicationId);
            // The work takes its turn among the app's operations and may run after this callback
            // has returned, so the pages, received by reference, are captured as a copy.
            controller->operations().enqueue(
                controller, [controller, pages, key] { return controller->sync().shotRecordsCameIn(pages, key); });
        };
        wrapReport_ = new WrapReportWindow(std::move(sources), controller_->operations(), this);
    }
    // Copies of what the window shows now: the report never changes them.
    wrap::WrapRequest request;
    request.applicationId = Preferences::clientID();
    request.token = controller_->session().token();
    request.shootId = controller_->session().selected();
    request.shootName = selectedShootName();
    request.captureAppName = process::captureAppName;
    wrapReport_->open(std::move(request));
    return *wrapReport_;
}

// The window is made once with its sources; application, shoot and name are taken from the session
// at each call, so calling this again shows the present selection.
TimesheetWindow& ViewController::showTimesheet()
{
    if (!timesheet_) {
        // The records go by the names of the shot list's latest read of the shoot.
        const auto names = [this](const QString& shootId) {
            // Maps record ID to shot name: a shot named "A1" with record "r7" gives names["r7"] =
            // "A1". Shots without a record are left out, and a list not usable for the shoot asked
            // for gives an empty map.
            wrap::ShotNames names;
            const ShotListState& list = controller_->shotList().list();
            if (list.usableFor(shootId)) {
                for (const shots::ShotState& state : list.shots)
                    if (!state.shot.recordId.isEmpty())
                        names[state.shot.recordId] = state.shot.name;
            }
            return names;
        };
        timesheet_ =
            new TimesheetWindow(controller_->services().journalEntries, controller_->operations(), this, names);
        // It follows the journal while it is open: the running stretch grows at each tick.
        if (ledger::Journal* journal = controller_->services().journal) {
            // Connected once, when the window is made, so showing it again adds no second refresh
            // per change. Changes while it is hidden are passed over, which loses nothing, as open
            // reads the journal afresh.
            connect(journal, &ledger::Journal::changed, timesheet_, [this] {
                if (timesheet_->isVisible())
                    timesheet_->refresh();
            });
        }
    }
    // The journal's entries are the login's: read under its application.
    const MainController& c = *controller_;
    const QString applicationId =
        c.session().applicationId().isEmpty() ? Preferences::clientID() : c.session().applicationId();
    timesheet_->open(applicationId, c.session().selected(), selectedShootName());
    return *timesheet_;
}

// The first row whose identifier equals the selected one gives the name; with no such row it is
// empty, and the windows are opened with that.
QString ViewController::selectedShootName() const
{
    for (const ShootRow& row : controller_->session().shoots()) {
        if (row.value(QStringLiteral("shootIdentifier")) == controller_->session().selected())
            return row.value(QStringLiteral("shootName"));
    }
    return {};
}

QString ViewController::helloLabel() const
{
    return ui_->helloLabel->text();
}
void ViewController::setHelloLabel(const QString& text)
{
    // The label is set before the signal goes out, so a listener that reads helloLabel() already
    // gets the new text.
    ui_->helloLabel->setText(text);
    Q_EMIT statusLineChanged(text);
}
void ViewController::setIpLabel(const QString& text)
{
    ui_->ipLabel->setText(text);
    Q_EMIT counterAddressChanged(text);
}
void ViewController::setOutboxStatus(const QString& text)
{
    // An empty text hides the button, where it would otherwise stand there blank.
    ui_->outboxButton->setText(text);
    ui_->outboxButton->setVisible(!text.isEmpty());
}

void ViewController::setBackOfficeState(const QString& text)
{
    ui_->backOfficeState->setText(text);
    ui_->backOfficeState->setVisible(!text.isEmpty());
}

void ViewController::showCounterCode(const QString& addressAndPort, const QString& downloadSite)
{
    // An empty address means there is nothing to connect to, so the code and the line about the
    // app go together.
    if (addressAndPort.isEmpty()) {
        ui_->counterCode->hide();
        ui_->downloadSite->hide();
        return;
    }
    ui_->counterCode->setPixmap(QPixmap::fromImage(ui::qrCodeImage(addressAndPort, 4)));
    // The code is a picture, so the address is given as text for screen readers.
    ui_->counterCode->setAccessibleName(QStringLiteral("Code for ") + addressAndPort);
    ui_->counterCode->show();
    ui_->downloadSite->setText(QStringLiteral("Scan with the phone to connect it. The companion app: ") + downloadSite);
    ui_->downloadSite->show();
}
// Shows the label the constructor hid. Unlike setOutboxStatus, an empty text does not hide it
// again.
void ViewController::setCaptureCount(const QString& text)
{
    ui_->captureCounter->setText(text);
    ui_->captureCounter->show();
}

// Callers other than the button must see to it that there is an outbox before the first call.
OutboxPanel& ViewController::showOutbox()
{
    if (!outboxPanel_)
        outboxPanel_ =
            new OutboxPanel(*controller_->services().outbox, controller_->operations(), &controller_->ledger(), this);
    outboxPanel_->show();
    // A panel already open behind another window is not brought forward by show alone.
    outboxPanel_->raise();
    outboxPanel_->activateWindow();
    return *outboxPanel_;
}

QString ViewController::emailAddressText() const
{
    return ui_->emailAddress->text();
}
void ViewController::setEmailAddressText(const QString& text)
{
    ui_->emailAddress->setText(text);
}
QString ViewController::passwordText() const
{
    return ui_->tmPassword->text();
}
void ViewController::setPasswordText(const QString& text)
{
    ui_->tmPassword->setText(text);
}

// A new Control needs its case here: setControlVisible and setControlEnabled use the result
// without testing it, and a value without a case gives null.
QWidget* ViewController::control(Control control) const
{
    switch (control) {
    case Control::emailAddress: return ui_->emailAddress;
    case Control::tmPassword: return ui_->tmPassword;
    case Control::loginButton: return ui_->loginButton;
    case Control::logoutButton: return ui_->logoutButton;
    case Control::shootTable: return ui_->shootTable;
    case Control::startSyncOutlet: return ui_->startSyncOutlet;
    case Control::stopSync: return ui_->stopSync;
    case Control::folderButton: return ui_->folderButton;
    case Control::launchCaptureCounter: return ui_->launchCaptureCounter;
    case Control::stopCaptureCounter: return ui_->stopCaptureCounter;
    }
    return nullptr;
}

void ViewController::setControlVisible(Control which, bool visible)
{
    control(which)->setVisible(visible);
    showWrapReportButton();  // login and logout change what is shown
}
void ViewController::setControlEnabled(Control which, bool enabled)
{
    control(which)->setEnabled(enabled);
}

void ViewController::reloadTable()
{
    model_->reload();
    showWrapReportButton();
}

QCoro::Task<> ViewController::showAlert(QString message, QString informative)
{
    // Not a coroutine itself: it hands on the task of Dialogs, as chooseFolder and confirm do,
    // with this window as the parent the dialog is modal to.
    return Dialogs::alert(this, std::move(message), std::move(informative));
}

void ViewController::inform(QString message, QString informative)
{
    Dialogs::inform(this, std::move(message), std::move(informative));
}

QCoro::Task<std::optional<QString>> ViewController::chooseFolder(QString title, QString startIn)
{
    // Both fields are strings and are filled by position, title before directory; swapped, they
    // would still compile.
    return Dialogs::chooseFolder(this, {std::move(title), std::move(startIn)});
}

QCoro::Task<bool> ViewController::confirm(QString message, QString informative, QString action)
{
    return Dialogs::confirm(this, std::move(message), std::move(informative), std::move(action));
}

// With three rows, 0 to 2 select and -1 or 3 clears. A changed selection comes back through
// tableViewSelectionDidChange, so the controller hears of it even when it asked for the change
// itself.
void ViewController::showSelectedShoot(int row)
{
    if (row >= 0 && row < model_->rowCount())
        ui_->shootTable->selectRow(row);
    else
        ui_->shootTable->clearSelection();
}

void ViewController::copyToClipboard(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}
