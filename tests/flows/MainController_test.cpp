// The window's actions over the operation queue, when an operation fails in
// a way nobody foresaw.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <stdexcept>

#include "core/Log.h"
#include "support/ControllerHarness.h"
#include "support/WaitFor.h"

using testing_support::ControllerHarness;
using Control = MainView::Control;

namespace {

// A window whose alert throws, as a broken seam might.
struct ThrowingView : testing_support::RecordingView {
    void inform(QString message, QString informative) override
    {
        alerts.push_back({message, informative});
        throw std::runtime_error("the alert could not be shown");
    }
};

TEST(MainController, AThrowingOperationGivesItsButtonBackAndTheQueueGoesOn)
{
    ControllerHarness h;
    ThrowingView view;
    Services services;
    services.installation = h.installation;
    services.backOffice = h.backOffice.get();
    services.outbox = h.outbox.get();
    MainController controller(view, services);
    QSignalSpy busy(&controller.operations(), &OperationQueue::busyChanged);
    tamsel::LogCapture log;

    // Empty fields: the login's "Empty Field" alert throws.
    controller.loginButton();
    bool after = false;
    controller.operations().enqueue(&controller, [&after]() -> QCoro::Task<> {
        after = true;
        co_return;
    });
    ASSERT_TRUE(testing_support::waitFor([&] { return !controller.operations().busy(); }));

    EXPECT_EQ(view.alerts.size(), 1u);
    EXPECT_TRUE(view.isEnabled(Control::loginButton));
    EXPECT_TRUE(after) << "the operation queued behind it ran";
    ASSERT_GE(busy.count(), 1);
    EXPECT_EQ(busy.last().at(0).toBool(), false);
    EXPECT_TRUE(log.contains("An operation ended with an error: the alert could not be shown"));

    // And the next press works as any other.
    controller.loginButton();
    ASSERT_TRUE(testing_support::waitFor([&] { return !controller.operations().busy(); }));
    EXPECT_EQ(view.alerts.size(), 2u);
    EXPECT_TRUE(view.isEnabled(Control::loginButton));
}

}  // namespace
