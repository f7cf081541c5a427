// The queries and their records, the release operations, the download
// prefetch of OnDecision and the emotion icons.
#include "dataset/data_set_x.h"

namespace dataset {

CAni* CGameDataSetX::QueryAni(const char*, const char*, uint32_t, uint32_t) { return nullptr; }
C3DObj* CGameDataSetX::QueryMesh(uint32_t, uint32_t, uint32_t) { return nullptr; }
C3DTexture* CGameDataSetX::QueryTexture(uint32_t, uint32_t, uint32_t) { return nullptr; }
C3DEffect* CGameDataSetX::QueryEffect(uint32_t, uint32_t, uint32_t) { return nullptr; }
C3DScene* CGameDataSetX::QueryScene(uint32_t, uint32_t, uint32_t) { return nullptr; }
C3DMotion* CGameDataSetX::QueryMotion(const char*, uint64_t, uint32_t, uint32_t) { return nullptr; }
MeshRecord* CGameDataSetX::FindLoadedMesh(uint32_t) { return nullptr; }
void CGameDataSetX::TouchMotions() {}
bool CGameDataSetX::ReleaseEffectParts(const char*) { return false; }
bool CGameDataSetX::ReleaseAni(const AniFileName*) { return false; }
bool CGameDataSetX::ReleaseObjectParts(uint32_t) { return false; }
bool CGameDataSetX::ReleaseTexture(uint32_t) { return false; }
bool CGameDataSetX::ReleaseRolePartItem(const RolePartItemId*) { return false; }
bool CGameDataSetX::ReleaseMotion(const RolePartMotionId*) { return false; }
bool CGameDataSetX::ReleaseScene(uint32_t) { return false; }
CAni* CGameDataSetX::GetEmotionIcon(int) { return nullptr; }
void CGameDataSetX::OnDecision(const char*) {}
IQ7ResourceCategory* CGameDataSetX::Category() { return nullptr; }
void CGameDataSetX::EraseMeshRecord(std::map<uint32_t, MeshRecord>::iterator) {}
void CGameDataSetX::EraseTextureRecord(std::map<uint32_t, TextureRecord>::iterator) {}
void CGameDataSetX::EraseEffectRecord(std::map<uint32_t, EffectRecord>::iterator) {}
void CGameDataSetX::EraseSceneRecord(std::map<uint32_t, SceneRecord>::iterator) {}
void CGameDataSetX::EraseAniRecord(std::map<uint32_t, AniRecord>::iterator) {}
void CGameDataSetX::EraseMotionRecord(std::map<uint64_t, MotionRecord>&, std::map<uint64_t, MotionRecord>::iterator,
                                      int) {}
void CGameDataSetX::ClearMeshRecords() {}
void CGameDataSetX::ClearTextureRecords() {}
void CGameDataSetX::ClearEffectRecords() {}
void CGameDataSetX::ClearSceneRecords() {}
void CGameDataSetX::ClearAniRecords() {}
void CGameDataSetX::ClearMotionRecords() {}

}  // namespace dataset
