#include "flows/MainController.h"

#include <algorithm>
#include <exception>

#include "core/Log.h"
#include "core/Preferences.h"
#include "core/PrefsNotifier.h"
#include "flows/ProcessValues.h"
#include "ledger/Delivery.h"

MainController::MainController(MainView& view, Services services, QObject* parent)
    : QObject(parent),
      view_(view),
      services_(std::move(services)),
      operations_(this->services_.operations ? *this->services_.operations : ownOperations_),
      ledger_(this->services_.journal, this->services_.backOffice, this->services_.installation, this->services_.clock),
      session_(view, this->services_,
               {[this] { return syncing(); }, [this] { return syncPass(true); },
                [this] { return endSyncAfterFinalPass(); }, [this] { tellLedgerTheShoot(); }}),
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
      folderWatch_(this->services_, {[this] { return syncing(); }, [this] { return activeCaptureDir_; },
                                     [this] { return ledger_.now(); }}),
      shotList_(this->services_, operations_, ledger_, session_, metadata_, shotFolders_,
                {[this] { return syncing(); }, [this] { return captureDir_; }, [this] { return activeCaptureDir_; },
                 [this] { return syncPasses_; }, [this] { return syncPass(); },
                 [this](backoffice::ShotRecordPages pages, ledger::Ledger::ReadKey key) {
                     return shotRecordsCameIn(std::move(pages), std::move(key));
                 }})
{
    // The ledger follows the session: its reads are the login's.
    session_.setListener([this](const BackOfficeSession& now) {
        if (now.active())
            ledger_.loggedIn(now.user(), now.applicationId(), now.token());
        else
            ledger_.loggedOut();
    });
    connect(&ledger_, &ledger::Ledger::booked, this, &MainController::resumeOutbox);
    // The ledger's own reads go where every read goes, as an operation of their own.
    connect(&ledger_, &ledger::Ledger::shotRecordsRead, this,
            [this](const backoffice::ShotRecordPages& pages, const ledger::Ledger::ReadKey& key) {
                operations_.enqueue(this, [this, pages, key] { return shotRecordsCameIn(pages, key, true); });
            });
    // What the back office now holds, until the next read says it again.
    if (this->services_.outbox)
        connect(this->services_.outbox, &Delivery::totalWritten, this,
                [this](const QString& recordId, const QString& total) {
                    if (ledger_.recordWithId(recordId)) {
                        ledger_.totalWritten(recordId, total);
                        shotList_.follow();
                    }
                });
    // The status line names what the capture application did not take.
    connect(&metadata_, &MetadataPush::refusalsChanged, this, [this] {
        if (syncing() && !captureDir_.isEmpty())
            showSyncedFolder(captureDir_);
    });
    connect(&session_, &SessionFlow::loggedIn, &statusLine_, &StatusLine::sessionRenewed);
    connect(&session_, &SessionFlow::loggedOut, &statusLine_, &StatusLine::showBackOfficeState);
    connect(&statusLine_, &StatusLine::cameBack, this, [this] { readListIfBehind(true); });
    connect(&statusLine_, &StatusLine::listRetryDue, this, [this] { readListIfBehind(false); });
    connect(&operations_, &OperationQueue::busyChanged, this, &MainController::runOwedTick);
}

MainController::~MainController() = default;

void MainController::resumeOutbox()
{
    if (services_.outbox)
        services_.outbox->resume();
}

void MainController::readListIfBehind(bool whileSyncing)
{
    if (shotList_.behind() && (whileSyncing || !syncing()) &&
        shotList_.list().reading != ShotListState::Reading::reading)
        shotList_.refresh();
}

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

void MainController::logoutAction()
{
    shotList_.cancelShootThisNext();
    if (!syncing()) {
        runAction(MainView::Control::logoutButton, [this] { return session_.logout(); });
        return;
    }
    // The question comes up without waiting on a capture application that
    // does not answer; the tick it ends asks again at the next one.
    endFolderQuestion();
    runAction(MainView::Control::logoutButton, [this]() -> QCoro::Task<> {
        const QString before = QStringLiteral("you are logged out");
        const bool stop = co_await askToStopSync(before);
        if (!stop)
            co_return;
        syncEndPressed();
        co_await session_.logout();
    });
}

void MainController::syncEndPressed()
{
    // The time after the press is not the shot's, however long the capture
    // application then takes.
    if (syncing() && !stopPressedAt_)
        stopPressedAt_ = ledger_.now();
    endFolderQuestion();
}

void MainController::endFolderQuestion()
{
    // A tick waiting on the capture folder's question ends it, so the end of
    // the sync need not wait for a capture application that does not answer.
    if (folderQuestion_)
        folderQuestion_->store(true);
}

QCoro::Task<bool> MainController::askToStopSync(QString before)
{
    if (!syncing())
        co_return true;
    const QString shoot = session_.shootName(session_.selected());
    const QString message = QStringLiteral("Stop syncing ") + shoot + QStringLiteral("?");
    const QString informative = QStringLiteral("The sync of ") + shoot +
                                QStringLiteral(" stops and the running shot's time is booked before ") + before +
                                QStringLiteral(".");
    const bool stop = co_await view_.confirm(message, informative, QStringLiteral("Stop Sync"));
    if (!stop)
        tamsel::logLine(QStringLiteral("The sync of ") + shoot + QStringLiteral(" goes on"));
    co_return stop;
}

void MainController::startSyncButton()
{
    runAction(MainView::Control::startSyncOutlet, [this] { return startMetadataSync(); });
}

void MainController::stopSyncButton()
{
    // Stop appears where Start was: the second click of a double-click on
    // Start lands on it and is no Stop.
    if (stopShownAt_ && ledger_.now() - *stopShownAt_ < kStopAfterStartMs) {
        tamsel::logLine(QStringLiteral("Stop ignored: pressed within a second of the start"));
        return;
    }
    syncEndPressed();
    shotList_.cancelShootThisNext();
    runAction(MainView::Control::stopSync, [this] { return stopMetadataSync(); });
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

    observePrefsChanged();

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
    const int row = *std::min_element(selectedRows.begin(), selectedRows.end());
    if (row < 0 || row >= session_.shoots().size())
        return;
    const QString shootId = session_.shoots()[row].value(QStringLiteral("shootIdentifier"));
    if (shootId == session_.selected())
        return;
    if (!syncing()) {
        selectShoot(shootId);
        return;
    }
    // The table shows the syncing shoot until the user has said to stop.
    view_.showSelectedShoot(session_.rowOfShoot(session_.selected()));
    if (shootQuestionAsked_)
        return;
    shootQuestionAsked_ = true;
    endFolderQuestion();
    operations_.enqueue(this, [this, shootId]() -> QCoro::Task<> {
        const QString before = session_.shootName(shootId) + QStringLiteral(" is selected");
        const bool stop = co_await askToStopSync(before);
        shootQuestionAsked_ = false;
        if (!stop)
            co_return;
        // The running shot is closed as a Stop closes it before the sync lets
        // go of its shoot; the time on it is the old shoot's.
        syncEndPressed();
        co_await stopMetadataSync();
        selectShoot(shootId);
        view_.showSelectedShoot(session_.rowOfShoot(shootId));
    });
}

void MainController::selectShoot(const QString& shootId)
{
    session_.select(shootId);
    // Records read for the old shoot book nothing of the new one.
    tellLedgerTheShoot();
    activeCaptureDir_.clear();
    shotList_.refresh();
}

void MainController::tellLedgerTheShoot()
{
    ledger_.shootSelected(session_.selected(), session_.shootName(session_.selected()));
}
