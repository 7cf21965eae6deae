#pragma once

#include <QString>

// Settings that belong to the installation rather than the user, read from
// tamsel/installation.json in the standard configuration folders (the user's
// first, then the system's). The REST API keys of the known applications are
// secrets and live in the credential store, under credentialKey.
struct KnownApplication {
    QString applicationId;
    QString credentialKey;
};

struct Installation {
    static inline const QString kDefaultBaseURL = QStringLiteral("https://api.knack.com");
    static inline const QString kDefaultSupportAddress = QStringLiteral("support@tamsel.app");
    static inline const QString kDefaultDownloadSite = QStringLiteral("tamsel.app");

    // As configured, also when isAcceptableBaseURL refuses it: nothing is
    // then sent to it, and the refusal names it.
    QString backOfficeBaseURL = kDefaultBaseURL;
    KnownApplication knownApplicationA{{}, QStringLiteral("knownApplicationA")};
    KnownApplication knownApplicationB{{}, QStringLiteral("knownApplicationB")};
    QString supportAddress = kDefaultSupportAddress;
    QString companionDownloadSite = kDefaultDownloadSite;
    // The shot-record field whose value a scanned code may also match (for
    // example a product SKU field, "field_300"); empty: only shot names.
    QString scanField;

    static Installation load();
    // https, or http to a loopback host only: passwords never travel in the clear.
    static bool isAcceptableBaseURL(const QString& url);
};
