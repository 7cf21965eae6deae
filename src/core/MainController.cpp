/*
 * Sets up the main window once it has loaded and keeps it in step with the settings and the table
 * selection. viewDidLoad lays out the controls, fills the table with a placeholder row and
 * subscribes to setting changes. From then on prefsChanged reads the settings again, since the
 * signal carries no values, and rowSelected turns a selection into the shoot id held in state.
 */
#include "core/MainController.h"

#include "core/Log.h"
#include "core/PrefsNotifier.h"
#include "core/ProcessValues.h"

#include <algorithm>

// view is kept as a reference and the pointers in services are not owned, so what they refer to
// must outlive this object.
MainController::MainController(MainView& view, Services services, QObject* parent)
    : QObject(parent), view(view), services(std::move(services))
{
}

MainController::~MainController() = default;

void MainController::viewDidLoad()
{
    view.setControlVisible(MainView::Control::logoutButton, false);
    view.setControlVisible(MainView::Control::shootTable, true);
    view.setControlVisible(MainView::Control::stopSync, false);

    state.data = {placeholderRow()};
    view.reloadTable();

    observePrefsChanged();

    process::captureAppName = Preferences::captureVersion();
    tamsel::logLine(process::captureAppName);

    if (Preferences::clientID().isEmpty() || Preferences::appID().isEmpty()) {
        view.showAlert(QStringLiteral("Welcome to Tamsel!"),
                       QStringLiteral("To get started, before logging in, please go to Preferences and enter your "
                                      "Client and App ID that were emailed to you after signing up. Please email ") +
                           services.installation.supportAddress +
                           QStringLiteral(" with any questions. \n\nNOTE: Capture Counter is free and may be used "
                                          "without logging in. Simply click the \"Launch Shot Counter Button\""));
    } else {
        view.setEmailAddressText(Preferences::emailAddress());
    }
}

// Qt::UniqueConnection keeps a repeated call from making prefsChanged run twice per post.
void MainController::observePrefsChanged()
{
    // This object lives on the main thread, so a post from another thread is
    // queued to it and a post from the main thread runs before it returns.
    connect(&PrefsNotifier::instance(), &PrefsNotifier::prefsChanged, this, &MainController::prefsChanged,
            Qt::UniqueConnection);
}

void MainController::prefsChanged()
{
    view.setEmailAddressText(Preferences::emailAddress());
    process::captureAppName = Preferences::captureVersion();
}

void MainController::rowSelected(const QList<int>& selectedRows)
{
    // An empty selection leaves the previously chosen shootIDVal in place.
    if (selectedRows.isEmpty())
        return;
    // With several rows selected the topmost counts: {4, 2, 7} gives row 2.
    const int row = *std::min_element(selectedRows.begin(), selectedRows.end());
    if (row < 0 || row >= state.data.size())
        return;
    state.shootIDVal = state.data[row].value(QStringLiteral("shootIdentifier"));
}
