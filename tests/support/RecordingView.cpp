// RecordingView is header-only; this unit keeps it compiled into the support
// library on its own, so that a broken override shows up there first.
#include "support/RecordingView.h"
