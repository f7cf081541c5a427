// Bringing the data set up and down: Init, InitLoadThreads, PackageInit,
// Release, Reload, the string-resource start-ups, the data threads'
// callbacks and their pause.
#include "dataset/data_set_x.h"

namespace dataset {

bool CGameDataSetX::Init(const char*, const char*) { return false; }
bool CGameDataSetX::InitStrRes() { return false; }
bool CGameDataSetX::InitUStrRes() { return false; }
bool CGameDataSetX::InitDBStrRes() { return false; }
bool CGameDataSetX::InitDBUStrRes() { return false; }
void CGameDataSetX::Release() {}
bool CGameDataSetX::Reload(uint32_t, uint32_t) { return false; }
bool CGameDataSetX::InitLoadThreads(const char*, uint32_t, const char*) { return false; }
void CGameDataSetX::PauseLoadThreads(uint32_t) {}
void CGameDataSetX::OnThreadStart() {}
void CGameDataSetX::OnThreadExit() {}
bool CGameDataSetX::PackageInit(const char*, const char*) { return false; }
void CGameDataSetX::CreateLoadThreads() {}
void CGameDataSetX::SetDefaultLifetimes() {}
void CGameDataSetX::ApplyArabicNarrow() {}
void CGameDataSetX::ApplyArabicWide() {}

}  // namespace dataset
