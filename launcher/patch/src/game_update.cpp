#include "launcher/patch/game_update.h"

#include <atomic>
#include <cstdlib>
#include <utility>

#include "base/handles.h"
#include "base/path_join.h"
#include "base/text.h"
#include "download/down_api.h"
#include "download/policy.h"
#include "entry_core.h"
#include "launcher/patch/patch_collection.h"
#include "launcher/patch/patch_query.h"
#include "launcher/patch/road_test_settings.h"
#if LAUNCHER_UNPACK_JOB
#include "launcher/unpack_job.h"
#endif

namespace launcher {

namespace {

constexpr DWORD kVersionFileBytes = 64;  // a decimal number and some blanks

std::atomic<PatchUnpacker> g_unpacker{nullptr};

#if LAUNCHER_UNPACK_JOB
// The launcher's unpack job over the archives the list download stored.
int RunUnpackJob(const std::vector<std::wstring>& urls, const std::wstring& programFolder, HWND window, int id) {
  std::vector<std::wstring> files;
  for (const std::wstring& url : urls) files.push_back(PatchArchivePath(url, id));
  CMyUnrar job(std::move(files), programFolder, window, id);
  return job.Unpack();
}
#else
// No unpack job in this tree yet (launcher/archive): nothing is unpacked.
int RunUnpackJob(const std::vector<std::wstring>&, const std::wstring&, HWND, int) { return 0; }
#endif

// False when the file cannot be opened or its number is no client version
// (a version no patch name leads to would have the road count and query from
// it); else *version is its leading "%d" value, 1000 when it holds no number.
bool ReadVersionFile(const std::wstring& path, int* version) {
  base::OwnedHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return false;
  *version = kNoKnownVersion;
  char text[kVersionFileBytes + 1] = {};
  DWORD got = 0;
  if (!ReadFile(file.get(), text, kVersionFileBytes, &got, nullptr)) return true;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text) return true;
  if (value < kNoKnownVersion || value > kLastPatchVersion) {
    *version = kNoKnownVersion;
    return false;
  }
  *version = static_cast<int>(value);
  return true;
}

}  // namespace

void SetPatchUnpacker(PatchUnpacker unpacker) { g_unpacker.store(unpacker); }

CGameUpdate::~CGameUpdate() = default;

std::wstring ClientVersionPath(const std::wstring& programFolder) {
  return base::JoinUnderFolder(programFolder, L"version.dat");
}

int CGameUpdate::CollectPatchUrls(const std::wstring& programFolder, int start, bool firstOnly) {
  const PatchQuery query = [&programFolder](int version, int* next, std::wstring* url) {
    return QuerySocketServers(programFolder, version, next, url);
  };
  return launcher::CollectPatchUrls(query, start, firstOnly, &m_arrPatchUrls, &m_nLastVersion);
}

int CGameUpdate::QueryPatches(const std::wstring& programFolder, bool firstOnly) {
  m_arrPatchUrls.clear();
  int version = kNoKnownVersion;
  if (!ReadVersionFile(ClientVersionPath(programFolder), &version)) return -1;
  m_nCurVersion = version;
  return CollectPatchUrls(programFolder, version, firstOnly);
}

int CGameUpdate::ReadClientVersion(const std::wstring& programFolder) {
  int version = kNoKnownVersion;
  ReadVersionFile(ClientVersionPath(programFolder), &version);
  m_nCurVersion = version;
  return version;
}

int CGameUpdate::DownloadPatch(const std::wstring& topFolder, const std::wstring& downloadFolder, HWND progressWindow,
                              int id) {
  std::wstring list;
  for (const std::wstring& url : m_arrPatchUrls) list += url + L"\r\n";
  const std::string narrowList = base::WideToNarrow(list, CP_ACP);
  const std::string narrowFolder = base::WideToNarrow(downloadFolder, CP_ACP);
  const std::string narrowTop = base::WideToNarrow(topFolder, CP_ACP);
  RoadHookAt(RoadPoint::kListDownloadCall);
  // NN_Down_nn's job with the top folder it cannot take: Download and the
  // job's folder are made below the launcher's folder, never inside a link.
  return down::RunListDownload(narrowList.c_str(), narrowFolder.c_str(), progressWindow, id,
                               static_cast<UINT>(CurrentRoadTestSettings().listPeriodMs), down::kVantoraPolicy,
                               nullptr, narrowTop.c_str());
}

int CGameUpdate::UnpackPatches(const std::wstring& programFolder, HWND progressWindow, int id) {
  RoadHookAt(RoadPoint::kUnpackCall);
  PatchUnpacker unpacker = g_unpacker.load();
  if (!unpacker) unpacker = &RunUnpackJob;
  return unpacker(m_arrPatchUrls, programFolder, progressWindow, id);
}

}  // namespace launcher
