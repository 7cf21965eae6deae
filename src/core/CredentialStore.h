#pragma once

#include <QCoroTask>
#include <QString>
#include <chrono>
#include <optional>

// The host's protected credential store. Values are secrets: never log them.
// Every call answers asynchronously: the store may show an unlock prompt and
// take as long as the user does.
class CredentialStore {
public:
    // Three outcomes: a value; no value (both empty); a failure with the
    // store's reason, which is never to be taken for "no value".
    struct ReadResult {
        std::optional<QString> value;
        QString error;

        bool failed() const { return !error.isEmpty(); }
        static ReadResult found(QString value) { return {std::move(value), {}}; }
        static ReadResult absent() { return {}; }
        static ReadResult failure(QString why) { return {std::nullopt, std::move(why)}; }
    };

    virtual ~CredentialStore() = default;
    virtual QCoro::Task<ReadResult> read(QString key) = 0;
    // The reason on failure, empty text on success.
    virtual QCoro::Task<QString> write(QString key, QString value) = 0;
    virtual QCoro::Task<QString> remove(QString key) = 0;

    // The store the app uses; tests may swap it.
    static CredentialStore& instance();
    static void setInstance(CredentialStore* store);
};

// QtKeychain, service "Tamsel". Keyring jobs have no time-out of their own,
// so each gets one here; a job that runs over is left to end by itself.
//
// While Qt's standard paths are in test mode (every test program turns it
// on before anything else), the store uses kTestService whatever service it
// was given: a test run on a photographer's or developer's own computer can
// never read, overwrite or delete the App ID and application keys that Tamsel
// keeps for that user.
class KeychainCredentialStore : public CredentialStore {
public:
    static inline const QString kService = QStringLiteral("Tamsel");
    static inline const QString kTestService = QStringLiteral("Tamsel tests");

    explicit KeychainCredentialStore(std::chrono::milliseconds timeout = std::chrono::seconds(60))
        : KeychainCredentialStore(kService, timeout)
    {
    }
    KeychainCredentialStore(QString service, std::chrono::milliseconds timeout);

    // The service the entries are kept under.
    const QString& service() const { return service_; }

    QCoro::Task<ReadResult> read(QString key) override;
    QCoro::Task<QString> write(QString key, QString value) override;
    QCoro::Task<QString> remove(QString key) override;

private:
    QString service_;
    std::chrono::milliseconds timeout_;
};
