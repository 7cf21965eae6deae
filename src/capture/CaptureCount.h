#pragma once

#include <QString>
#include <cstddef>
#include <optional>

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

}  // namespace capture
