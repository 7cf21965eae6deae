#pragma once

#include <QString>
#include <memory>

#include "backoffice/BackOffice.h"
#include "core/Installation.h"
#include "core/MainController.h"
#include "support/FakeBackOffice.h"
#include "support/RecordingView.h"
#include "sync/ShotNotifier.h"

namespace testing_support {

// A MainController wired to a fake back office on 127.0.0.1, the real
// notifier, and a recording view, over fresh settings. The two known
// applications' REST API keys are in the test keyring.
struct ControllerHarness {
    static inline const QString kAppA = QStringLiteral("a0a0a0a0a0a0a0a0a0a0a0a0");
    static inline const QString kAppB = QStringLiteral("b0b0b0b0b0b0b0b0b0b0b0b0");
    static inline const QString kAppOther = QStringLiteral("c0c0c0c0c0c0c0c0c0c0c0c0");
    static inline const QString kKeyA = QStringLiteral("aaaaaaaa-1111-4aaa-8aaa-aaaaaaaaaaaa");
    static inline const QString kKeyB = QStringLiteral("bbbbbbbb-2222-4bbb-8bbb-bbbbbbbbbbbb");

    ControllerHarness();
    ~ControllerHarness();

    // Sends request through the harness's back office and waits for the reply.
    BackOfficeReply fetch(const BackOfficeRequest& request);
    // Runs the event loop until every operation has ended and every reply
    // sent so far, with the operations it started, has been handled.
    [[nodiscard]] bool settle();

    FakeBackOffice server;
    Installation installation;
    std::unique_ptr<BackOffice> backOffice;
    ShotNotifier notifier;
    RecordingView view;
    std::unique_ptr<MainController> controller;
};

}  // namespace testing_support
