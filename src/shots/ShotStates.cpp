/*
 * Joins shots with their folder's capture count and their waiting update through two lookup maps,
 * one keyed by composed name and one by record id.
 */
#include "shots/ShotStates.h"

#include <map>

namespace shots {

std::vector<ShotState> shotStates(const std::vector<Shot>& shots,
                                  const std::optional<std::vector<CaptureFolder>>& folders,
                                  const QList<ShotUpdate>& waiting)
{
    std::map<QString, std::optional<std::size_t>> capturesByName;
    if (folders) {
        // When two folders share a key, emplace keeps the first.
        for (const CaptureFolder& folder : *folders)
            capturesByName.emplace(nameKey(folder.name), folder.captures);
    }
    // Assignment lets a later update of the same record replace an earlier one.
    std::map<QString, ShotUpdate> waitingByRecord;
    for (const ShotUpdate& update : waiting)
        waitingByRecord[update.recordId] = update;

    std::vector<ShotState> states;
    states.reserve(shots.size());
    for (const Shot& shot : shots) {
        ShotState state;
        state.shot = shot;
        if (folders) {
            const auto found = shot.name.isEmpty() ? capturesByName.end() : capturesByName.find(nameKey(shot.name));
            // No folder means 0, while a folder that could not be listed passes on its empty
            // count.
            state.captures = found == capturesByName.end() ? std::optional<std::size_t>(0) : found->second;
        }
        if (!shot.recordId.isEmpty()) {
            const auto found = waitingByRecord.find(shot.recordId);
            if (found != waitingByRecord.end())
                state.waiting = found->second;
        }
        states.push_back(std::move(state));
    }
    return states;
}

}  // namespace shots
