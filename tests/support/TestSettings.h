#pragma once

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QString>

#include "core/Preferences.h"
#include "flows/ProcessValues.h"
#include "support/Await.h"

namespace testing_support {

// A fresh, empty settings store and launch-state process values.
inline void resetSettings()
{
    QFile::remove(Preferences::storePath());
    process::reset();
}

// The App ID through the real credential store; the failure's reason, or the
// value (empty when absent).
inline QString storeAppID(const QString& value)
{
    return await(Preferences::setAppID(value));
}
inline QString storedAppID()
{
    return await(Preferences::appID()).value.value_or(QString());
}

// Path of the system-wide configuration folder of the test process.
inline QString systemConfigDir()
{
    return qEnvironmentVariable("XDG_CONFIG_DIRS");
}

inline QString userConfigDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

}  // namespace testing_support
