#include "counter/IPAddress.h"
#include "counter/Server.h"
#include "flows/MainController.h"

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

    view.setIpLabel(QStringLiteral("Running on ") + address);
    view.copyToClipboard(address);
    // The server starts when the alert has been dismissed, as the alert is
    // part of this operation.
    const QString text = QStringLiteral("Use the client Tamsel App (download at ") +
                         services.installation.companionDownloadSite + QStringLiteral(") and enter IP Address: ") +
                         address + QStringLiteral(". The IP address has also been copied to your clipboard.");
    co_await view.showAlert(QStringLiteral("Capture Counter Server Started"), text);
    if (services.launchCounterServer)
        services.launchCounterServer();
    const QString addressAndPort = address + QLatin1Char(':') + QString::number(Server::Configuration::standard().port);
    view.showCounterCode(addressAndPort, services.installation.companionDownloadSite);
}
