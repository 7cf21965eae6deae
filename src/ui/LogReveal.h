#pragma once

#include <QString>
#include <QUrl>
#include <functional>

namespace tamsel {

// Asks the desktop to show the folder that holds the log file (the Finder on
// macOS, where Console opens the file from there; the file manager
// elsewhere). False when the desktop could not.
bool revealLog(const QString& logPath);

// What revealLog asks the desktop to open goes to opener instead (tests);
// an empty one restores QDesktopServices::openUrl.
using UrlOpener = std::function<bool(const QUrl&)>;
void setUrlOpener(UrlOpener opener);

}  // namespace tamsel
