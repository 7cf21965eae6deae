#pragma once

#include <QString>
#include <cstddef>
#include <optional>

struct ScriptOutcome;

namespace capture {

// The number of names the folder directly holds, "." and ".." left out;
// nothing when it cannot be listed. The path is used exactly as given.
std::optional<std::size_t> folderEntryCount(const QString& path);

// The captures in a folder, as the window, the wrap report and the shot list
// count them: the regular files directly in it whose names do not start
// with "." (subfolders, such as the capture application's own settings
// folder, and hidden files like .DS_Store are no captures); nothing when
// the folder cannot be listed. Symbolic links are not followed.
std::optional<std::size_t> captureFileCount(const QString& path);

// What a phone is told for each kind of folder; nothing when it cannot be
// listed. The override counts every entry; the capture application's folder
// counts its entries minus one, never below zero.
std::optional<std::size_t> overrideCount(const QString& folder);
std::optional<std::size_t> applicationFolderCount(const QString& folder);

// The counter's reply lines: a count in decimal and a line feed; the empty
// text when the folder cannot be listed, since that is no count of 0. Each
// also has the window count the folder.
//
// For the capture folder override ("capFolderPref"): every entry counts.
QString overrideCountReply(const QString& folder);
// For the capture application's folder, once a lookup of it has answered:
// the path it gave replaces captureOneCapDir, and that folder counts its
// entries minus one, never below zero. A lookup without a path (an error, a
// time-out, an answer that is no folder path) gives no number: the empty
// text, and the window's count becomes unknown. A failed lookup is not a
// count of 0, and an earlier count may no longer hold.
QString applicationCountReply(QString& captureOneCapDir, const ScriptOutcome& lookup);

}  // namespace capture
