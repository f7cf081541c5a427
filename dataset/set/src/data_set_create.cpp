// The creation operations a job's Load calls on a data thread: the file name
// from the tables, then the shared object of that file.
#include "dataset/data_set_x.h"

namespace dataset {

C3DTexture* CGameDataSetX::CreateTexture(uint32_t, bool, bool) { return nullptr; }
C3DEffect* CGameDataSetX::CreateEffect(uint32_t, bool, bool) { return nullptr; }
C3DObj* CGameDataSetX::CreateMesh(uint32_t, C3DMotion**, bool, bool) { return nullptr; }
C3DMotion* CGameDataSetX::CreateMotion(uint32_t, uint32_t, const char*, bool, bool) { return nullptr; }
C3DScene* CGameDataSetX::CreateScene(uint32_t) { return nullptr; }
CAni* CGameDataSetX::CreateAni(const char*, const char*) { return nullptr; }

}  // namespace dataset
