// Stands in for Tamsel during a stay on a folder, to be killed during it:
// opens the journal at DB_PATH and, through the ledger, logged in as the user
// of token-1 with shoot-1 chosen, begins a stretch on FOLDER and brings it up
// to date one 5-second period per PERIOD_MS of real time (the ticks of a
// sync, sped up), printing "at N" once N periods are on disk (in the data
// folder, or in the cache's journal at CACHE_PATH while the data folder
// refuses them). With RECORD_ID (not empty), a read of the shoot's records
// naming FOLDER comes in after the first period. It runs until it is killed.
// Usage: tamsel_journal_writer DB_PATH FOLDER PERIOD_MS [RECORD_ID [CACHE_PATH]]
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

#include "ledger/Journal.h"
#include "ledger/JournalStore.h"
#include "ledger/Ledger.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 4 || argc > 6) {
        std::fprintf(stderr, "usage: %s DB_PATH FOLDER PERIOD_MS [RECORD_ID [CACHE_PATH]]\n", argv[0]);
        return 2;
    }
    ledger::JournalStore store(QString::fromLocal8Bit(argv[1]), QString(),
                               argc == 6 ? QString::fromLocal8Bit(argv[5]) : QString());
    ledger::Journal journal(store);
    journal.open();
    const QString folder = QString::fromLocal8Bit(argv[2]);
    const QString recordId = argc >= 5 ? QString::fromLocal8Bit(argv[4]) : QString();
    int periods = 0;
    ledger::Ledger ledger(&journal, nullptr, {}, [&periods] { return static_cast<qint64>(periods) * 5000; });
    ledger.loggedIn({QStringLiteral("user-token-1"), QStringLiteral("studio@example.com")},
                    QStringLiteral("c0c0c0c0c0c0c0c0c0c0c0c0"), QStringLiteral("token-1"));
    ledger.shootSelected(QStringLiteral("shoot-1"), QStringLiteral("Shoot One"));
    bool begun = false;
    QTimer tick;
    tick.setInterval(QString::fromLocal8Bit(argv[3]).toInt());
    QObject::connect(&tick, &QTimer::timeout, &app, [&] {
        if (!begun) {
            begun = true;
            ledger.syncStarted();
            ledger.stretchBegins(folder);
        }
        ++periods;
        if (periods == 1 && !recordId.isEmpty()) {
            ShotRecord named;
            named.id = recordId;
            named.name = folder;
            ledger.recordsRead(ledger.readKey(QStringLiteral("shoot-1")), {named});
        }
        ledger.tick();
        const int stored = periods;
        // The journal's writes are done in order: once idle, this one is on disk.
        QTimer::singleShot(0, &app, [&journal, stored] {
            auto waitForDisk = std::make_shared<QTimer>();
            waitForDisk->setInterval(1);
            QObject::connect(waitForDisk.get(), &QTimer::timeout, [&journal, stored, waitForDisk] {
                if (!journal.idle() || !journal.storageProblem().isEmpty())
                    return;
                waitForDisk->stop();
                std::printf("at %d\n", stored);
                std::fflush(stdout);
            });
            waitForDisk->start();
        });
    });
    QObject::connect(&journal, &ledger::Journal::changed, &app, [&] {
        if (journal.loaded() && !tick.isActive())
            tick.start();
    });
    return app.exec();
}
