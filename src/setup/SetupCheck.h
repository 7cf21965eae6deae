#pragma once

#include <QString>
#include <array>

namespace setup {

// The outside pieces Tamsel depends on, in the order they are shown.
enum class Check { credentialStore, settings, backOffice, captureApplication, captureFolder, counter, notifications };

inline constexpr std::array<Check, 7> kAllChecks = {
    Check::credentialStore, Check::settings, Check::backOffice,    Check::captureApplication,
    Check::captureFolder,   Check::counter,  Check::notifications,
};

QString checkTitle(Check check);

// What one check found. A failure carries one sentence on how to fix it. A
// check that cannot be made for want of something another check reports is
// skipped, so that one fault turns only its own row red.
struct CheckResult {
    enum class Mark { pending, passed, failed, skipped };
    Mark mark = Mark::pending;
    QString found;
    QString fix;

    static CheckResult passed(QString found) { return {Mark::passed, std::move(found), {}}; }
    static CheckResult failed(QString found, QString fix) { return {Mark::failed, std::move(found), std::move(fix)}; }
    static CheckResult skipped(QString found) { return {Mark::skipped, std::move(found), {}}; }
};

using CheckResults = std::array<CheckResult, kAllChecks.size()>;

inline constexpr std::size_t indexOf(Check check)
{
    return static_cast<std::size_t>(check);
}

}  // namespace setup
