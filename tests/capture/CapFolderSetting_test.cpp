/*
 * The test changes the stored capture folder step by step and after each change reads it back
 * twice, once on a loop thread and once on the test's own thread. Both reads must give the value
 * just stored, whether the change came through Preferences or straight through the file.
 */
#include <QFile>
#include <QSaveFile>
#include <asio/post.hpp>
#include <functional>
#include <future>
#include <gtest/gtest.h>

#include "capture/CapFolderSetting.h"
#include "core/Preferences.h"
#include "counter/EventLoopGroup.h"
#include "support/TestSettings.h"

namespace {
// The settings file as another program would write it: a new file renamed
// into place.
void writeSettingsFile(const QByteArray& json)
{
    // QSaveFile writes to a temporary file and puts it in place on commit, so a reader finds
    // either the old content or the new, never half of it.
    QSaveFile file(Preferences::storePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(json);
    ASSERT_TRUE(file.commit());
}
}  // namespace

// Every read is made on one long-lived thread, as the counter's loops make
// them, so that each one follows what that thread read before.
TEST(CapFolderSetting, EveryReadSeesTheSettingAsStoredAtThatMoment)
{
    testing_support::resetSettings();
    EventLoopGroup loop(1);
    // Waiting for the future keeps the promise alive until the loop thread has set it.
    auto readOnLoop = [&] {
        std::promise<QString> value;
        asio::post(loop.at(0), [&] { value.set_value(capture::capFolderSetting()); });
        return value.get_future().get();
    };

    struct Step {
        const char* name;
        std::function<void()> change;
        const char* expected;
    };
    // The order matters, as each step starts from the file the previous one left. /studio/A and
    // /studio/B have equal length, so the file size alone would not reveal that change.
    const std::vector<Step> steps = {
        {"no settings file", [] {}, ""},
        {"set", [] { Preferences::setCapFolder("/studio/A"); }, "/studio/A"},
        {"unchanged", [] {}, "/studio/A"},
        {"changed to a path of the same length", [] { Preferences::setCapFolder("/studio/B"); }, "/studio/B"},
        {"another setting written", [] { Preferences::setNetwork("en1"); }, "/studio/B"},
        {"cleared", [] { Preferences::setCapFolder(""); }, ""},
        {"written by another program",
         [] { writeSettingsFile(R"({"capFolderPref": "/elsewhere/C", "networkPref": "en1"})"); }, "/elsewhere/C"},
        {"not a string", [] { writeSettingsFile(R"({"capFolderPref": ["/elsewhere/C"]})"); }, ""},
        {"set again", [] { Preferences::setCapFolder("/studio/D"); }, "/studio/D"},
        {"file removed", [] { QFile::remove(Preferences::storePath()); }, ""},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        EXPECT_EQ(readOnLoop(), QString::fromUtf8(step.expected));
        EXPECT_EQ(Preferences::capFolder(), QString::fromUtf8(step.expected));
    }
}
