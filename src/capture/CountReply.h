#pragma once

#include <QString>

struct ScriptOutcome;

namespace capture {

// The counter's reply lines: a count in decimal and a line feed; the empty
// text when the folder cannot be listed, since that is no count of 0. Each
// also has the window count the folder (CaptureCountFeed).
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
