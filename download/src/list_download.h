// Limits of the list download (CDownNN, declared in down_job.h).
#pragma once

#include <cstdint>

namespace down {

// A file of this many bytes or more is fetched in two halves over two connections.
constexpr int64_t kTwoPartMin = 51200;
// A part that ends this many attempts in a row without a new byte fails the
// job (a permanent 404 or a dead host would otherwise be retried forever).
constexpr int kMaxFruitlessTries = 5;

}  // namespace down
