#include "download/policy.h"

namespace down {

namespace {
// Without a deliverable's choice the library behaves as play's build.
DownPolicy g_policy = kPlayPolicy;
}  // namespace

const DownPolicy& ActivePolicy() { return g_policy; }
void SetActivePolicy(const DownPolicy& policy) { g_policy = policy; }

}  // namespace down
