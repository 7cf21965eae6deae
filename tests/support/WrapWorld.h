#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>

#include "capture/ScriptRunner.h"
#include "capture/ServerCaptureDir.h"
#include "core/Preferences.h"
#include "flows/ProcessValues.h"
#include "ledger/Delivery.h"
#include "support/Await.h"
#include "support/CaptureStandIn.h"
#include "support/ControllerHarness.h"
#include "wrap/WrapReportLoad.h"

namespace testing_support {

// What a wrap report reads: the fake back office (shoot "shoot-1", no token
// checked), an outbox nobody is logged in to (so updates wait), the capture
// application stand-in capturing into <root>/Capture/Look 01/, and a real
// folder tree under a fresh temporary root.
struct WrapWorld {
    WrapWorld()
    {
        serverCaptureDir::reset();
        h.server.setRequireToken(false);
        Preferences::setClientID(ControllerHarness::kAppOther);
        process::captureAppName = QStringLiteral("Capture One 11");
        QDir().mkpath(parent());
        standIn.setCaptureFolder(parent() + QStringLiteral("/Look 01/"));
    }
    ~WrapWorld()
    {
        serverCaptureDir::reset();
        process::reset();
    }
    WrapWorld(const WrapWorld&) = delete;
    WrapWorld& operator=(const WrapWorld&) = delete;

    QString parent() const { return root.filePath(QStringLiteral("Capture")); }

    // A capture folder inside the parent holding `captures` files.
    void folder(const QString& name, int captures) const
    {
        const QString path = parent() + QLatin1Char('/') + name;
        QDir().mkpath(path);
        for (int i = 0; i < captures; ++i) {
            QFile file(path + QStringLiteral("/IMG_%1.IIQ").arg(i, 4, 10, QLatin1Char('0')));
            file.open(QIODevice::WriteOnly);
        }
    }

    void setShots(const nlohmann::json& records) { h.server.setShotRecords("shoot-1", records); }

    // Time booked to the record that the back office has not confirmed
    // (of a user not logged in here, so it waits): `minutes` in whole periods.
    void waiting(const QString& recordId, const QString& name, const QString& minutes)
    {
        const int periods = qRound(minutes.toDouble() * 12);
        h.book(recordId, name, periods, ControllerHarness::kAppOther,
               {QStringLiteral("user-away"), QStringLiteral("away@example.com")});
    }

    wrap::WrapSources sources()
    {
        wrap::WrapSources sources;
        sources.installation = h.installation;
        sources.backOffice = h.backOffice.get();
        sources.scripts = &scripts;
        sources.outbox = h.outbox.get();
        return sources;
    }
    // The main window's services over the same back office, stand-in runner and outbox.
    Services windowServices()
    {
        Services services;
        services.installation = h.installation;
        services.backOffice = h.backOffice.get();
        services.scripts = &scripts;
        services.outbox = h.outbox.get();
        return services;
    }
    static wrap::WrapRequest request()
    {
        wrap::WrapRequest request;
        request.applicationId = ControllerHarness::kAppOther;
        request.token = QStringLiteral("token-1");
        request.shootId = QStringLiteral("shoot-1");
        request.shootName = QStringLiteral("Spring");
        request.captureAppName = QStringLiteral("Capture One 11");
        return request;
    }
    wrap::WrapLoad load(const wrap::WrapRequest& asked = request())
    {
        return await(wrap::loadWrapReport(sources(), asked));
    }

    ControllerHarness h;
    CaptureStandIn standIn;
    ScriptRunner scripts;
    QTemporaryDir root;
};

}  // namespace testing_support
