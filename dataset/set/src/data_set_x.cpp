// Construction, the small operations and the table pass-throughs of the data
// set, the process-wide pointer and the exports that make and end it.
#include "dataset/data_set_x.h"

#include "dataset/data_set_exports.h"

namespace dataset {

char g_szMainFolder[kFolderBufferSize];
char g_szPatchFolder[kFolderBufferSize];
CGameDataSetX* g_pGameDataSet = nullptr;

CGameDataSetX::CGameDataSetX() = default;
CGameDataSetX::~CGameDataSetX() { Release(); }

void* CGameDataSetX::NullQuery(uintptr_t) { return nullptr; }
const char* CGameDataSetX::GetSoundFileName(uint32_t) { return nullptr; }
const char* CGameDataSetX::GetLanguageName() { return nullptr; }
const char* CGameDataSetX::GetRolePartText(const char*, uint32_t, uint32_t) { return nullptr; }
const char* CGameDataSetX::GetStr(uint32_t) { return nullptr; }
const wchar_t* CGameDataSetX::GetUStr(uint32_t) { return nullptr; }
gamedb::SimpleObjRecord* CGameDataSetX::FindSimpleObj(uint32_t) { return nullptr; }
gamedb::SimpleObjExRecord* CGameDataSetX::FindSimpleObjEx(uint32_t) { return nullptr; }
gamedb::EffectDescRecord* CGameDataSetX::FindEffectDesc(const char*) { return nullptr; }
uintptr_t CGameDataSetX::GetEffectDesc(const char*) { return 0; }
void CGameDataSetX::AddEffectDesc(const gamedb::EffectDescRecord*) {}
gamedb::MeshPartRecord* CGameDataSetX::FindRolePartItem(const char*, uint32_t) { return nullptr; }
void* CGameDataSetX::GetSubInterface(int) { return nullptr; }
int CGameDataSetX::GetEmotionNameCount() { return 0; }
const char* CGameDataSetX::GetEmotionName(int) { return nullptr; }
void CGameDataSetX::BuildBin() {}
void CGameDataSetX::SetStr(uint32_t, const char*) {}
void CGameDataSetX::SetUStr(uint32_t, const wchar_t*) {}
gamedb::MaterialRecord* CGameDataSetX::FindMaterial(const char*) { return nullptr; }
bool CGameDataSetX::IsLoadThreadReady() { return false; }
int CGameDataSetX::GetRolePartNames(const char**, int) { return 0; }
uint32_t CGameDataSetX::SetCheckInterval(uint32_t milliseconds) { return milliseconds; }
void CGameDataSetX::EnableReturnDefaultAni(int) {}
void CGameDataSetX::SetUnloadTimeouts(uint32_t, uint32_t, uint32_t, uint32_t) {}
bool CGameDataSetX::SetPackagePriority(const char*, int) { return false; }
bool CGameDataSetX::OpenPackage(const char*) { return false; }
bool CGameDataSetX::ClosePackage(const char*) { return false; }
bool CGameDataSetX::ReloadAniFileSet(int) { return false; }
bool CGameDataSetX::SetNetResControl(IQ7NetResControl*) { return false; }
IQ7NetResControl* CGameDataSetX::GetNetResControl() { return nullptr; }
uint32_t CGameDataSetX::HashResName(const char*) { return 0; }
bool CGameDataSetX::IsPhysicsLoadName(const char*) { return false; }

}  // namespace dataset

CGameDataSet* GameDataSetQuery() { return nullptr; }
void GameDataSetDestroy() {}
