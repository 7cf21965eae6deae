#pragma once

#include <QIcon>
#include <QObject>
#include <QString>
#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;

// The status item in the menu bar (a tray icon on Linux desktops that host
// one). Its menu repeats the main window's status line, the counter's
// address and the selected shoot's day, and offers Preferences, Show Log and Quit. A message shown through it
// becomes a system notification.
class StatusItem : public QObject {
    Q_OBJECT
public:
    explicit StatusItem(const QIcon& icon, QObject* parent = nullptr);
    ~StatusItem() override;

    // Whether this desktop can show a status item at all.
    static bool isAvailable();
    // The icon of this platform's status item: on macOS a template image
    // (black and transparency only, marked as a mask), which the menu bar
    // draws in its own colour, light or dark; elsewhere Tamsel's colours.
    static QIcon standardIcon();

    QMenu& menu() { return *menu_; }
    void show();
    // A system notification that stays in the notification centre until the
    // user dismisses it.
    void showMessage(const QString& title, const QString& message);

public Q_SLOTS:
    // An empty text hides its row, as an empty label shows nothing.
    void setStatusLine(const QString& text);
    void setCounterAddress(const QString& text);
    // The selected shoot's day: shots done, pace and projected wrap.
    void setDayProgress(const QString& text);

Q_SIGNALS:
    void preferencesRequested();
    void showLogRequested();
    void quitRequested();

private:
    std::unique_ptr<QMenu> menu_;
    QSystemTrayIcon* tray_ = nullptr;
    QAction* statusLine_ = nullptr;
    QAction* counterAddress_ = nullptr;
    QAction* dayProgress_ = nullptr;
};
