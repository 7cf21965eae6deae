#include "capture/CaptureScripts.h"

namespace capture {

QString appleScriptText(const QString& value)
{
    QString text;
    text.reserve(value.size());
    // One pass over the input means that an added backslash is never escaped again: a"b\c becomes
    // a\"b\\c.
    for (const QChar c : value) {
        if (c == QLatin1Char('\\'))
            text += QStringLiteral("\\\\");
        else if (c == QLatin1Char('"'))
            text += QStringLiteral("\\\"");
        else
            text += c;
    }
    return text;
}

QString captureFolderScript(const QString& captureAppName)
{
    // The last statement's value is the script's result, so setting capDir is what returns the
    // path.
    return QStringLiteral("    tell front document of application \"") + appleScriptText(captureAppName) +
           QStringLiteral("\"\n    set currentCaptureDir to captures\n    set capDir to POSIX path of "
                          "currentCaptureDir\n    end tell");
}

QString counterCaptureFolderScript()
{
    // The name is spelled out here rather than taken from kCounterApplicationName, so the two have
    // to be changed together.
    return QStringLiteral("tell front document of application \"Capture One 11\"\nset currentCaptureDir to "
                          "captures\nset capDir to POSIX path of currentCaptureDir\nend tell");
}

QString setCapturesScript(const QString& captureAppName, const QString& path)
{
    // The alias is resolved when the script runs, so the folder must exist by then or the script
    // ends in an error.
    return QStringLiteral("tell front document of application \"") + appleScriptText(captureAppName) +
           QStringLiteral("\"\nset captures to (POSIX file \"") + appleScriptText(path) +
           QStringLiteral("\" as alias)\nend tell");
}

QString keywordScript(const QString& captureAppName, const QString& collection, const QString& keyword)
{
    // The application makes a keyword each time it is asked, even one the
    // variant already has: every close of a shot would add it once more.
    const QString name = appleScriptText(keyword);
    return QStringLiteral("tell front document of application \"") + appleScriptText(captureAppName) +
           QStringLiteral("\"\nrepeat with theVariant in variants of collection \"") + appleScriptText(collection) +
           QStringLiteral("\"\nif (name of every keyword of theVariant) does not contain \"") + name +
           QStringLiteral("\" then\ntell theVariant to make keyword with properties {name:\"") + name +
           QStringLiteral("\"}\nend if\nend repeat\nend tell");
}

QString descriptionScript(const QString& captureAppName, const QString& collection, const QString& description)
{
    // Setting replaces a variant's previous description, whereas the keyword script adds to what
    // is there.
    return QStringLiteral("tell front document of application \"") + appleScriptText(captureAppName) +
           QStringLiteral("\"\nrepeat with theVariant in variants of collection \"") + appleScriptText(collection) +
           QStringLiteral("\"\ntell theVariant to set content description to \"") + appleScriptText(description) +
           QStringLiteral("\"\nend repeat\nend tell");
}

}  // namespace capture
