#include "ui/ViewController.h"

#include "ui/ShootTableModel.h"
#include "ui/WidgetAlerts.h"
#include "ui_ViewController.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>

ViewController::ViewController(Services services, QWidget* parent)
    : QMainWindow(parent), ui_(std::make_unique<Ui::ViewController>())
{
    ui_->setupUi(this);
    // Present for completeness of the window's outlets; nothing reads or writes them.
    ui_->captureCounter->hide();
    ui_->shootID->hide();
    ui_->clientID->hide();

    controller_ = std::make_unique<MainController>(*this, std::move(services));
    model_ = new ShootTableModel(controller_->state.data, this);
    ui_->shootTable->setModel(model_);
    ui_->shootTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    ui_->shootTable->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    connect(ui_->shootTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ViewController::tableViewSelectionDidChange);

    MainController* c = controller_.get();
    connect(ui_->loginButton, &QPushButton::clicked, c, &MainController::login);
    connect(ui_->tmPassword, &QLineEdit::returnPressed, c, &MainController::login);
    connect(ui_->logoutButton, &QPushButton::clicked, c, &MainController::logout);
    connect(ui_->startSyncOutlet, &QPushButton::clicked, c, &MainController::startMetadataSync);
    connect(ui_->stopSync, &QPushButton::clicked, c, &MainController::stopMetadataSync);
    connect(ui_->launchCaptureCounter, &QPushButton::clicked, c, &MainController::shotCounterButtonClicked);
    connect(ui_->folderButton, &QPushButton::clicked, c, &MainController::folderButtonClicked);
    connect(ui_->actionPreferences, &QAction::triggered, this, &ViewController::preferencesRequested);
}

ViewController::~ViewController() = default;

void ViewController::viewDidLoad()
{
    controller_->viewDidLoad();
}

void ViewController::tableViewSelectionDidChange()
{
    QList<int> rows;
    for (const QModelIndex& index : ui_->shootTable->selectionModel()->selectedRows())
        rows << index.row();
    controller_->rowSelected(rows);
}

QString ViewController::helloLabel() const { return ui_->helloLabel->text(); }
void ViewController::setHelloLabel(const QString& text)
{
    ui_->helloLabel->setText(text);
    Q_EMIT statusLineChanged(text);
}
void ViewController::setIpLabel(const QString& text)
{
    ui_->ipLabel->setText(text);
    Q_EMIT counterAddressChanged(text);
}
QString ViewController::emailAddressText() const { return ui_->emailAddress->text(); }
void ViewController::setEmailAddressText(const QString& text) { ui_->emailAddress->setText(text); }
QString ViewController::passwordText() const { return ui_->tmPassword->text(); }
void ViewController::setPasswordText(const QString& text) { ui_->tmPassword->setText(text); }

void ViewController::setControlVisible(Control control, bool visible)
{
    QWidget* widget = nullptr;
    switch (control) {
    case Control::emailAddress: widget = ui_->emailAddress; break;
    case Control::tmPassword: widget = ui_->tmPassword; break;
    case Control::loginButton: widget = ui_->loginButton; break;
    case Control::logoutButton: widget = ui_->logoutButton; break;
    case Control::shootTable: widget = ui_->shootTable; break;
    case Control::startSyncOutlet: widget = ui_->startSyncOutlet; break;
    case Control::stopSync: widget = ui_->stopSync; break;
    }
    widget->setVisible(visible);
}

void ViewController::reloadTable() { model_->reload(); }

void ViewController::showAlert(const QString& message, const QString& informative)
{
    Dialogs::alert(this, message, informative);
}

std::optional<QString> ViewController::chooseFolder(const QString& title)
{
    return Dialogs::chooseFolder(this, {title});
}

void ViewController::copyToClipboard(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}
