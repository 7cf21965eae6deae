#include "ui/StatusItem.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

namespace {
// A row that only shows a text: greyed, not clickable.
QAction* addTextRow(QMenu& menu, const char* name)
{
    QAction* row = menu.addAction(QString());
    row->setObjectName(QLatin1String(name));
    row->setEnabled(false);
    row->setVisible(false);
    return row;
}

// A lone "&" would start a keyboard mnemonic and vanish from texts such as
// "3 folders created & 2 previously existed".
void showText(QAction& row, const QString& text)
{
    row.setText(QString(text).replace(QLatin1Char('&'), QStringLiteral("&&")));
    row.setVisible(!text.isEmpty());
}

// Actions of a status item's menu keep no menu role: on macOS a "Quit" or
// "Preferences…" with a role moves to the application menu and leaves the
// status item's menu without it.
QAction* addCommand(QMenu& menu, const QString& text, const char* name)
{
    QAction* action = menu.addAction(text);
    action->setObjectName(QLatin1String(name));
    action->setMenuRole(QAction::NoRole);
    return action;
}
}  // namespace

StatusItem::StatusItem(const QIcon& icon, QObject* parent)
    : QObject(parent), menu_(std::make_unique<QMenu>()), tray_(new QSystemTrayIcon(icon, this))
{
    statusLine_ = addTextRow(*menu_, "statusLine");
    counterAddress_ = addTextRow(*menu_, "counterAddress");
    dayProgress_ = addTextRow(*menu_, "dayProgress");
    menu_->addSeparator();
    connect(addCommand(*menu_, QStringLiteral("Preferences…"), "preferences"), &QAction::triggered, this,
            &StatusItem::preferencesRequested);
    connect(addCommand(*menu_, QStringLiteral("Show Log"), "showLog"), &QAction::triggered, this,
            &StatusItem::showLogRequested);
    connect(addCommand(*menu_, QStringLiteral("Quit Tamsel"), "quit"), &QAction::triggered, this,
            &StatusItem::quitRequested);
    tray_->setToolTip(QStringLiteral("Tamsel"));
    tray_->setContextMenu(menu_.get());
}

StatusItem::~StatusItem()
{
    // The tray icon refers to the menu; it goes first.
    delete tray_;
}

bool StatusItem::isAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

QIcon StatusItem::standardIcon()
{
#ifdef Q_OS_MACOS
    const QString name = QStringLiteral(":/tamsel-status-template");
#else
    const QString name = QStringLiteral(":/tamsel-status");
#endif
    QIcon icon;
    icon.addFile(name + QStringLiteral(".png"));
    icon.addFile(name + QStringLiteral("@2x.png"));
#ifdef Q_OS_MACOS
    icon.setIsMask(true);
#endif
    return icon;
}

void StatusItem::show()
{
    tray_->show();
}

void StatusItem::showMessage(const QString& title, const QString& message)
{
    // No time limit: with one, macOS takes the notification out of
    // Notification Centre again when it runs out (10 s by default), and a
    // shot added while the photographer looked away would leave no trace.
    tray_->showMessage(title, message, QSystemTrayIcon::NoIcon, 0);
}

void StatusItem::setStatusLine(const QString& text)
{
    showText(*statusLine_, text);
}

void StatusItem::setCounterAddress(const QString& text)
{
    showText(*counterAddress_, text);
}

void StatusItem::setDayProgress(const QString& text)
{
    showText(*dayProgress_, text);
}
