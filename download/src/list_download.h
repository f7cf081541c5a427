// Limits of the list download (CDownNN, declared in down_job.h).
#pragma once

#include <cstdint>

namespace down {

// A file of this many bytes or more is fetched in two halves over two connections.
constexpr int64_t kTwoPartMin = 51200;
// A part whose last this many attempts in a row each ended without a byte
// (a permanent 404, a dead host, an answer that is never the file's) fails
// the job: it would otherwise be retried for ever. An attempt that brought
// bytes moves the part on, so a part that moves is restarted until it
// completes or the job is stopped.
constexpr int kMaxFruitlessTries = 5;

}  // namespace down
