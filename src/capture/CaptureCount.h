#pragma once

#include <QString>
#include <cstddef>
#include <optional>

class ScriptRunner;

namespace capture {

// The number of names the folder directly holds, "." and ".." left out;
// nothing when it cannot be listed. The path is used exactly as given.
std::optional<std::size_t> folderEntryCount(const QString& path);

// The counter's reply line: the number of captures in the capture folder
// override ("capFolderPref", all entries) or, without one, in the capture
// application's folder (entries minus one, never below zero), in decimal and
// a line feed. A path obtained from the capture application is kept in
// captureOneCapDir and published in serverCaptureDir. Never fails: any
// failure gives "0\n".
QString captureCountReply(QString& captureOneCapDir, const ScriptRunner& scripts);

}  // namespace capture
