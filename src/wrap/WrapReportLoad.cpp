/*
 * Gathers the report's inputs one after another in a coroutine and hands them to a worker as
 * values. The shot records come first: without them there is nothing to report, and the rest is
 * not asked for. The captures and the journal may each be missing; the report is then made without
 * them. loadWrapReport fills one WrapLoad on the way, and statusText words from it what the report
 * rests on.
 */
#include "wrap/WrapReportLoad.h"

#include "backoffice/BackOffice.h"
#include "backoffice/ShotRecordPages.h"
#include "core/Log.h"
#include "core/Preferences.h"
#include "core/WithinTime.h"
#include "core/WorkerTask.h"
#include "ledger/Delivery.h"

namespace wrap {

// Both parameters are taken by value, so the coroutine's frame owns them across each co_await. The
// back office, the scripts and the outbox are bare pointers in that copy: what they point to has
// to outlive the task.
QCoro::Task<WrapLoad> loadWrapReport(WrapSources sources, WrapRequest request)
{
    WrapLoad load;
    const bool layoutA = BackOffice::isKnownApplication(sources.installation.knownApplicationA, request.applicationId);
    backoffice::PageLimits limits;
    limits.perPage = sources.limits.backOffice;
    limits.total = sources.limits.backOfficeTotal;
    auto fetching = backoffice::readShotRecordPages(*sources.backOffice, request.applicationId, request.token,
                                                    request.shootId, limits);
    backoffice::ShotRecordPages pages = co_await std::move(fetching);
    if (sources.recordsRead)
        sources.recordsRead(pages, request);
    const bool knownB = BackOffice::isKnownApplication(sources.installation.knownApplicationB, request.applicationId);
    // Thousands of records: read off the main thread too.
    auto readingPages =
        tamsel::onWorker([pages = std::move(pages), layoutA, knownB] { return readShotList(pages, layoutA, knownB); });
    ShotListReading reading = co_await std::move(readingPages);
    if (!reading.ok) {
        load.failure = reading.error;
        tamsel::logLine(QStringLiteral("Wrap report not made: ") + reading.error);
        co_return load;
    }
    load.ok = true;

    // A chosen folder wins, and the script is then not run. With no choice and no scripts, path
    // and source both stay empty, which statusText words as no known capture folder.
    if (!request.chosenParent.isEmpty()) {
        load.parent.path = request.chosenParent;
        load.parent.source = QStringLiteral("the folder chosen");
    } else if (sources.scripts) {
        auto finding = shots::findCaptureParent(*sources.scripts, request.captureAppName,
                                                sources.limits.captureApplication, sources.limits.counterFolderAge);
        load.parent = co_await std::move(finding);
    }
    // No value means the captures are not known, while an empty list means none were found. It is
    // set only when the scan listed the parent; otherwise shots would be flagged noCaptures
    // because of a folder that could not be read.
    std::optional<std::vector<CaptureFolder>> folders;
    if (!load.parent.path.isEmpty()) {
        QStringList names;
        for (const ShotRecord& shot : reading.shots)
            names << shot.name;
        auto scanning = shots::scanCaptureTreeWithin(load.parent.path, names, sources.limits.captureFolders);
        load.tree = co_await std::move(scanning);
        if (load.tree.listed)
            folders = load.tree.folders;
    }
    const QList<ShotUpdate> waiting = sources.outbox ? sources.outbox->updates() : QList<ShotUpdate>();
    // journalRead turns false only when a source was asked and gave nothing. Without a source it
    // stays true, so statusText does not speak of an unreadable journal.
    std::optional<std::vector<ledger::JournalEntry>> journal;
    if (sources.journal) {
        auto journalReading = sources.journal(request.applicationId, request.shootId);
        journal = co_await std::move(journalReading);
        load.journalRead = journal.has_value();
    }
    // Counted now because folders is moved into the worker's task below, and the log line at the
    // end still needs the number.
    const std::size_t folderCount = folders ? folders->size() : 0;
    // The clock and the preference are read before the worker starts, so the whole day is reckoned
    // against one fixed moment.
    std::optional<day::DaySettings> daySettings;
    if (sources.journal) {
        daySettings.emplace();
        daySettings->now = sources.now ? sources.now() : QDateTime::currentDateTime();
        daySettings->longestPause = std::chrono::minutes(Preferences::longestPauseMinutes());
    }
    // A shoot of thousands of shots takes a while to build: not on the main thread.
    struct Built {
        WrapReport report;
        std::vector<TableRow> table;
        std::optional<day::DayProgress> day;
    };
    auto building = tamsel::onWorker([shots = std::move(reading.shots), folders = std::move(folders), waiting,
                                      journal = std::move(journal).value_or(std::vector<ledger::JournalEntry>()),
                                      daySettings] {
        Built built;
        built.report = buildReport(shots, folders, waiting, journal);
        built.table = tableRows(built.report);
        if (daySettings)
            built.day = day::computeDay(shots::shotStates(shots, std::nullopt, {}), journal, *daySettings);
        return built;
    });
    Built built = co_await std::move(building);
    load.report = std::move(built.report);
    load.table = std::move(built.table);
    load.day = std::move(built.day);
    tamsel::logLine(
        QStringLiteral("Wrap report: %1 shots, %2 capture folders").arg(load.report.totals.shots).arg(folderCount));
    co_return load;
}

// tree.listed is asked first, then the path: a parent that is known but was not listed gives the
// tree's error. Where there is no path, source is used as the sentence saying why, not as the
// folder's origin. The journal's sentence can follow any of the three.
QString statusText(const WrapLoad& load)
{
    if (!load.ok)
        return load.failure + QStringLiteral(" No report was made.");
    QString text;
    if (load.tree.listed) {
        text = QStringLiteral("Captures counted in the folders inside ") + load.tree.parent + QStringLiteral(" (") +
               load.parent.source + QStringLiteral(").");
        if (load.tree.cut)
            text += QStringLiteral(" Of the folders that belong to no shot, only the first %1 by name are listed.")
                        .arg(kMaxFolders);
    } else if (load.parent.path.isEmpty()) {
        text = (load.parent.source.isEmpty() ? QStringLiteral("No capture folder is known.") : load.parent.source) +
               QStringLiteral(" Captures are not counted: choose the folder that holds the capture folders.");
    } else {
        text = QStringLiteral("The folder ") + load.parent.path + QStringLiteral(" could not be read (") +
               load.tree.error + QStringLiteral("). Captures are not counted: choose the folder that holds them.");
    }
    if (!load.journalRead)
        text += QStringLiteral(" The time journal could not be read: the minutes are the back office's alone.");
    return text;
}

}  // namespace wrap
