// The creation operations a job's Load calls on a data thread: the file name
// from the tables, then the shared object of that file (shared_objects.h).
// The tables are only read here (they are filled before the threads load).
#include "dataset/assert_log.h"
#include "dataset/data_set_x.h"
#include "lumisk.h"

namespace dataset {
namespace {

// The text of an id in a table; false when the id is not entered (the text
// itself may still be null).
bool FindText(const gamedb::IdTextTable* table, uint64_t id, const char** text) {
  if (!table) return false;
  auto found = table->find(id);
  if (found == table->end()) return false;
  *text = found->second;
  return true;
}

// The file of an id of the current resource name set's table: null with
// notFound logged when the id is not entered; a null text is asserted.
const char* FileOfId(const gamedb::IdTextTable* table, uint32_t id, const char* notFound) {
  const char* pszFileName = nullptr;
  if (!FindText(table, id, &pszFileName)) {
    LogMsg(notFound, id);
    return nullptr;
  }
  DATASET_CHECK(pszFileName);
  return pszFileName;
}

}  // namespace

C3DTexture* CGameDataSetX::CreateTexture(uint32_t id, bool forceReload, bool) {
  if (id == 0) return nullptr;
  const char* file = FileOfId(db_.currentSet ? &db_.currentSet->textures : nullptr, id, "texture [%u] not found!");
  return file ? shared_.CreateTexture(file, forceReload) : nullptr;
}

C3DEffect* CGameDataSetX::CreateEffect(uint32_t id, bool forceReload, bool) {
  if (id == 0) return nullptr;
  const char* file = FileOfId(db_.currentSet ? &db_.currentSet->effects : nullptr, id, "3d effect [%u] not found!");
  return file ? shared_.CreateEffect(file, forceReload) : nullptr;
}

C3DObj* CGameDataSetX::CreateMesh(uint32_t id, C3DMotion** defaultMotion, bool forceReload, bool) {
  if (id == 0) return nullptr;
  const char* file = FileOfId(db_.currentSet ? &db_.currentSet->meshes : nullptr, id, "Mesh [%u] not found!");
  if (!file) return nullptr;
  const char* property = nullptr;
  FindText(&db_.objectProps, id, &property);
  return shared_.CreateMesh(file, property, static_cast<IPhyLoadConfig*>(this), defaultMotion, forceReload);
}

C3DMotion* CGameDataSetX::CreateMotion(uint32_t idLow, uint32_t idHigh, const char* rolePartName, bool forceReload,
                                       bool) {
  if ((idLow == 0 && idHigh == 0) || !rolePartName) return nullptr;
  const char* file = db_.GetRolePartText(rolePartName, idLow, idHigh);
  if (!file) return nullptr;
  return shared_.CreateMotion(file, forceReload);
}

C3DScene* CGameDataSetX::CreateScene(uint32_t id) {
  if (id == 0) return nullptr;
  const char* file = nullptr;
  if (!FindText(&db_.scenes, id, &file)) {
    LogMsg("3d scene [%u] not found!", id);
    return nullptr;
  }
  return shared_.CreateScene(file);
}

CAni* CGameDataSetX::CreateAni(const char* aniFile, const char* aniName) {
  if (!aniFile || !aniName || !*aniName) return nullptr;
  CAni* ani = AniCreate(aniFile, aniName);
  if (!ani) {
    LogMsg("Error: CreateNewAni(%s, %s) failed.", aniFile, aniName);
    return nullptr;
  }
  NoteJobAni(ani);
  return ani;
}

void CGameDataSetX::NoteJobAni(CAni* ani) {
  base::CritSecHold hold(jobAniLock_.get());
  jobAnis_.insert(ani);
}

void CGameDataSetX::ClaimJobAni(CAni* ani) {
  if (!ani) return;
  base::CritSecHold hold(jobAniLock_.get());
  jobAnis_.erase(ani);
}

size_t CGameDataSetX::UnclaimedJobAnis() {
  base::CritSecHold hold(jobAniLock_.get());
  return jobAnis_.size();
}

void CGameDataSetX::ReleaseUnclaimedJobAnis() {
  std::set<CAni*> left;
  {
    base::CritSecHold hold(jobAniLock_.get());
    left.swap(jobAnis_);
  }
  for (CAni* ani : left) ani->Release();
}

}  // namespace dataset
