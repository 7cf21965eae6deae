#pragma once

#include <QString>
#include <optional>

// The host's protected credential store. Values are secrets: never log them.
class CredentialStore {
public:
    struct ReadResult {
        std::optional<QString> value;  // absent when not found or on error
        QString error;                 // empty when the store simply holds no value
    };

    virtual ~CredentialStore() = default;
    virtual ReadResult read(const QString& key) = 0;
    // Returns the reason on failure, empty text on success.
    virtual QString write(const QString& key, const QString& value) = 0;
    virtual QString remove(const QString& key) = 0;

    // The store the app uses; tests may swap it.
    static CredentialStore& instance();
    static void setInstance(CredentialStore* store);
};

// QtKeychain, service "Tamsel". Each job is waited for on a local event loop
// with a time-out, since keyring jobs have none of their own.
class KeychainCredentialStore : public CredentialStore {
public:
    static inline const QString kService = QStringLiteral("Tamsel");
    explicit KeychainCredentialStore(int timeoutMs = 15000) : timeoutMs_(timeoutMs) {}
    ReadResult read(const QString& key) override;
    QString write(const QString& key, const QString& value) override;
    QString remove(const QString& key) override;

private:
    int timeoutMs_;
};
