#include <cerrno>

#include "core/WorkerTask.h"
#include "counter/IPAddress.h"
#include "flows/MainController.h"

namespace {
QString failureText(const QString& address, const CounterLaunch& launch)
{
    const QString port = QString::number(launch.port);
    const QString start = QStringLiteral("The counter could not start on ") + address + QStringLiteral(": ");
    if (launch.errorNumber == EADDRINUSE)
        return start + QStringLiteral("port ") + port +
               QStringLiteral(" is used by another program. Quit that program (it may be Tamsel under another "
                              "user account), then press Launch Shot Counter again.");
    const QString reason = launch.reason.isEmpty() ? QStringLiteral("no counter server is available") : launch.reason;
    return start + reason +
           QStringLiteral(". Choose another network interface in Tamsel -> Preferences, then press Launch Shot "
                          "Counter again.");
}
}  // namespace

QCoro::Task<> MainController::startCounter()
{
    IPAddress ip(services.interfaces ? *services.interfaces : systemInterfaces());
    const std::optional<QString> first = ip.interfaceAddress();
    if (!first) {
        view.setHelloLabel(QStringLiteral("Error starting server. Switch network option in Tamsel -> Preferences."));
        co_return;
    }
    // Asked again, as the server will ask on its own; should the interface
    // have lost its address in between, the one just found is announced.
    const QString address = ip.interfaceAddress().value_or(*first);

    // The alert tells what the start gave, so the server starts before it;
    // the bind is waited for on a worker thread.
    CounterLaunch launch;
    if (services.launchCounterServer) {
        auto launching = tamsel::onWorker(services.launchCounterServer);
        launch = co_await std::move(launching);
    }
    if (launch.result == CounterLaunch::Result::failed) {
        view.inform(QStringLiteral("Capture Counter Server Not Started"), failureText(address, launch));
        co_return;
    }

    view.setIpLabel(QStringLiteral("Running on ") + address);
    view.setControlVisible(MainView::Control::stopCaptureCounter, true);
    const QString addressAndPort = address + QLatin1Char(':') + QString::number(launch.port);
    // Pressed again: the address and the code stay, without the alert again.
    if (launch.result == CounterLaunch::Result::alreadyRunning) {
        view.showCounterCode(addressAndPort, services.installation.companionDownloadSite);
        co_return;
    }
    view.copyToClipboard(address);
    const QString text = QStringLiteral("Use the client Tamsel App (download at ") +
                         services.installation.companionDownloadSite + QStringLiteral(") and enter IP Address: ") +
                         address + QStringLiteral(". The IP address has also been copied to your clipboard.");
    view.inform(QStringLiteral("Capture Counter Server Started"), text);
    view.showCounterCode(addressAndPort, services.installation.companionDownloadSite);
}

QCoro::Task<> MainController::stopCounter()
{
    if (services.stopCounterServers) {
        const std::function<void()> stop = services.stopCounterServers;
        auto stopping = tamsel::onWorker([stop] {
            stop();
            return true;
        });
        const bool stopped = co_await std::move(stopping);
        Q_UNUSED(stopped);
    }
    view.setIpLabel(QStringLiteral("Counter not running"));
    view.showCounterCode(QString(), QString());
    view.setControlVisible(MainView::Control::stopCaptureCounter, false);
    view.setHelloLabel(QStringLiteral("Capture counter stopped: its port is free again."));
}
