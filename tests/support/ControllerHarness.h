#pragma once

#include <QString>
#include <QTemporaryDir>
#include <memory>

#include "backoffice/BackOffice.h"
#include "core/Installation.h"
#include "flows/MainController.h"
#include "ledger/Journal.h"
#include "ledger/JournalStore.h"
#include "ledger/Delivery.h"
#include "support/FakeBackOffice.h"
#include "support/RecordingView.h"
#include "sync/ShotNotifier.h"

namespace testing_support {

// A MainController wired to a fake back office on 127.0.0.1, the real
// notifier, a time journal and outbox of its own (in a fresh folder, with
// waits of a few tens of milliseconds), and a recording view, over fresh
// settings. The two
// known applications' REST API keys are in the test keyring.
struct ControllerHarness {
    // Retries within a fraction of a second, so tests need not wait minutes.
    static delivery::RetryTiming fastRetries();

    static inline const QString kAppA = QStringLiteral("a0a0a0a0a0a0a0a0a0a0a0a0");
    static inline const QString kAppB = QStringLiteral("b0b0b0b0b0b0b0b0b0b0b0b0");
    static inline const QString kAppOther = QStringLiteral("c0c0c0c0c0c0c0c0c0c0c0c0");
    static inline const QString kKeyA = QStringLiteral("aaaaaaaa-1111-4aaa-8aaa-aaaaaaaaaaaa");
    static inline const QString kKeyB = QStringLiteral("bbbbbbbb-2222-4bbb-8bbb-bbbbbbbbbbbb");

    explicit ControllerHarness(delivery::RetryTiming retries = fastRetries());
    ~ControllerHarness();

    // Sends request through the harness's back office and waits for the reply.
    BackOfficeReply fetch(const BackOfficeRequest& request);
    // Runs the event loop until every operation has ended, every reply sent
    // so far (with the operations it started) has been handled, and the
    // outbox has sent what was due.
    [[nodiscard]] bool settle();
    // As after a login of the user with this token (id "user-<token>", as the
    // fake back office answers) under applicationId, by default the Client
    // ID setting: the window's session and the outbox's.
    void logIn(const QString& token = QStringLiteral("token-1"), const QString& applicationId = QString());
    // A close of `periods` on the record's folder in the journal, as the
    // sync books it: under the window's session (or `owner`) and its
    // application (or `applicationId`); then the outbox is told. The entry's id.
    qint64 book(const QString& recordId, const QString& shotName, int periods, const QString& applicationId = {},
                const BackOfficeUser& owner = {}, const QString& shootId = QStringLiteral("shoot-1"));
    // The journal's entry as it is now: held in memory, or (settled for
    // good) read from disk. Nothing when it is in neither.
    std::optional<ledger::JournalEntry> entry(qint64 id);
    // Every entry of the shoot under the window's application, from disk
    // with what is newer in memory.
    std::vector<ledger::JournalEntry> entriesOf(const QString& shootId = QStringLiteral("shoot-1"));
    // The journal's file, for a second journal opened as after a restart.
    QString journalPath() const { return outboxDir.filePath(QStringLiteral("journal.sqlite")); }

    FakeBackOffice server;
    Installation installation;
    std::unique_ptr<BackOffice> backOffice;
    QTemporaryDir outboxDir;
    std::unique_ptr<ledger::JournalStore> journalStore;
    std::unique_ptr<ledger::Journal> journal;
    std::unique_ptr<Delivery> outbox;
    ShotNotifier notifier;
    RecordingView view;
    std::unique_ptr<MainController> controller;
};

}  // namespace testing_support
