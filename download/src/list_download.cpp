#include "down_job.h"

namespace down {

// Placeholder until the list worker lands.
int CDownNN::Setup(const char*, const char*, HWND, int id, UINT) {
  EnterCriticalSection(&counters.lock);
  counters.block.id = id;
  LeaveCriticalSection(&counters.lock);
  return 0;
}

int CDownNN::DownloadWorkerNN(HWND, UINT) { return 0; }

}  // namespace down
