#pragma once

#include <cstddef>

class QString;
struct ScriptOutcome;

namespace capture {

// The longest answer taken as a folder path, in bytes of UTF-8 (PATH_MAX on
// macOS, where the capture application runs).
inline constexpr std::size_t kMaxFolderPathBytes = 1024;

// The capture application's answer to a capture-folder question, as every
// reader of it takes it: a text that cannot be a folder path (longer than a
// path can be, holding a line break or another control character, or not
// absolute) becomes an error whose short reason quotes none of it, so that a
// runaway answer reaches neither the window nor the log. An empty text stays
// as it is (no folder named); errors and runs without text pass unchanged.
ScriptOutcome folderAnswer(ScriptOutcome outcome);

// A line break, a tab or another control character (below U+0020, or DEL):
// no answer that holds one is taken as a folder path.
bool holdsControlCharacter(const QString& text);

}  // namespace capture
