// Resource demands: their file names (GameDataSynchronize), the five checks
// against the packed file system and SynchronizeGameData.
#include "dataset/data_set_x.h"
#include "dataset/demand_checks.h"

namespace dataset {

int GameDataSynchronize(CGameDataSetX&, CGameDataSet::IResourceDemand*, std::set<std::string>&,
                        std::vector<const char*>&) {
  return kSyncNothing;
}
bool CheckDemand(CGameDataSetX&, CGameDataSet::IResourceDemand&) { return false; }

int CGameDataSetX::SynchronizeGameData(IResourceDemand*, uint32_t) { return kSyncNothing; }
bool CGameDataSetX::CheckEffectDemain(const char*) { return false; }
bool CGameDataSetX::CheckAniDemain(const AniFileName*) { return false; }
bool CGameDataSetX::Check3DObjDemain(uint32_t) { return false; }
bool CGameDataSetX::CheckRolePartDemain(const RolePartItemId*) { return false; }
bool CGameDataSetX::CheckMotionDemain(const RolePartMotionId*) { return false; }

}  // namespace dataset
