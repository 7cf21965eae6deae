/*
 * Reads the installation's settings from a JSON file over the defaults declared in the struct.
 * load starts from a default Installation and replaces what the file names, so a missing or
 * unreadable file still gives a usable object. A back office address that isAcceptableBaseURL
 * refuses is logged but kept.
 */
#include "core/Installation.h"

#include "core/Log.h"

#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QUrl>

bool Installation::isAcceptableBaseURL(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    if (url.scheme() != QLatin1String("http"))
        return false;
    if (url.host() == QLatin1String("localhost"))
        return true;
    const QHostAddress host(url.host());
    return !host.isNull() && host.isLoopback();
}

Installation Installation::load()
{
    Installation installation;
    const QString path = QStandardPaths::locate(QStandardPaths::GenericConfigLocation,
                                                QStringLiteral("tamsel/installation.json"));
    if (path.isEmpty())
        return installation;

    QFile file(path);
    QJsonParseError error{};
    const QJsonDocument doc =
        file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll(), &error) : QJsonDocument();
    // A file that cannot be opened leaves the error at NoError; its empty document is caught by
    // the isObject test.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        tamsel::logLine(QStringLiteral("Installation file ") + path +
                        QStringLiteral(" is not a JSON object; using the built-in defaults"));
        return installation;
    }
    const QJsonObject object = doc.object();
    // An absent key, a value of another type or an empty string leaves the target, and so its
    // default, untouched.
    auto text = [&](const char* key, QString& target) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isString() && !value.toString().isEmpty())
            target = value.toString();
    };

    QString baseURL;
    text("backOfficeBaseURL", baseURL);
    while (baseURL.endsWith(QLatin1Char('/')))
        baseURL.chop(1);
    // An address that is refused stays what it is, so that the refusal names
    // it: another back office in its place would be a silent surprise.
    if (!baseURL.isEmpty()) {
        installation.backOfficeBaseURL = baseURL;
        if (!isAcceptableBaseURL(baseURL))
            tamsel::logLine(QStringLiteral("Installation file ") + path +
                            QStringLiteral(": backOfficeBaseURL must use https (http only to this computer); nothing "
                                           "will be sent to ") +
                            QUrl(baseURL).host());
    }
    const QJsonObject known = object.value(QLatin1String("knownApplications")).toObject();
    installation.knownApplicationA.applicationId = known.value(QLatin1String("A")).toString();
    installation.knownApplicationB.applicationId = known.value(QLatin1String("B")).toString();
    text("supportAddress", installation.supportAddress);
    text("companionDownloadSite", installation.companionDownloadSite);
    text("scanField", installation.scanField);
    return installation;
}
