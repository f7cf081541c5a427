// The loading job CCorvathObj and GameDataSet_LoadQ7DomainResource.
#include "dataset/load_job.h"

#include "dataset/data_set_x.h"

CCorvathObj::CCorvathObj(int64_t id, uint32_t type, const char* index, uint32_t exigence)
    : index_(index ? index : ""), exigence_(exigence), type_(type), id_(id) {}
CCorvathObj::CCorvathObj(const CCorvathObj& other) = default;
CCorvathObj& CCorvathObj::operator=(const CCorvathObj& other) = default;
CCorvathObj::~CCorvathObj() {}
uint32_t CCorvathObj::GetType() { return type_; }
int64_t CCorvathObj::GetID() { return id_; }
void CCorvathObj::Load(bool) {}
uint32_t CCorvathObj::GetExigence() { return exigence_; }
void CCorvathObj::CorvathRelease() { delete this; }
void CCorvathObj::LoadFinish() {}
bool CCorvathObj::Prepared() { return true; }
bool CCorvathObj::PopNetResReqDesc(tagNetResReqDesc&) { return false; }
C3DTexture* CCorvathObj::QueryTexture() { return texture_; }
C3DEffect* CCorvathObj::QueryEffect() { return effect_; }
C3DMotion* CCorvathObj::QueryMotion() { return motion_; }
C3DObj* CCorvathObj::QueryMesh() { return mesh_; }
C3DScene* CCorvathObj::QueryScene() { return scene_; }
CAni* CCorvathObj::QueryAni() { return ani_; }
const char* CCorvathObj::GetIndex() { return index_.c_str(); }
void CCorvathObj::SetForceReload() { forceReload_ = true; }
void CCorvathObj::SetChangeAsset() { changeAsset_ = true; }
bool CCorvathObj::IsForceReload() { return forceReload_; }
bool CCorvathObj::IsChangeAsset() { return changeAsset_; }
void CCorvathObj::SetAniLoadInfo(const char* aniFile, const char* aniName) {
  aniFile_ = aniFile;
  aniName_ = aniName;
}
int CCorvathObj::NetStatusValue() const { return __atomic_load_n(&netStatus_, __ATOMIC_ACQUIRE); }
bool CCorvathObj::OccurNetResDownload(const std::set<std::string>&) { return false; }

IDataObj* GameDataSet_LoadQ7DomainResource(IDataObj*) { return nullptr; }
