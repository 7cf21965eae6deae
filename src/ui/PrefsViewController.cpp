/*
 * Fills the Preferences window from the stored settings and writes them back on Save. The plain
 * settings are read at once, while the App ID, the folder choice and Save are coroutines that
 * run() puts in the shared operation queue. A count of this window's unfinished operations
 * disables Save and holds back closing until it is zero. Two flags tell an App ID the user typed
 * from one the window filled in, so that a stored one is not overwritten by accident.
 */
#include "ui/PrefsViewController.h"

#include <QCloseEvent>

#include "core/Log.h"
#include "core/Preferences.h"
#include "core/PrefsNotifier.h"
#include "ui/WidgetAlerts.h"
#include "ui_PrefsViewController.h"

PrefsViewController::PrefsViewController(OperationQueue& operations, const InterfaceSource& interfaces, QWidget* parent)
    : QWidget(parent),
      ui_(std::make_unique<Ui::PrefsViewController>()),
      operations_(operations),
      interfaces_(interfaces)
{
    ui_->setupUi(this);
    // The status line stays hidden until loadAppID() has a failure to report.
    ui_->prefsStatus->hide();
    connect(ui_->chooseFolderButton, &QPushButton::clicked, this, &PrefsViewController::saveLocation);
    connect(ui_->saveButton, &QPushButton::clicked, this, &PrefsViewController::saveButtonClicked);
    connect(ui_->cancelButton, &QPushButton::clicked, this, &PrefsViewController::cancelButtonClicked);
    connect(ui_->checkSetupButton, &QPushButton::clicked, this, &PrefsViewController::checkSetupRequested);
    // Any change that the window did not make itself: typing, pasting, or
    // assistive technology setting the text.
    connect(ui_->clientAppIdPref, &QLineEdit::textChanged, this, [this] {
        if (!fillingAppId_)
            appIdEdited_ = true;
    });
}

// Defined here because the unique_ptr needs the complete Ui type to delete it, and the header just
// declares that type.
PrefsViewController::~PrefsViewController() = default;

// Counts the operation before it is queued, so pending_ covers the waiting ones too. With a load
// and a folder choice queued it goes to 2; the end of the load leaves 1 and Save stays disabled,
// and the end of the choice makes it 0 and enables Save.
void PrefsViewController::run(std::function<QCoro::Task<>()> operation)
{
    ++pending_;
    ui_->saveButton->setEnabled(false);
    operations_.enqueue(this, [this, operation = std::move(operation)]() -> QCoro::Task<> {
        co_await operation();
        if (--pending_ == 0)
            ui_->saveButton->setEnabled(true);
    });
}

void PrefsViewController::load()
{
    // The settings are there at once; only the App ID waits for its turn,
    // and it never replaces what the user has typed meanwhile.
    viewDidLoad();
    run([this] { return loadAppID(); });
}
void PrefsViewController::saveLocation()
{
    run([this] { return chooseCaptureFolder(); });
}
void PrefsViewController::saveButtonClicked()
{
    run([this] { return save(); });
}
void PrefsViewController::cancelButtonClicked()
{
    close();
}

void PrefsViewController::closeEvent(QCloseEvent* event)
{
    // An idle window closes at once. Otherwise the close is refused here and closeWhenIdle() asks
    // again later.
    if (pending_ == 0) {
        event->accept();
        return;
    }
    // A Save still writing, or waiting for its turn, ends first.
    event->ignore();
    closeWhenIdle();
}

// Takes a turn behind the operations already queued and looks at the count then, queueing itself
// again if more came in. It goes to the queue directly and not through run(): counted in pending_,
// it would wait for itself and the window would not close.
void PrefsViewController::closeWhenIdle()
{
    operations_.enqueue(this, [this]() -> QCoro::Task<> {
        if (pending_ == 0)
            close();
        else
            closeWhenIdle();
        co_return;
    });
}

void PrefsViewController::viewDidLoad()
{
    ui_->emailAddressField->setText(Preferences::emailAddress());
    ui_->clientIDPref->setText(Preferences::clientID());
    ui_->capFolder->setText(Preferences::capFolder());

    const QString version = Preferences::storedCaptureVersion();
    tamsel::logLine(QStringLiteral("Test ") + version);
    // A stored version that the box does not offer gives -1, which leaves nothing selected; save()
    // then passes on an empty version.
    ui_->captureVersionSelection->setCurrentIndex(ui_->captureVersionSelection->findText(
        version.isEmpty() ? Preferences::kDefaultCaptureVersion : version, Qt::MatchExactly));

    const QString network = Preferences::network();
    ui_->networkSelection->clear();
    // The setting holds an interface's name while the box shows addresses, so this turns the map
    // round to find the address the stored name has now. For a name with several addresses, the
    // last one listed is kept.
    QMap<QString, QString> addressOfInterface;
    if (const auto map = addressMap(interfaces_)) {
        globalIP_ = *map;
        for (const auto& [address, name] : globalIP_) {
            tamsel::logLine(name + QLatin1Char(' ') + address);
            ui_->networkSelection->addItem(address);
            addressOfInterface[name] = address;
        }
    }
    // With no interface stored nothing is preselected, and the change notice is posted on loading
    // as well as on Save.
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

QCoro::Task<> PrefsViewController::loadAppID()
{
    const CredentialStore::ReadResult appID = co_await Preferences::appID();
    // A failed read is kept apart from an empty store: the field is not filled and appIdEdited_ is
    // left alone, so a Save without typing does not touch the stored App ID.
    if (appID.failed()) {
        ui_->clientAppIdPref->setPlaceholderText(QStringLiteral("Not readable: type it again to replace it"));
        ui_->prefsStatus->setText(QStringLiteral("The App ID could not be read from the system's credential store (") +
                                  appID.error +
                                  QStringLiteral("). It stays as it is stored unless you type a new one."));
        ui_->prefsStatus->show();
    } else if (!appIdEdited_) {
        // setText() emits textChanged before it returns, so the flag around it keeps this fill
        // from counting as the user's edit.
        fillingAppId_ = true;
        ui_->clientAppIdPref->setText(appID.value.value_or(QString()));
        fillingAppId_ = false;
    }
}

QCoro::Task<> PrefsViewController::chooseCaptureFolder()
{
    const Dialogs::FolderPanel panel{QStringLiteral("Please select folder you are capturing. NOTE: If using Capture "
                                                    "One, please leave this blank since we will auto detect the "
                                                    "capture folder."),
                                     {}};
    const auto folder = co_await Dialogs::chooseFolder(this, panel);
    // A cancelled panel leaves the field as it was. A chosen folder is just shown here; it is
    // stored on Save.
    if (folder)
        ui_->capFolder->setText(*folder);
}

QCoro::Task<> PrefsViewController::save()
{
    Preferences::Edit edit;
    edit.emailAddress = ui_->emailAddressField->text();
    // With no address selected edit.network is left unset, unlike the other settings, which are
    // passed on even when empty. An address is turned back into its interface's name, the form
    // viewDidLoad() looks up.
    if (ui_->networkSelection->currentIndex() >= 0) {
        const auto found = globalIP_.find(ui_->networkSelection->currentText());
        edit.network = found == globalIP_.end() ? QString() : found->second;
        tamsel::logLine(QStringLiteral("The selected interface was ") + *edit.network);
    }
    edit.captureVersion =
        ui_->captureVersionSelection->currentIndex() >= 0 ? ui_->captureVersionSelection->currentText() : QString();
    edit.clientID = ui_->clientIDPref->text();
    edit.capFolder = ui_->capFolder->text();
    QStringList failures;
    // An empty text means success. A failure here does not stop the App ID from being written
    // below, since the two are stored apart and reported apart.
    const QString settingsFailure = co_await Preferences::applyAsync(edit);
    if (!settingsFailure.isEmpty())
        failures << settingsFailure;
    // What the user did not type is what the store holds, or could not be
    // read: written back, it could only replace the stored App ID.
    QString appIDError;
    if (appIdEdited_) {
        const QString appID = ui_->clientAppIdPref->text();
        appIDError = co_await Preferences::setAppID(appID);
    }
    // Posted even after a failure, because one of the two stores may have taken its part.
    PrefsNotifier::post();

    // On any failure the window stays open, so that nothing typed is lost.
    if (!appIDError.isEmpty()) {
        const QString why = QStringLiteral("The App ID could not be stored in the system's credential store (") +
                            appIDError + QStringLiteral("). It was not written anywhere else.") +
                            (failures.isEmpty() ? QStringLiteral(" Your other settings were saved.") : QString());
        Dialogs::inform(this, QStringLiteral("App ID not saved"), why);
    }
    if (!failures.isEmpty()) {
        tamsel::logLine(QStringLiteral("Settings not saved: ") + failures.join(QStringLiteral("; ")));
        const QString why = QStringLiteral("Your settings could not be saved: ") + failures.join(QStringLiteral("; ")) +
                            QStringLiteral(". Check that the folder can be written to, then save again.");
        Dialogs::inform(this, QStringLiteral("Settings not saved"), why);
    }
    if (!appIDError.isEmpty() || !failures.isEmpty())
        co_return;
    // The field now matches the store, so a later Save leaves the App ID alone until it is edited
    // again.
    appIdEdited_ = false;
    Q_EMIT saved();
    // When run() started this Save, it is still counted in pending_, so closeEvent() refuses this
    // close and the window goes on the later turn that closeWhenIdle() takes.
    close();
}
