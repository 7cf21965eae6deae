/*
 * Connects the window's buttons and table to the flows for session, Shot List, sync, folders and
 * counter, and passes word between them. A button goes through runAction, which disables it and
 * queues its operation; loadView queues the startup in the same queue. A chosen row goes to
 * selectShoot when no sync runs, and to the sync otherwise. The session holds the selected shoot,
 * and the ledger, the sync and the Shot List are told when it changes.
 */
#include "flows/MainController.h"

#include <algorithm>
#include <exception>

#include "core/Log.h"
#include "core/Preferences.h"
#include "core/PrefsNotifier.h"
#include "flows/ProcessValues.h"
#include "ledger/Delivery.h"

// session_ asks sync_, and sync_ is built with session_, so neither could be handed the other
// finished. The lambdas put off the look at the other part until they are called, which must not
// happen before both are built.
MainController::MainController(MainView& view, Services services, QObject* parent)
    : QObject(parent),
      view_(view),
      services_(std::move(services)),
      operations_(this->services_.operations ? *this->services_.operations : ownOperations_),
      ledger_(this->services_.journal, this->services_.backOffice, this->services_.installation, this->services_.clock),
      session_(view, this->services_,
               {[this] { return sync_.syncing(); }, [this] { return sync_.syncPass(true); },
                [this] { return sync_.endSyncAfterFinalPass(); }, [this] { tellLedgerTheShoot(); }}),
      counter_(view, {this->services_.interfaces, this->services_.launchCounterServer,
                      this->services_.stopCounterServers, this->services_.installation.companionDownloadSite}),
      statusLine_(view, this->services_.backOffice, this->services_.outbox, session_.who()),
      shotChanges_(view, this->services_),
      metadata_(this->services_),
      shotFolders_(view, this->services_,
                   {[this] { return session_.selected(); },
                    [this] { return static_cast<int>(session_.shoots().size()); }, [this] { return session_.token(); },
                    [this](const QString& shootId) {
                        const ShotListState& list = shotList_.list();
                        return list.usableFor(shootId) ? list.parent : QString();
                    },
                    [this](const QString& shootId, const QString& parent) {
                        // The Shot List counts captures where Shoot This Next now makes them.
                        if (shotList_.list().shootId == shootId && shotList_.list().parent != parent)
                            shotList_.refresh();
                    }}),
      folderWatch_(this->services_, {[this] { return sync_.syncing(); }, [this] { return sync_.activeCaptureDir(); },
                                     [this] { return ledger_.now(); }}),
      shotList_(this->services_, operations_, ledger_, session_, metadata_, shotFolders_,
                {[this] { return sync_.syncing(); }, [this] { return sync_.captureDir(); },
                 [this] { return sync_.activeCaptureDir(); }, [this] { return sync_.passes(); },
                 [this] { return sync_.syncPass(); },
                 [this](backoffice::ShotRecordPages pages, ledger::Ledger::ReadKey key) {
                     return sync_.shotRecordsCameIn(std::move(pages), std::move(key));
                 }}),
      sync_(view, this->services_, operations_, ledger_, session_, metadata_, folderWatch_, shotList_, shotChanges_,
            {[this] { tellLedgerTheShoot(); }, [this](const QString& shootId) { selectShoot(shootId); }})
{
    // The ledger follows the session: its reads are the login's.
    session_.setListener([this](const BackOfficeSession& now) {
        if (now.active())
            ledger_.loggedIn(now.user(), now.applicationId(), now.token());
        else
            ledger_.loggedOut();
    });
    connect(&ledger_, &ledger::Ledger::booked, this, &MainController::resumeOutbox);
    // What the back office now holds, until the next read says it again.
    if (this->services_.outbox)
        connect(this->services_.outbox, &Delivery::totalWritten, this,
                [this](const QString& recordId, const QString& total) {
                    // A total may arrive for a record the ledger does not hold now; it is passed
                    // over. Otherwise the ledger takes the total first, so that the Shot List
                    // follows the new figure.
                    if (ledger_.recordWithId(recordId)) {
                        ledger_.totalWritten(recordId, total);
                        shotList_.follow();
                    }
                });
    connect(&session_, &SessionFlow::loggedIn, &statusLine_, &StatusLine::sessionRenewed);
    connect(&session_, &SessionFlow::loggedOut, &statusLine_, &StatusLine::showBackOfficeState);
    // cameBack refreshes a list that is behind even during a sync; listRetryDue does so only
    // without one.
    connect(&statusLine_, &StatusLine::cameBack, this, [this] { readListIfBehind(true); });
    connect(&statusLine_, &StatusLine::listRetryDue, this, [this] { readListIfBehind(false); });
}

MainController::~MainController() = default;

void MainController::resumeOutbox()
{
    if (services_.outbox)
        services_.outbox->resume();
}

void MainController::readListIfBehind(bool whileSyncing)
{
    if (shotList_.behind() && (whileSyncing || !sync_.syncing()) &&
        shotList_.list().reading != ShotListState::Reading::reading)
        shotList_.refresh();
}

// The button is disabled at the click, not when the operation's turn comes, so a second click
// cannot queue the same operation while the first waits or runs.
void MainController::runAction(MainView::Control button, std::function<QCoro::Task<>()> operation)
{
    view_.setControlEnabled(button, false);
    operations_.enqueue(this, [this, button, operation = std::move(operation)]() -> QCoro::Task<> {
        // The button comes back however the operation ends; the queue logs
        // an exception.
        std::exception_ptr failure;
        try {
            co_await operation();
        } catch (...) {
            failure = std::current_exception();
        }
        view_.setControlEnabled(button, true);
        if (failure)
            std::rethrow_exception(failure);
    });
}

// Queued like the buttons' operations, so a login clicked while the credential store is still
// answering runs after the startup.
void MainController::loadView()
{
    operations_.enqueue(this, [this] { return viewDidLoad(); });
}

void MainController::loginButton()
{
    // The fields as they are at the click; the login may wait for its turn.
    const QString email = view_.emailAddressText();
    const QString password = view_.passwordText();
    runAction(MainView::Control::loginButton, [this, email, password] { return session_.login(email, password); });
}

// The state of the sync at the click decides: without one the logout is queued directly, with one
// the user is asked first and the logout follows only a yes.
void MainController::logoutAction()
{
    shotList_.cancelShootThisNext();
    if (!sync_.syncing()) {
        runAction(MainView::Control::logoutButton, [this] { return session_.logout(); });
        return;
    }
    // The question comes up without waiting on a capture application that
    // does not answer; the tick it ends asks again at the next one.
    sync_.endFolderQuestion();
    runAction(MainView::Control::logoutButton, [this]() -> QCoro::Task<> {
        const QString before = QStringLiteral("you are logged out");
        const bool stop = co_await sync_.askToStopSync(before);
        if (!stop)
            co_return;
        // Comes only after the yes, since until then the sync is not ending; stopSyncButton, which
        // asks nothing here, calls it at the press.
        sync_.syncEndPressed();
        co_await session_.logout();
    });
}

void MainController::startSyncButton()
{
    runAction(MainView::Control::startSyncOutlet, [this] { return sync_.startMetadataSync(); });
}

void MainController::stopSyncButton()
{
    // Tested before anything is cancelled or queued, so a press that comes too soon changes
    // nothing here.
    if (sync_.stopTooSoon())
        return;
    // Told at the press, because the stop itself may wait in the queue behind another operation.
    sync_.syncEndPressed();
    shotList_.cancelShootThisNext();
    runAction(MainView::Control::stopSync, [this] { return sync_.stopMetadataSync(); });
}

void MainController::folderButtonClicked()
{
    runAction(MainView::Control::folderButton, [this] { return shotFolders_.create(); });
}

void MainController::shotCounterButtonClicked()
{
    runAction(MainView::Control::launchCaptureCounter, [this] { return counter_.start(); });
}

void MainController::stopCounterButtonClicked()
{
    runAction(MainView::Control::stopCaptureCounter, [this] { return counter_.stop(); });
}

QCoro::Task<> MainController::viewDidLoad()
{
    view_.setControlVisible(MainView::Control::logoutButton, false);
    view_.setControlVisible(MainView::Control::shootTable, true);
    view_.setControlVisible(MainView::Control::stopSync, false);
    if (services_.outbox)
        statusLine_.showWaitingUpdates();

    session_.setShoots({placeholderRow()});
    view_.reloadTable();

    // Connected before the first co_await, so preferences changed while the credential store is
    // being read are not missed.
    observePrefsChanged();

    // Shared by the whole process: FolderWatch builds its question to the capture application from
    // it. prefsChanged sets it again, so later looks use the new choice.
    process::captureAppName = Preferences::captureVersion();
    tamsel::logLine(process::captureAppName);

    const CredentialStore::ReadResult appID = co_await Preferences::appID();
    if (appID.failed()) {
        // Not "no App ID": the welcome is not for this setup, but the user
        // learns why the sync will not start yet.
        tamsel::logLine(QStringLiteral("The App ID could not be read from the credential store: ") + appID.error);
        view_.setHelloLabel(QStringLiteral("The App ID could not be read from the credential store (") + appID.error +
                            QStringLiteral("). Unlock the keyring before syncing."));
    }
    // A failed read is not a missing App ID: with a Client ID present it gives the label above and
    // the stored e-mail address, but no welcome. A read that finds nothing, or empty text, brings
    // the welcome, and an empty Client ID brings it in either case.
    const bool appIDMissing = !appID.failed() && appID.value.value_or(QString()).isEmpty();
    if (Preferences::clientID().isEmpty() || appIDMissing) {
        const QString text =
            QStringLiteral(
                "To get started, before logging in, please go to Preferences and enter your Client and App "
                "ID that were emailed to you after signing up. Please email ") +
            services_.installation.supportAddress +
            QStringLiteral(
                " with any questions. \n\nNOTE: Capture Counter is free and may be used without logging "
                "in. Simply click the \"Launch Shot Counter Button\"");
        view_.inform(QStringLiteral("Welcome to Tamsel!"), text);
    } else {
        view_.setEmailAddressText(Preferences::emailAddress());
    }
}

// Calling this again adds no second connection, so one post still runs prefsChanged once.
void MainController::observePrefsChanged()
{
    // This object lives on the main thread, so a post from another thread is
    // queued to it and a post from the main thread runs before it returns.
    connect(&PrefsNotifier::instance(), &PrefsNotifier::prefsChanged, this, &MainController::prefsChanged,
            Qt::UniqueConnection);
}

void MainController::prefsChanged()
{
    view_.setEmailAddressText(Preferences::emailAddress());
    process::captureAppName = Preferences::captureVersion();
    // A new App ID may be what the waiting updates need.
    resumeOutbox();
}

void MainController::rowSelected(const QList<int>& selectedRows)
{
    if (selectedRows.isEmpty())
        return;
    // Of several selected rows the topmost counts, in whatever order they come: 4 and 2 give 2.
    // The test below keeps a row outside the session's list from being used as an index.
    const int row = *std::min_element(selectedRows.begin(), selectedRows.end());
    if (row < 0 || row >= session_.shoots().size())
        return;
    const QString shootId = session_.shoots()[row].value(QStringLiteral("shootIdentifier"));
    if (shootId == session_.selected())
        return;
    if (!sync_.syncing()) {
        selectShoot(shootId);
        return;
    }
    // While a sync runs the change is handed to it; the selectShoot callback from the constructor
    // is its way to carry the change out.
    sync_.otherShootChosen(shootId);
}

void MainController::selectShoot(const QString& shootId)
{
    // This comes first, since tellLedgerTheShoot reads the shoot from the session; the refresh
    // comes last, when the ledger and the sync have been told.
    session_.select(shootId);
    // Records read for the old shoot book nothing of the new one.
    tellLedgerTheShoot();
    sync_.shootSelected();
    shotList_.refresh();
}

// Takes the id and name from the session at the moment of the call, so a caller must change the
// selection first.
void MainController::tellLedgerTheShoot()
{
    ledger_.shootSelected(session_.selected(), session_.shootName(session_.selected()));
}
