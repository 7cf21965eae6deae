/*
 * Runs the start and stop of the capture counter as coroutines that hand the slow work to a worker
 * thread and then show the outcome in the view. start needs an interface address first, then
 * launches, and picks its messages by the launch result; stop waits for the server before it
 * resets the labels. Both use view_ after a co_await, so this object and the view must outlive a
 * suspended call.
 */
#include "flows/CounterButton.h"

#include <cerrno>

#include "core/MainView.h"
#include "core/WorkerTask.h"
#include "counter/IPAddress.h"

namespace {
QString failureText(const QString& address, const CounterLaunch& launch)
{
    const QString port = QString::number(launch.port);
    const QString start = QStringLiteral("The counter could not start on ") + address + QStringLiteral(": ");
    // A taken port gets its own advice, to free the port, where the other failures suggest another
    // interface.
    if (launch.errorNumber == EADDRINUSE)
        return start + QStringLiteral("port ") + port +
               QStringLiteral(
                   " is used by another program. Quit that program (it may be Tamsel under another "
                   "user account), then press Launch Shot Counter again.");
    const QString reason = launch.reason.isEmpty() ? QStringLiteral("no counter server is available") : launch.reason;
    return start + reason +
           QStringLiteral(
               ". Choose another network interface in Tamsel -> Preferences, then press Launch Shot "
               "Counter again.");
}
}  // namespace

CounterButton::CounterButton(MainView& view, Needs needs) : view_(view), needs_(std::move(needs)) {}

QCoro::Task<> CounterButton::start()
{
    IPAddress ip(needs_.interfaces ? *needs_.interfaces : systemInterfaces());
    const std::optional<QString> first = ip.interfaceAddress();
    // Without an address nothing is launched, and the controls stay as they were.
    if (!first) {
        view_.setHelloLabel(QStringLiteral("Error starting server. Switch network option in Tamsel -> Preferences."));
        co_return;
    }
    // Asked again, as the server will ask on its own; should the interface
    // have lost its address in between, the one just found is announced.
    const QString address = ip.interfaceAddress().value_or(*first);

    // The alert tells what the start gave, so the server starts before it;
    // the bind is waited for on a worker thread.
    CounterLaunch launch;
    // Without a launch function the default CounterLaunch decides what is shown.
    if (needs_.launch) {
        auto launching = tamsel::onWorker(needs_.launch);
        launch = co_await std::move(launching);
    }
    if (launch.result == CounterLaunch::Result::failed) {
        // Leaves before the running label and the stop control are set, so a failed start does not
        // look like a running counter.
        view_.inform(QStringLiteral("Capture Counter Server Not Started"), failureText(address, launch));
        co_return;
    }

    view_.setIpLabel(QStringLiteral("Running on ") + address);
    view_.setControlVisible(MainView::Control::stopCaptureCounter, true);
    const QString addressAndPort = address + QLatin1Char(':') + QString::number(launch.port);
    // Pressed again: the address and the code stay, without the alert again.
    if (launch.result == CounterLaunch::Result::alreadyRunning) {
        view_.showCounterCode(addressAndPort, needs_.downloadSite);
        co_return;
    }
    // Only the address is copied, as the text below asks for it alone; the code shown carries the
    // port too.
    view_.copyToClipboard(address);
    const QString text = QStringLiteral("Use the client Tamsel App (download at ") + needs_.downloadSite +
                         QStringLiteral(") and enter IP Address: ") + address +
                         QStringLiteral(". The IP address has also been copied to your clipboard.");
    view_.inform(QStringLiteral("Capture Counter Server Started"), text);
    view_.showCounterCode(addressAndPort, needs_.downloadSite);
}

QCoro::Task<> CounterButton::stop()
{
    if (needs_.stop) {
        // The worker gets its own copy of the function and so does not reach into this object from
        // another thread.
        const std::function<void()> stop = needs_.stop;
        auto stopping = tamsel::onWorker([stop] {
            stop();
            // The value has no meaning; it is the awaited result and is ignored below.
            return true;
        });
        const bool stopped = co_await std::move(stopping);
        Q_UNUSED(stopped);
    }
    // Reached only once the stop function has returned, and also when there is none.
    view_.setIpLabel(QStringLiteral("Counter not running"));
    view_.showCounterCode(QString(), QString());
    view_.setControlVisible(MainView::Control::stopCaptureCounter, false);
    view_.setHelloLabel(QStringLiteral("Capture counter stopped: its port is free again."));
}
