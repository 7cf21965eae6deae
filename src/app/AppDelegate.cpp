#include "app/AppDelegate.h"

#include <QApplication>
#include <QDateTime>
#include <QLabel>

#include "app/QuitSignals.h"
#include "backoffice/BackOffice.h"
#include "core/Log.h"
#include "core/Preferences.h"
#include "flows/DayProgressFlow.h"
#include "flows/ProcessValues.h"
#include "outbox/Outbox.h"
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
    app.setQuitOnLastWindowClosed(applicationShouldTerminateAfterLastWindowClosed());
    connect(&app, &QCoreApplication::aboutToQuit, this, &AppDelegate::bookAndTerminate);
    connect(&window, &ViewController::preferencesRequested, this, &AppDelegate::showPreferences);
    connect(window.ui().actionCheckSetup, &QAction::triggered, this, &AppDelegate::showCheckSetup);
    connect(window.ui().actionShowLog, &QAction::triggered, this, &AppDelegate::showLog);
    connect(window.ui().actionQuit, &QAction::triggered, &app, &QCoreApplication::quit, Qt::QueuedConnection);

    setupChecks_ = new setup::SetupChecks(setupEnvironment(window.controller().services(), this), this);
    connect(setupChecks_, &setup::SetupChecks::finished, this, &AppDelegate::setupChecked);
}

// The Check Setup window shows the delegate's checks, so it goes first.
AppDelegate::~AppDelegate()
{
    delete checkSetupWindow_;
}

void AppDelegate::applicationDidFinishLaunching()
{
    // Queued after the load, so that it follows a welcome alert; it only
    // starts the checks, which then run beside the operations.
    operations_.enqueue(this, [this]() -> QCoro::Task<> {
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

void AppDelegate::bookAndTerminate()
{
    MainController& controller = window_.controller();
    const bool syncing = controller.syncing();
    const QString folder =
        controller.activeCaptureDir().isEmpty() ? controller.captureDir() : controller.activeCaptureDir();
    const ShotRecord* record = controller.ledger().record(folder);
    // Booked to a record, or kept until a read names the folder: either goes
    // out after a login. A folder that is no shot goes nowhere.
    const bool goesOut = !folder.isEmpty() && ((record && !record->id.isEmpty()) ||
                                               !controller.ledger().hasRecords(controller.session().selected()));
    controller.bookBeforeQuit();
    Outbox* outbox = controller.services().outbox;
    const bool stored = outbox && outbox->finishStoring(kQuitStoreLimitMs);
    if (outbox && !stored)
        tamsel::logLine("The last shot update may not be stored: the disk did not answer in time");
    // Its answer cannot come before the process ends: the time is sent by
    // the next run, once a login of its user brings a session.
    if (syncing && stored && goesOut) {
        const QString text = QStringLiteral("The time on ") + folder +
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

void AppDelegate::quitOnTerminationSignals()
{
    if (quitSignals_)
        return;
    quitSignals_ = new QuitSignals(this);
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
    quietRun_ = false;
    openCheckSetupWindow();
    if (!setupChecks_->running())
        setupChecks_->run();
}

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
    quietRun_ = false;
}

void AppDelegate::attachStatusItem(StatusItem& item, ViewController& window)
{
    item.setStatusLine(window.ui().helloLabel->text());
    item.setCounterAddress(window.ui().ipLabel->text());
    item.setDayProgress(window.dayProgress().line());
    connect(&window, &ViewController::statusLineChanged, &item, &StatusItem::setStatusLine);
    connect(&window, &ViewController::counterAddressChanged, &item, &StatusItem::setCounterAddress);
    connect(&window, &ViewController::dayProgressChanged, &item, &StatusItem::setDayProgress);
    connect(&item, &StatusItem::preferencesRequested, this, &AppDelegate::showPreferences);
    connect(&item, &StatusItem::showLogRequested, this, &AppDelegate::showLog);
    connect(&item, &StatusItem::quitRequested, window.ui().actionQuit, &QAction::trigger);
}
