/*
 * Ties the application's life to its main window: it starts the setup checks, opens the secondary
 * windows and carries a quit through to the end of the process. A menu or status item quit goes
 * through quitAsked, which may first put a question on the shared operation queue, and then
 * through Qt's own quit, whose aboutToQuit signal leads to bookAndTerminate. Termination signals
 * go to bookAndTerminate directly. That function books the running time, waits briefly for the
 * disk, reports the outcome and exits without returning. Setup checks share one SetupChecks
 * object, and a flag tells whether their end may open a window by itself.
 */
#include "app/AppDelegate.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLabel>

#include "app/QuitSignals.h"
#include "backoffice/BackOffice.h"
#include "core/Log.h"
#include "core/Preferences.h"
#include "flows/DayProgressFlow.h"
#include "flows/ProcessValues.h"
#include "ledger/Delivery.h"
#include "ledger/Journal.h"
#include "setup/SetupChecks.h"
#include "sync/ShotNotifier.h"
#include "ui/CheckSetupWindow.h"
#include "ui/LogReveal.h"
#include "ui/PrefsViewController.h"
#include "ui/StatusItem.h"
#include "ui/ViewController.h"
#include "ui/WidgetAlerts.h"
#include "ui_ViewController.h"

namespace {
// How long a quit waits for the outbox's disk.
constexpr int kQuitStoreLimitMs = 2000;

// Uses the back office the services already hold; only when there is none does it make one,
// handing it the owner.
setup::SetupEnvironment setupEnvironment(const Services& services, QObject* owner)
{
    setup::SetupEnvironment environment;
    environment.installation = services.installation;
    environment.backOffice = services.backOffice ? services.backOffice : new BackOffice(services.installation, owner);
    environment.interfaces = services.interfaces;
    return environment;
}
}  // namespace

AppDelegate::AppDelegate(QApplication& app, ViewController& window)
    : QObject(&app), window_(window), operations_(window.controller().operations())
{
    // Closing the last window therefore makes Qt quit, which emits aboutToQuit and so enters
    // bookAndTerminate. As that slot ends the process, code after the event loop is not reached on
    // this path.
    app.setQuitOnLastWindowClosed(applicationShouldTerminateAfterLastWindowClosed());
    connect(&app, &QCoreApplication::aboutToQuit, this, &AppDelegate::bookAndTerminate);
    connect(&window, &ViewController::preferencesRequested, this, &AppDelegate::showPreferences);
    connect(window.ui().actionCheckSetup, &QAction::triggered, this, &AppDelegate::showCheckSetup);
    connect(window.ui().actionShowLog, &QAction::triggered, this, &AppDelegate::showLog);
    connect(window.ui().actionQuit, &QAction::triggered, this, &AppDelegate::quitAsked);
    // Lets eventFilter see the window's close events before the window does.
    window.installEventFilter(this);

    setupChecks_ = new setup::SetupChecks(setupEnvironment(window.controller().services(), this), this);
    connect(setupChecks_, &setup::SetupChecks::finished, this, &AppDelegate::setupChecked);
}

// The Check Setup window shows the delegate's checks, so it goes first.
AppDelegate::~AppDelegate()
{
    // The QPointer is null if the window was never opened or is already gone, and deleting null
    // does nothing.
    delete checkSetupWindow_;
}

void AppDelegate::applicationDidFinishLaunching()
{
    // Queued after the load, so that it follows a welcome alert; it only
    // starts the checks, which then run beside the operations.
    operations_.enqueue(this, [this]() -> QCoro::Task<> {
        // The date is stored before the checks run, so this automatic check happens once, whatever
        // its result. Without a client ID nothing is stored, and the next start tries again.
        if (!Preferences::clientID().isEmpty() && Preferences::setupChecked().isEmpty()) {
            Preferences::setSetupChecked(QDateTime::currentDateTime().toString(Qt::ISODate));
            checkSetupQuietly();
        }
        co_return;
    });
}

QString AppDelegate::quitLine()
{
    return QStringLiteral("User quit app ") + process::lastCaptureDir;
}

void AppDelegate::applicationShouldTerminate()
{
    tamsel::logLastLineAndExit(quitLine(), 0);
}

void AppDelegate::showLog()
{
    // Two cases end in the dialog: an empty path means there is no log file, and a path that
    // revealLog could not show is spelled out for the user.
    const QString path = tamsel::logFilePath();
    if (!path.isEmpty() && tamsel::revealLog(path))
        return;
    const QString title = path.isEmpty() ? QStringLiteral("Tamsel keeps no log file")
                                         : QStringLiteral("The log's folder could not be shown");
    const QString text =
        path.isEmpty() ? QStringLiteral("Its log file could not be written; the log goes to standard output only.")
                       : QStringLiteral("The log is in ") + path + QLatin1Char('.');
    // It only informs: the sync's passes go on while it is open.
    Dialogs::inform(nullptr, title, text);
}

// The order matters: sync state is read first, then the time is booked, then the outbox gets its
// wait, and only then can the messages say where the time ended up. Nothing may follow the last
// call, which ends the process.
void AppDelegate::bookAndTerminate()
{
    MainController& controller = window_.controller();
    const bool syncing = controller.sync().syncing();
    // The folder of the running sync wins; the selected capture folder stands in when no folder is
    // active.
    const QString folder = controller.sync().activeCaptureDir().isEmpty() ? controller.sync().captureDir()
                                                                          : controller.sync().activeCaptureDir();
    const ShotRecord* record = controller.ledger().record(folder);
    // Booked to a record, or kept until a read names the folder: either goes
    // out after a login. A folder that is no shot goes nowhere.
    const bool goesOut = !folder.isEmpty() && ((record && !record->id.isEmpty()) ||
                                               !controller.ledger().hasRecords(controller.session().selected()));
    controller.sync().bookBeforeQuit();
    Delivery* outbox = controller.services().outbox;
    const ledger::Journal* journal = controller.services().journal;
    // Without an outbox this is false without waiting, and refused is false too, so no notice
    // about stored time goes out.
    const bool stored = outbox && outbox->finishStoring(kQuitStoreLimitMs);
    // What the disk holds now, as the store last said (its answers to the
    // main thread come after the end).
    const ledger::JournalStore::Place place = journal ? journal->latestPlace() : ledger::JournalStore::Place::nowhere;
    const bool refused = outbox && !stored && place == ledger::JournalStore::Place::nowhere;
    // The undecided case: the wait of 2000 ms ran out, yet the journal's last known place is not
    // nowhere. Only the log mentions it; the notice below is skipped, since neither "stored" nor
    // "lost" would be certain.
    if (outbox && !stored && !refused)
        tamsel::logLine("The last shot update may not be stored: the disk did not answer in time");
    if (refused)
        tamsel::logLine(QStringLiteral("The time journal's last changes are not stored: the disk refuses them (") +
                        journal->storageProblem() + QStringLiteral(")"));
    // Its answer cannot come before the process ends: the time is sent by
    // the next run, once a login of its user brings a session.
    if (syncing && goesOut && (stored || refused)) {
        QString text;
        // For example, stored with place cache names the cache folder, while stored with any other
        // place gives the plain wording.
        if (refused)
            text = QStringLiteral("The time on ") + folder +
                   QStringLiteral(
                       " could not be stored on this computer: the disk refused it, and the time since it did is "
                       "lost.");
        else if (place == ledger::JournalStore::Place::cache)
            text =
                QStringLiteral("The time on ") + folder + QStringLiteral(" is stored on this computer (in ") +
                QDir::toNativeSeparators(QFileInfo(journal->cachePath()).absolutePath()) +
                QStringLiteral(", since the data folder refuses it) and goes to the back office after the next login.");
        else
            text = QStringLiteral("The time on ") + folder +
                   QStringLiteral(
                       " is stored on this computer and goes to the back office after the "
                       "next login.");
        tamsel::logLine(text);
        if (controller.services().notifier)
            controller.services().notifier->notifyOnTheWayOut(QStringLiteral("Tamsel quit during a sync"), folder,
                                                              text);
    }
    applicationShouldTerminate();
}

// A non-empty storage problem is the sign that changes are held in memory only; without a journal
// there is nothing to lose.
bool AppDelegate::quitLosesTime() const
{
    const ledger::Journal* journal = window_.controller().services().journal;
    return journal && !journal->storageProblem().isEmpty();
}

void AppDelegate::quitAsked()
{
    if (!quitLosesTime() || quitConfirmed_) {
        // Queued, so the quit starts from the event loop after the caller has returned, which may
        // be a close event still being filtered.
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
        return;
    }
    // Further requests are dropped while a question is waiting or open, so clicking Quit twice
    // asks once.
    if (askingToQuit_)
        return;
    askingToQuit_ = true;
    operations_.enqueue(this, [this]() -> QCoro::Task<> {
        // The delegate can be destroyed while the answer is awaited; this local pointer survives
        // in the coroutine and tells whether members may still be touched.
        const QPointer<AppDelegate> self(this);
        bool quit = true;
        // Tested again because the operation may have waited in the queue: if the disk has
        // recovered by then, quit stays true and no question appears.
        if (quitLosesTime()) {
            const ledger::Journal* journal = window_.controller().services().journal;
            const QString informative =
                QStringLiteral("The disk refuses the time journal's changes (") + journal->storageProblem() +
                QStringLiteral(
                    "). The time measured since then is in memory only, and quitting now loses it. Free space on "
                    "the disk or make ") +
                QDir::toNativeSeparators(QFileInfo(journal->path()).absolutePath()) +
                QStringLiteral(" writable, and it is stored at once.");
            auto asking = window_.confirm(QStringLiteral("Quit and lose the time not stored?"), informative,
                                          QStringLiteral("Quit Anyway"));
            quit = co_await std::move(asking);
        }
        if (!self)
            co_return;
        // Cleared before the answer is looked at, so that after a "no" the next Quit asks again.
        askingToQuit_ = false;
        if (!quit)
            co_return;
        // Must be set before the quit: Qt closes the windows as part of it, and eventFilter would
        // otherwise ignore that close and ask once more. Nothing here resets it.
        quitConfirmed_ = true;
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    });
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event)
{
    // The window's close box quits; while that would lose time, it asks first.
    if (watched == &window_ && event->type() == QEvent::Close && quitLosesTime() && !quitConfirmed_) {
        // Ignoring the event keeps the window open, and returning true keeps the event from
        // reaching it. The close is not resumed later; a confirmed question starts a quit of its
        // own.
        event->ignore();
        quitAsked();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void AppDelegate::quitOnTerminationSignals()
{
    // A second call keeps the existing handler, so one signal is not answered twice.
    if (quitSignals_)
        return;
    quitSignals_ = new QuitSignals(this);
    // This path puts no question, even while the disk refuses changes; the loss is then only
    // logged and notified.
    connect(quitSignals_, &QuitSignals::received, this, [this](int signal) {
        tamsel::logLine(QStringLiteral("Received ") + QuitSignals::name(signal) +
                        QStringLiteral(": quitting as Quit does"));
        // Straight to the way out: a quit asked of the application could be
        // turned down by a window that will not close yet.
        bookAndTerminate();
    });
}

void AppDelegate::showPreferences()
{
    // The window deletes itself on close, which nulls the QPointer, so a later call builds and
    // loads a new one, while an open one is just brought forward.
    if (prefsWindow_) {
        prefsWindow_->raise();
        prefsWindow_->activateWindow();
        return;
    }
    prefsWindow_ = new PrefsViewController(operations_);
    prefsWindow_->setAttribute(Qt::WA_DeleteOnClose);
    connect(prefsWindow_, &PrefsViewController::saved, this, &AppDelegate::checkSetupQuietly);
    connect(prefsWindow_, &PrefsViewController::checkSetupRequested, this, &AppDelegate::showCheckSetup);
    prefsWindow_->load();
    prefsWindow_->show();
}

void AppDelegate::showCheckSetup()
{
    // A quiet run already under way becomes a visible one: the window opens now, and setupChecked
    // need not open it at the end.
    quietRun_ = false;
    openCheckSetupWindow();
    if (!setupChecks_->running())
        setupChecks_->run();
}

// A closed window still exists but is hidden, so visibility is tested as well as existence; a
// hidden one leaves the run quiet.
void AppDelegate::checkSetupQuietly()
{
    // An open window shows this run as it goes.
    quietRun_ = !(checkSetupWindow_ && checkSetupWindow_->isVisible());
    setupChecks_->run();
}

void AppDelegate::openCheckSetupWindow()
{
    // One window, kept when closed: it shows the one set of checks.
    if (!checkSetupWindow_)
        checkSetupWindow_ = new CheckSetupWindow(*setupChecks_);
    checkSetupWindow_->show();
    checkSetupWindow_->raise();
    checkSetupWindow_->activateWindow();
}

// Runs when the checks finish. Failures are logged for quiet and visible runs alike; only a quiet
// run with at least one failure opens the window.
void AppDelegate::setupChecked()
{
    for (const setup::Check check : setup::kAllChecks) {
        const setup::CheckResult& result = setupChecks_->result(check);
        if (result.mark == setup::CheckResult::Mark::failed)
            tamsel::logLine(QStringLiteral("Setup check failed: ") + setup::checkTitle(check) + QStringLiteral(": ") +
                            result.found);
    }
    if (quietRun_ && setupChecks_->anyFailed())
        openCheckSetupWindow();
    // Reset so that the flag covers one run: a later finish opens no window unless
    // checkSetupQuietly set it again.
    quietRun_ = false;
}

void AppDelegate::attachStatusItem(StatusItem& item, ViewController& window)
{
    // The current values are copied first, because the signals connected below report later
    // changes only and the item would lack these until then.
    item.setStatusLine(window.ui().helloLabel->text());
    item.setCounterAddress(window.ui().ipLabel->text());
    item.setDayProgress(window.dayProgress().line());
    connect(&window, &ViewController::statusLineChanged, &item, &StatusItem::setStatusLine);
    connect(&window, &ViewController::counterAddressChanged, &item, &StatusItem::setCounterAddress);
    connect(&window, &ViewController::dayProgressChanged, &item, &StatusItem::setDayProgress);
    connect(&item, &StatusItem::preferencesRequested, this, &AppDelegate::showPreferences);
    connect(&item, &StatusItem::showLogRequested, this, &AppDelegate::showLog);
    // Triggers the menu's own action, so this quit passes through quitAsked and its question like
    // the menu's.
    connect(&item, &StatusItem::quitRequested, window.ui().actionQuit, &QAction::trigger);
}
