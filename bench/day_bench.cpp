// The day's figures for a large shoot: computeDay over a Shot List of 2,000
// shots, half of them done, and a day's journal of one stretch per shot done
// here plus as many on folders that are no shot, with the line built from it.
// It runs on the main thread once per tick at most.
#include <benchmark/benchmark.h>

#include <QDate>

#include "day/DayProgress.h"

namespace {
struct LargeDay {
    explicit LargeDay(int shots)
    {
        const QDateTime start(QDate(2027, 1, 4), QTime(7, 0));
        QDateTime from = start;
        for (int i = 0; i < shots; ++i) {
            shots::ShotState state;
            state.shot.recordId = QStringLiteral("rec-%1").arg(i);
            state.shot.name = QStringLiteral("Look %1").arg(i, 4, 10, QLatin1Char('0'));
            state.captures = 12;
            if (i % 2 == 0) {
                state.shot.status = QStringLiteral("Complete");
                for (const bool onShot : {true, false}) {
                    ledger::JournalEntry entry;
                    entry.id = static_cast<qint64>(journal.size()) + 1;
                    entry.recordId = onShot ? state.shot.recordId : QString();
                    entry.folder = onShot ? state.shot.name : QStringLiteral("Tests %1").arg(i);
                    entry.from = from.toUTC();
                    entry.periods = onShot ? 12 + i % 7 : 2;
                    entry.until = entry.from.addSecs(entry.periods * 5);
                    entry.state = ledger::JournalEntry::State::confirmed;
                    journal.push_back(entry);
                    from = entry.until.toLocalTime().addSecs(10);
                }
            }
            list.push_back(state);
        }
        settings.now = from;
        settings.plannedWrap = QTime(23, 0);
    }
    std::vector<shots::ShotState> list;
    std::vector<ledger::JournalEntry> journal;
    day::DaySettings settings;
};

void BM_DayOfALargeShoot(benchmark::State& state)
{
    const LargeDay day(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const day::DayProgress progress = day::computeDay(day.list, day.journal, day.settings);
        benchmark::DoNotOptimize(day::progressLine(progress));
    }
    state.counters["entries"] = static_cast<double>(day.journal.size());
}
BENCHMARK(BM_DayOfALargeShoot)->Arg(40)->Arg(2000)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
