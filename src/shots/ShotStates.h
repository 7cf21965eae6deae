#pragma once

#include <QList>
#include <cstddef>
#include <optional>
#include <vector>

#include "ledger/ShotUpdate.h"
#include "shots/CaptureTree.h"
#include "shots/ShotList.h"

namespace shots {

// A shot with what is known of it beyond its record: the captures in its
// folder and the update of it that the back office has not confirmed yet.
struct ShotState {
    Shot shot;
    std::optional<std::size_t> captures;  // nothing: not counted (no folders read, or its folder not readable)
    std::optional<ShotUpdate> waiting;
};

// The shots in record order. folders: what the capture parent holds; nothing
// when it could not be read, and then no capture is counted. A shot without a
// folder has 0 captures. Only folders listed inside the parent are counted, so
// no name ("..", "a/b", "") can reach outside it.
std::vector<ShotState> shotStates(const std::vector<Shot>& shots,
                                  const std::optional<std::vector<CaptureFolder>>& folders,
                                  const QList<ShotUpdate>& waiting);

}  // namespace shots
