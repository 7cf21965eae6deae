#pragma once

#include <QString>

#include <optional>

struct ScriptOutcome;

namespace capture {

// Why a script put to the capture application did not give what was asked,
// and what the user can do about it. Check Setup, the status line and the
// shot list all word it this way.
struct Problem {
    QString what;
    QString fix;
};

// For an outcome that is an error (or no run at all): the known AppleScript
// error numbers (-600, -1719, -1743, -2741) get their own wording; any other
// error is named with its text.
Problem problemOf(const QString& application, const ScriptOutcome& outcome);

// Whether problemOf words this outcome by its error number (or as no run).
bool hasOwnWording(const ScriptOutcome& outcome);

// The AppleScript error number in an error text, such as -1743 in
// "... Not authorized to send Apple events to ... (-1743) (exit status 1)".
std::optional<int> errorNumber(const QString& error);

}  // namespace capture
