#pragma once

#include <QObject>

#include "core/PrefsNotifier.h"

namespace testing_support {

// Counts the "PrefsChanged" posts that reach an observer on the main thread.
struct PrefsChangedCounter : QObject {
    int posts = 0;
    PrefsChangedCounter()
    {
        connect(&PrefsNotifier::instance(), &PrefsNotifier::prefsChanged, this, [this] { ++posts; });
    }
};

}  // namespace testing_support
