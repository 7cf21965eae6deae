// Stands in for Tamsel during a stay on a folder, to be killed during it:
// opens the journal at DB_PATH, begins a running entry on FOLDER of shoot-1
// for the user of token-1, and brings it up to date one 5-second period per
// PERIOD_MS of real time (the ticks of a sync, sped up), printing
// "at N" once N periods are on disk (in the data folder, or in the cache's
// journal at CACHE_PATH while the data folder refuses them). It runs until
// it is killed.
// Usage: tamsel_journal_writer DB_PATH FOLDER PERIOD_MS [CACHE_PATH]
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

#include "ledger/Journal.h"
#include "ledger/JournalStore.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: %s DB_PATH FOLDER PERIOD_MS [CACHE_PATH]\n", argv[0]);
        return 2;
    }
    ledger::JournalStore store(QString::fromLocal8Bit(argv[1]), QString(),
                               argc == 5 ? QString::fromLocal8Bit(argv[4]) : QString());
    ledger::Journal journal(store);
    journal.open();
    const BackOfficeUser user{QStringLiteral("user-token-1"), QStringLiteral("studio@example.com")};
    const ledger::Journal::Place place{user, QStringLiteral("c0c0c0c0c0c0c0c0c0c0c0c0"), QStringLiteral("shoot-1"),
                                       QStringLiteral("Shoot One"), QString::fromLocal8Bit(argv[2])};
    qint64 entry = 0;
    int periods = 0;
    QTimer tick;
    tick.setInterval(QString::fromLocal8Bit(argv[3]).toInt());
    QObject::connect(&tick, &QTimer::timeout, &app, [&] {
        if (entry == 0)
            entry = journal.begin(place);
        journal.extend(entry, ++periods);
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
