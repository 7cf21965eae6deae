/*
 * Saves the image as a PNG in a temporary folder, runs zbarimg on it and returns the text it
 * prints, or nothing if a step fails or takes over 30 seconds.
 */
#include "support/QrDecode.h"

#include <QProcess>
#include <QTemporaryDir>

namespace testing_support {

std::optional<QString> decoded(const QImage& image)
{
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("code.png"));
    if (!image.save(png, "PNG"))
        return std::nullopt;
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), png});
    if (!zbar.waitForFinished(30000) || zbar.exitStatus() != QProcess::NormalExit || zbar.exitCode() != 0)
        return std::nullopt;
    QString text = QString::fromUtf8(zbar.readAllStandardOutput());
    // zbarimg ends its output with a line feed that is not part of the code.
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text;
}

}  // namespace testing_support
