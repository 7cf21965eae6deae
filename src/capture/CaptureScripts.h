#pragma once

#include <QString>

// The AppleScript texts sent to the capture application. Each value is
// inserted as the contents of a string literal (see appleScriptText).
namespace capture {

// The name the counter's own script always addresses.
inline const QString kCounterApplicationName = QStringLiteral("Capture One 11");

// A value written as the contents of an AppleScript string literal: each
// backslash doubled, each double quote preceded by a backslash, everything
// else (line breaks included) unchanged.
QString appleScriptText(const QString& value);

// The sync's question for the front document's capture folder.
QString captureFolderScript(const QString& captureAppName);
// The counter's question, a fixed text addressing "Capture One 11".
QString counterCaptureFolderScript();
// Makes the folder at path the front document's capture folder. The path
// goes in as a string literal like every other value, so no name can change
// the script around it.
QString setCapturesScript(const QString& captureAppName, const QString& path);
// Adds the keyword to every variant of the collection that does not hold it yet.
QString keywordScript(const QString& captureAppName, const QString& collection, const QString& keyword);
// Sets the content description of every variant of the collection.
QString descriptionScript(const QString& captureAppName, const QString& collection, const QString& description);

}  // namespace capture
