#include "ui/PrefsViewController.h"

#include "core/Log.h"
#include "core/PrefsNotifier.h"
#include "ui/WidgetAlerts.h"
#include "ui_PrefsViewController.h"

PrefsViewController::PrefsViewController(const InterfaceSource& interfaces, QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::PrefsViewController>()), interfaces_(interfaces)
{
    ui_->setupUi(this);
    connect(ui_->chooseFolderButton, &QPushButton::clicked, this, &PrefsViewController::saveLocation);
    connect(ui_->saveButton, &QPushButton::clicked, this, &PrefsViewController::saveButtonClicked);
    connect(ui_->cancelButton, &QPushButton::clicked, this, &PrefsViewController::cancelButtonClicked);
}

PrefsViewController::~PrefsViewController() = default;

void PrefsViewController::viewDidLoad()
{
    ui_->emailAddressField->setText(Preferences::emailAddress());
    ui_->clientIDPref->setText(Preferences::clientID());
    ui_->clientAppIdPref->setText(Preferences::appID());
    ui_->capFolder->setText(Preferences::capFolder());

    const QString version = Preferences::storedCaptureVersion();
    tamsel::logLine(QStringLiteral("Test ") + version);
    ui_->captureVersionSelection->setCurrentIndex(ui_->captureVersionSelection->findText(
        version.isEmpty() ? Preferences::kDefaultCaptureVersion : version, Qt::MatchExactly));

    const QString network = Preferences::network();
    ui_->networkSelection->clear();
    QMap<QString, QString> addressOfInterface;
    if (const auto map = addressMap(interfaces_)) {
        globalIP = *map;
        for (const auto& [address, name] : globalIP) {
            tamsel::logLine(name + QLatin1Char(' ') + address);
            ui_->networkSelection->addItem(address);
            addressOfInterface[name] = address;
        }
    }
    if (network.isEmpty()) {
        ui_->networkSelection->setCurrentIndex(-1);
        PrefsNotifier::post();
    } else {
        ui_->networkSelection->setCurrentIndex(
            addressOfInterface.contains(network)
                ? ui_->networkSelection->findText(addressOfInterface[network], Qt::MatchExactly)
                : -1);
    }
}

void PrefsViewController::saveLocation()
{
    const auto folder = Dialogs::chooseFolder(
        this, {QStringLiteral("Please select folder you are capturing. NOTE: If using Capture One, please leave this "
                              "blank since we will auto detect the capture folder.")});
    if (folder)
        ui_->capFolder->setText(*folder);
}

void PrefsViewController::saveButtonClicked()
{
    Preferences::setEmailAddress(ui_->emailAddressField->text());
    if (ui_->networkSelection->currentIndex() >= 0) {
        const auto found = globalIP.find(ui_->networkSelection->currentText());
        const QString name = found == globalIP.end() ? QString() : found->second;
        Preferences::setNetwork(name);
        tamsel::logLine(QStringLiteral("The selected interface was ") + name);
    }
    Preferences::setCaptureVersion(ui_->captureVersionSelection->currentIndex() >= 0
                                       ? ui_->captureVersionSelection->currentText()
                                       : QString());
    Preferences::setClientID(ui_->clientIDPref->text());
    const QString appIDError = Preferences::setAppID(ui_->clientAppIdPref->text());
    Preferences::setCapFolder(ui_->capFolder->text());
    PrefsNotifier::post();

    if (!appIDError.isEmpty()) {
        // The window stays open so that the App ID typed is not lost.
        Dialogs::alert(this, QStringLiteral("App ID not saved"),
                       QStringLiteral("The App ID could not be stored in the system's credential store (") +
                           appIDError +
                           QStringLiteral("). It was not written anywhere else. Your other settings were saved."));
        return;
    }
    if (window())
        window()->close();
}

void PrefsViewController::cancelButtonClicked()
{
    if (window())
        window()->close();
}
