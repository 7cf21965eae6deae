#pragma once

#include <QString>

namespace capture {

// The capture folder override ("capFolderPref") as the settings store holds
// it at the moment of the call. The value read last is kept per thread with
// the settings file's identity, size and times, so a read of an unchanged
// file costs one stat instead of a settings lookup.
QString capFolderSetting();

}  // namespace capture
