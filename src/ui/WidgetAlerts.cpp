/*
 * Shows Qt's message boxes and file panels without blocking and turns their answers into coroutine
 * results. A handler that has been set takes the place of the dialog, and no widget is made.
 * Otherwise the dialog is built, the wait for its finished signal prepared, the dialog opened, the
 * answer read and the dialog deleted, in that order. inform differs: nobody waits for its box, and
 * a set of open alerts keeps out repeats. The handlers and that set are shared by the whole app
 * without a lock, so calls belong on the GUI thread, as widgets do.
 */
#include "ui/WidgetAlerts.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSet>

namespace Dialogs {
namespace {
// Being local to the function, the handler is constructed on first use, so it can be set even
// while other statics are still being initialised. The reference lets the setter assign to it; an
// empty one tests false and leads to the real dialog. The three functions below work alike.
AlertHandler& alertHandler()
{
    static AlertHandler handler;
    return handler;
}
FolderHandler& folderHandler()
{
    static FolderHandler handler;
    return handler;
}
SaveHandler& saveHandler()
{
    static SaveHandler handler;
    return handler;
}
ConfirmHandler& confirmHandler()
{
    static ConfirmHandler handler;
    return handler;
}

QPointer<QFileDialog> filePanel(QWidget* parent, const QString& title, const QString& name)
{
    // The parent may delete the panel while its answer is awaited; the QPointer then turns null
    // where a plain pointer would dangle.
    QPointer<QFileDialog> dialog = new QFileDialog(parent, title);
    dialog->setObjectName(name);
    // Window-modal blocks the parent's window and leaves others usable. Without a parent there is
    // no such window, so the whole app is blocked.
    dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    return dialog;
}

// Opens the panel and gives the first file or folder chosen; nothing when
// cancelled. The panel is deleted once answered.
QCoro::Task<std::optional<QString>> selectedFile(QPointer<QFileDialog> dialog)
{
    dialog->setSizeGripEnabled(true);
    // Prepared before open(), so that the wait is in place before the user can answer.
    auto answered = qCoro(dialog.data(), &QDialog::finished);
    dialog->open();
    const int result = co_await std::move(answered);
    std::optional<QString> chosen;
    // The panel is tested again after the wait, since it may have gone with its parent. Accepted
    // with an empty selection also gives nothing.
    if (result == QDialog::Accepted && dialog && !dialog->selectedFiles().isEmpty())
        chosen = dialog->selectedFiles().constFirst();
    if (dialog)
        dialog->deleteLater();
    co_return chosen;
}
}  // namespace

namespace {
// The box does not delete itself when closed, so its caller has to: alert does so after the wait,
// inform through connections.
QMessageBox* alertBox(QWidget* parent, const QString& message, const QString& informative)
{
    auto* box = new QMessageBox(parent);
    box->setObjectName(QStringLiteral("alert"));
    box->setWindowTitle(QStringLiteral("Tamsel"));
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    // Names and messages with characters such as < appear as written and are not taken for markup.
    box->setTextFormat(Qt::PlainText);
    box->setText(message);
    box->setInformativeText(informative);
    box->setStandardButtons(QMessageBox::Ok);
    return box;
}
}  // namespace

QCoro::Task<> alert(QWidget* parent, QString message, QString informative)
{
    if (alertHandler()) {
        co_await alertHandler()(parent, message, informative);
        co_return;
    }
    // Deleted by hand once answered: the answer arrives queued, and a box
    // deleted on close would take it along.
    QMessageBox* box = alertBox(parent, message, informative);
    auto answered = qCoro(box, &QDialog::finished);
    box->open();
    co_await std::move(answered);
    box->deleteLater();
}

void inform(QWidget* parent, QString message, QString informative)
{
    if (alertHandler()) {
        QObject* context = parent ? static_cast<QObject*>(parent) : QCoreApplication::instance();
        // The handler's task is given an empty continuation in place of a co_await, so the caller
        // goes on at once.
        QCoro::connect(alertHandler()(parent, message, informative), context, [] {});
        return;
    }
    static QSet<QString> open;
    // The null character keeps the two texts apart: "ab" with "c" and "a" with "bc" would
    // otherwise share the key "abc". The parent is not part of the key, so an alert open over one
    // window also holds back the same one over another.
    const QString key = message + QChar(0) + informative;
    if (open.contains(key))
        return;
    open.insert(key);
    // Nobody waits for the answer: the box goes once answered, or with its window.
    QMessageBox* box = alertBox(parent, message, informative);
    const auto closed = [key] { open.remove(key); };
    QObject::connect(box, &QDialog::finished, box, closed);
    QObject::connect(box, &QDialog::finished, box, &QObject::deleteLater);
    // A box that goes with its window is destroyed without having finished. If its key stayed in
    // the set, that alert would not be shown again while the app runs.
    QObject::connect(box, &QObject::destroyed, closed);
    box->open();
}

QCoro::Task<std::optional<QString>> chooseFolder(QWidget* parent, FolderPanel panel)
{
    if (folderHandler()) {
        std::optional<QString> choice = co_await folderHandler()(parent, panel);
        co_return choice;
    }
    QPointer<QFileDialog> dialog = filePanel(parent, panel.title, QStringLiteral("folderPanel"));
    // Folders are chosen; files stay visible for orientation. (AnyFile would
    // open a folder on accept instead of returning it.)
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, false);
    dialog->setOption(QFileDialog::ReadOnly, false);             // new folders may be created
    dialog->setFilter(QDir::AllEntries | QDir::NoDotAndDotDot);  // hidden files stay hidden
    if (!panel.directory.isEmpty())
        dialog->setDirectory(panel.directory);
    auto choosing = selectedFile(dialog);
    std::optional<QString> chosen = co_await std::move(choosing);
    co_return chosen;
}

QCoro::Task<std::optional<QString>> chooseSaveFile(QWidget* parent, SavePanel panel)
{
    if (saveHandler()) {
        std::optional<QString> choice = co_await saveHandler()(parent, panel);
        co_return choice;
    }
    QPointer<QFileDialog> dialog = filePanel(parent, panel.title, QStringLiteral("savePanel"));
    // In this mode Qt itself asks before an existing file is accepted, so the path returned has
    // that question behind it.
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    // A file that does not exist yet can be named; ExistingFile would refuse it.
    dialog->setFileMode(QFileDialog::AnyFile);
    if (!panel.filter.isEmpty())
        dialog->setNameFilter(panel.filter);
    dialog->selectFile(panel.suggestedName);
    auto choosing = selectedFile(dialog);
    std::optional<QString> chosen = co_await std::move(choosing);
    co_return chosen;
}

QCoro::Task<bool> confirm(QWidget* parent, QString message, QString informative, QString action)
{
    if (confirmHandler()) {
        const bool chosen = co_await confirmHandler()(parent, message, informative, action);
        co_return chosen;
    }
    auto* box = new QMessageBox(parent);
    box->setObjectName(QStringLiteral("confirmation"));
    box->setWindowTitle(QStringLiteral("Tamsel"));
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    box->setIcon(QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText);
    box->setText(message);
    box->setInformativeText(informative);
    QPushButton* act = box->addButton(action, QMessageBox::DestructiveRole);
    box->addButton(QMessageBox::Cancel);
    // Return picks Cancel, so the action takes a deliberate choice.
    box->setDefaultButton(QMessageBox::Cancel);
    auto answered = qCoro(box, &QDialog::finished);
    box->open();
    co_await std::move(answered);
    // Compared by pointer, as a button with its own text has no standard code. Escape or closing
    // the box counts as Cancel and gives false. Read before the box is deleted.
    const bool chosen = box->clickedButton() == act;
    box->deleteLater();
    co_return chosen;
}

// Applies to alerts asked for from now on; a box already open stays.
void setAlertHandler(AlertHandler handler)
{
    alertHandler() = std::move(handler);
}
void setFolderHandler(FolderHandler handler)
{
    folderHandler() = std::move(handler);
}
void setSaveHandler(SaveHandler handler)
{
    saveHandler() = std::move(handler);
}
void setConfirmHandler(ConfirmHandler handler)
{
    confirmHandler() = std::move(handler);
}

}  // namespace Dialogs
