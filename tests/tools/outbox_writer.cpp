// Stands in for Tamsel at a shot close, to be killed right after it: takes
// one shot update into the outbox at DB_PATH, prints "stored" once the outbox
// has it, then keeps trying to send it to BASE_URL until it is killed.
// Usage: tamsel_outbox_writer DB_PATH BASE_URL RECORD_ID MINUTES
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

#include "backoffice/BackOffice.h"
#include "outbox/Outbox.h"
#include "outbox/OutboxStore.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s DB_PATH BASE_URL RECORD_ID MINUTES\n", argv[0]);
        return 2;
    }
    Installation installation;
    installation.backOfficeBaseURL = QString::fromLocal8Bit(argv[2]);
    BackOffice backOffice(installation);
    OutboxStore store(QString::fromLocal8Bit(argv[1]));
    Outbox outbox(backOffice, store);
    const BackOfficeUser user{QStringLiteral("user-token-1"), QStringLiteral("studio@example.com")};
    const QString applicationId = QStringLiteral("c0c0c0c0c0c0c0c0c0c0c0c0");
    outbox.setSession({user, applicationId, QStringLiteral("token-1")});

    ShotUpdate update;
    update.recordId = QString::fromLocal8Bit(argv[3]);
    update.shotName = QStringLiteral("Look 07");
    update.applicationId = applicationId;
    update.bookedBy = user;
    update.timeField = QStringLiteral("field_1105");
    update.minutes = QString::fromLocal8Bit(argv[4]);
    update.complete = true;
    QTimer::singleShot(0, &app, [&] {
        QCoro::connect(outbox.add(update), &app, [](const QString& failure) {
            std::printf("%s\n", failure.isEmpty() ? "stored" : qPrintable(failure));
            std::fflush(stdout);
        });
    });
    return app.exec();
}
