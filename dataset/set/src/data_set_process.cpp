// The per-frame work: pending jobs to idle data threads, finished jobs back
// into the records, the periodic unload of idle records, the network core's
// update and the download requests the jobs recorded.
#include "dataset/data_set_x.h"

namespace dataset {

void CGameDataSetX::Process() {}
void CGameDataSetX::SubmitPendingJobs(bool) {}
void CGameDataSetX::HandBackFinishedJobs(bool) {}
void CGameDataSetX::TakeOverFinishedJob(IDataObj*) {}
void CGameDataSetX::UnloadIdleRecords() {}
void CGameDataSetX::PumpNetResRequests() {}

}  // namespace dataset
