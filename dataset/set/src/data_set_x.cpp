// Construction, the small operations and the table pass-throughs of the data
// set, the process-wide pointer and the exports that make and end it.
#include "dataset/data_set_x.h"

#include <new>

#include "HvPackage.h"
#include "dataset/data_set_exports.h"
#include "dataset/res_hash.h"
#include "lumisk.h"

static_assert(sizeof(wchar_t) == sizeof(char16_t), "the wide string table hands out UTF-16 as wchar_t");

namespace dataset {

namespace {
constexpr uint32_t kLanguageNameStrId = 10426;  // names the language of the string tables
}  // namespace

char g_szMainFolder[kFolderBufferSize];
char g_szPatchFolder[kFolderBufferSize];
CGameDataSetX* g_pGameDataSet = nullptr;

CGameDataSetX::CGameDataSetX() = default;

CGameDataSetX::~CGameDataSetX() { Release(); }

void* CGameDataSetX::NullQuery(uintptr_t) { return nullptr; }

const char* CGameDataSetX::GetSoundFileName(uint32_t id) { return db_.GetSoundFileName(id); }

const char* CGameDataSetX::GetLanguageName() { return GetStr(kLanguageNameStrId); }

const char* CGameDataSetX::GetRolePartText(const char* rolePartName, uint32_t idLow, uint32_t idHigh) {
  return db_.GetRolePartText(rolePartName, idLow, idHigh);
}

const char* CGameDataSetX::GetStr(uint32_t id) { return strRes_.Get(id); }

const wchar_t* CGameDataSetX::GetUStr(uint32_t id) { return reinterpret_cast<const wchar_t*>(ustrRes_.Get(id)); }

void CGameDataSetX::SetStr(uint32_t id, const char* text) { strRes_.Set(id, text); }

void CGameDataSetX::SetUStr(uint32_t id, const wchar_t* text) {
  ustrRes_.Set(id, reinterpret_cast<const char16_t*>(text));
}

gamedb::SimpleObjRecord* CGameDataSetX::FindSimpleObj(uint32_t id) { return db_.FindSimpleObj(id); }

gamedb::SimpleObjExRecord* CGameDataSetX::FindSimpleObjEx(uint32_t id) { return db_.FindSimpleObjEx(id); }

gamedb::EffectDescRecord* CGameDataSetX::FindEffectDesc(const char* name) { return db_.FindEffectDesc(name); }

uintptr_t CGameDataSetX::GetEffectDesc(const char* name) { return db_.GetEffectDesc(name); }

void CGameDataSetX::AddEffectDesc(const gamedb::EffectDescRecord* record) { db_.AddEffectDesc(record); }

gamedb::MeshPartRecord* CGameDataSetX::FindRolePartItem(const char* rolePartName, uint32_t id) {
  return db_.FindRolePartItem(rolePartName, id);
}

gamedb::MaterialRecord* CGameDataSetX::FindMaterial(const char* name) { return db_.FindMaterial(name); }

int CGameDataSetX::GetRolePartNames(const char** names, int max) {
  return max > 0 ? static_cast<int>(db_.GetRolePartNames(names, static_cast<unsigned>(max))) : 0;
}

bool CGameDataSetX::IsPhysicsLoadName(const char* name) { return db_.IsPhysicsLoadName(name); }

void* CGameDataSetX::GetSubInterface(int which) {
  switch (which) {
    case 0: return static_cast<IDataIcon*>(this);
    case 1: return static_cast<IPhyLoadConfig*>(this);
    default: return nullptr;
  }
}

int CGameDataSetX::GetEmotionNameCount() { return static_cast<int>(db_.emotionNames.size()); }

const char* CGameDataSetX::GetEmotionName(int index) {
  if (index < 0 || index >= GetEmotionNameCount()) return nullptr;
  return db_.emotionNames[static_cast<size_t>(index)].c_str();
}

void CGameDataSetX::BuildBin() { LogMsg("Build Bin Not Implemented!"); }

bool CGameDataSetX::IsLoadThreadReady() { return threads_[0] != nullptr && threads_[1] != nullptr; }

uint32_t CGameDataSetX::SetCheckInterval(uint32_t milliseconds) {
  checkInterval_ = milliseconds;
  return milliseconds;
}

void CGameDataSetX::EnableReturnDefaultAni(int value) { ::EnableReturnDefaultAni(value); }

// The scene lifetime is left as it is.
void CGameDataSetX::SetUnloadTimeouts(uint32_t mesh, uint32_t motion, uint32_t texture, uint32_t effect) {
  lifetimes_[kLifeMesh] = mesh;
  lifetimes_[kLifeMotion] = motion;
  lifetimes_[kLifeTexture] = texture;
  lifetimes_[kLifeEffect] = effect;
}

bool CGameDataSetX::SetPackagePriority(const char* package, int priority) {
  return HvPackagesSetPriority(package, priority) == HVP_OK;
}

bool CGameDataSetX::OpenPackage(const char* package) { return HvPackagesOpen(package) == HVP_OK; }

bool CGameDataSetX::ClosePackage(const char* package) {
  HvPackagesClose(package);
  return true;
}

bool CGameDataSetX::ReloadAniFileSet(int value) {
  ::ReloadAniFileSet(value);
  return true;
}

// Null switches downloads off; the data set never frees the control. The
// jobs waiting on the old control's downloads would otherwise wait for ever
// (only that core's Update releases them, and nobody runs it any more).
bool CGameDataSetX::SetNetResControl(IQ7NetResControl* control) {
  IQ7NetResControl* const old = netControl_.exchange(control);
  if (old != control && old) ReleaseDownloadWaiters(old);
  downloadsSwitchedOff_ = !control && (old || downloadsSwitchedOff_);
  return true;
}

IQ7NetResControl* CGameDataSetX::GetNetResControl() { return netControl_.load(); }

uint32_t CGameDataSetX::HashResName(const char* fileName) { return dataset::HashResName(fileName); }

}  // namespace dataset

// The data threads reach the data set through the pointer while they run:
// the destructor ends them (Release) before the pointer is cleared.
CGameDataSet* GameDataSetQuery() {
  if (!dataset::g_pGameDataSet) dataset::g_pGameDataSet = new (std::nothrow) dataset::CGameDataSetX;
  return dataset::g_pGameDataSet;
}

void GameDataSetDestroy() {
  if (!dataset::g_pGameDataSet) return;
  delete dataset::g_pGameDataSet;
  dataset::g_pGameDataSet = nullptr;
}
