#include "app/AppDelegate.h"

#include <QApplication>

#include "core/Log.h"
#include "core/ProcessValues.h"
#include "ui/PrefsViewController.h"
#include "ui/StatusItem.h"
#include "ui/ViewController.h"
#include "ui_ViewController.h"

#include <QApplication>
#include <QLabel>

AppDelegate::AppDelegate(QApplication& app, ViewController& window)
    : QObject(&app), operations_(window.controller().operations)
{
    app.setQuitOnLastWindowClosed(applicationShouldTerminateAfterLastWindowClosed());
    connect(&app, &QCoreApplication::aboutToQuit, this, [] { applicationShouldTerminate(); });
    connect(&window, &ViewController::preferencesRequested, this, &AppDelegate::showPreferences);
    connect(window.ui().actionQuit, &QAction::triggered, &app, &QCoreApplication::quit, Qt::QueuedConnection);
}

QString AppDelegate::quitLine()
{
    return QStringLiteral("User quit app ") + process::lastCaptureDir;
}

void AppDelegate::applicationShouldTerminate()
{
    tamsel::logLastLineAndExit(quitLine(), 0);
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
    prefsWindow_->load();
    prefsWindow_->show();
}

void AppDelegate::attachStatusItem(StatusItem& item, ViewController& window)
{
    item.setStatusLine(window.ui().helloLabel->text());
    item.setCounterAddress(window.ui().ipLabel->text());
    connect(&window, &ViewController::statusLineChanged, &item, &StatusItem::setStatusLine);
    connect(&window, &ViewController::counterAddressChanged, &item, &StatusItem::setCounterAddress);
    connect(&item, &StatusItem::preferencesRequested, this, &AppDelegate::showPreferences);
    connect(&item, &StatusItem::quitRequested, window.ui().actionQuit, &QAction::trigger);
}
