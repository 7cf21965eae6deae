#pragma once

#include <QString>

// The last component of a path as the host's path handling defines it:
// trailing "/" ignored ("/Capture/Look 07/" gives "Look 07"), a text without
// "/" is its own last component, and "/" stays "/".
QString lastPathComponent(const QString& path);
