// Limits of the list download (CDownNN, declared in down_job.h).
#pragma once

#include <cstdint>

namespace down {

// A file of this many bytes or more is fetched in two halves over two connections.
constexpr int64_t kTwoPartMin = 51200;
// A part that ends this many attempts without completing fails the job,
// whether the attempts brought nothing (a permanent 404, a dead host) or kept
// ending short (a server that sends less than it announces): either would
// otherwise be retried for ever.
constexpr int kMaxFruitlessTries = 5;

}  // namespace down
