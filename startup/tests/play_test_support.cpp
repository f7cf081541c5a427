/*
 * Backs play's engine tests with a headless dialog and per-case surroundings. TestUi records each
 * worker call and window message as a short event string under one mutex, hands out scripted box
 * answers first in, first out, and passes the check and update outcome messages on to the flow's
 * decisions. PlayCase builds a tag that keys the case's registry root, nginx folder and fault-peer
 * paths; its constructor resets the process-wide play and download state and its destructor undoes
 * the settings and registry. The free functions poll log files (the fault peer's request log, the
 * recording double's record) until enough lines appear or a timeout scaled by the suite's time
 * factor passes.
 */
#include "play_test_support.h"

#include <atomic>
#include <filesystem>
#include <sstream>

#include "base/text.h"
#include "download/down_api.h"
#include "download/failure.h"
#include "download/policy.h"
#include "download/test_settings.h"
#include "peers.h"
#include "time_factor.h"
#include "startup/play_engine.h"
#include "startup/play_flow.h"
#include "startup/play_reports.h"
#include "startup/play_state.h"
#include "startup/play_test_settings.h"

namespace fs = std::filesystem;

namespace playtest {

using starttest::Narrow;
using starttest::ReadFileBytes;
using starttest::Wide;
using starttest::WriteFileBytes;

namespace {

// Ends in a backslash, so a case's tag is appended directly to form its own subtree under HKCU.
const wchar_t kTestRoot[] = L"Software\\TarvekTests\\";

// Returns -1 for any character that is not a hex digit, which lets PercentDecode reject a
// malformed escape.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A '%' is decoded only when two hex digits follow it; otherwise it is copied as it stands. For
// example, "a%2Fb" becomes "a/b", while "50%" and "%zz" stay unchanged. '+' is not turned into a
// blank.
std::string PercentDecode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() + 0 && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

// ---- TestUi ----

TestUi::TestUi() : window_([this](UINT m, WPARAM w, LPARAM l, LRESULT* r) { return Handle(m, w, l, r); }) {}

// Answers are consumed in the order they were queued, one for each ShowBox call.
void TestUi::Answer(BoxAnswer answer) {
  std::lock_guard<std::mutex> hold(lock_);
  answers_.push_back(std::move(answer));
}

// Returns a copy taken under the lock, because worker threads and the window thread may still be
// recording.
std::vector<std::string> TestUi::Events() {
  std::lock_guard<std::mutex> hold(lock_);
  return events_;
}

std::vector<UINT> TestUi::ExitCodes() {
  std::lock_guard<std::mutex> hold(lock_);
  return exitCodes_;
}

// The box is recorded before its answer is taken, so it appears in the events even when no answer
// is scripted. In that case the default BoxAnswer returns IDCANCEL.
int TestUi::ShowBox(const std::wstring& text, int type) {
  Record("box" + std::to_string(type) + ":" + base::WideToNarrow(text, CP_UTF8));
  BoxAnswer answer;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!answers_.empty()) {
      answer = answers_.front();
      answers_.erase(answers_.begin());
    }
  }
  // Runs outside the lock, so a slow step such as copying a tree does not block Record on other
  // threads.
  if (answer.before) answer.before();
  if (type == kLanguageBox && answer.result == IDOK && answer.languageSelection >= 0) {
    SaveLanguageChoice(answer.languageSelection);
  }
  return answer.result;
}

// Only records the exit event and its code; the test process keeps running, and each call adds one
// entry to ExitCodes.
void TestUi::ExitNow(UINT code) {
  Record("exit:" + std::to_string(code));
  std::lock_guard<std::mutex> hold(lock_);
  exitCodes_.push_back(code);
}

// A "52C" directly after another "52C" is dropped. For example, five progress messages in a row
// leave one event, while a progress run split by another event leaves two.
void TestUi::Record(const std::string& event) {
  std::lock_guard<std::mutex> hold(lock_);
  if (event == "52C" && !events_.empty() && events_.back() == "52C") return;
  events_.push_back(event);
}

// The result defaults to 1. For the three outcome messages, the flow's decision replaces it.
// Returning false hands any other message back to the window for default handling.
bool TestUi::Handle(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  *result = 1;
  switch (message) {
    case WM_DOWN_PROGRESS:
      // Progress without kDownProgressTag is handled but not recorded. kNothingToDownload is
      // recorded as the distinct "52C:9999", which WithoutProgress keeps.
      if (lParam == kDownProgressTag) Record(wParam == kNothingToDownload ? "52C:9999" : "52C");
      return true;
    case WM_UNPACK_PROGRESS:
      // The event carries the GameIsDowning text as it stands when the message is handled; the
      // road tests expect a package name there, such as "52E:1-core.7z".
      Record("52E:" + base::WideToNarrow(ReadLanguageText(kTextGameIsDowning), CP_UTF8));
      return true;
    case WM_CHECK_DONE:
      Record("5C0");
      *result = OnCheckDone(*this);
      return true;
    case WM_CHECK_FAILED:
      Record("5BF");
      *result = OnCheckFailed(*this);
      return true;
    case WM_UPDATE_FAILED:
      Record("5C1");
      *result = OnUpdateFailed(*this);
      return true;
    default:
      return false;
  }
}

// ---- PlayCase ----

PlayCase::PlayCase() {
  // The process id, tick count and counter make the tag unique across processes, runs and cases
  // within one process, e.g. "play1234x567890x0".
  static std::atomic<int> counter{0};
  tag_ = "play" + std::to_string(GetCurrentProcessId()) + "x" + std::to_string(GetTickCount()) + "x" +
         std::to_string(counter++);
  // The settings are reset to their defaults before they are filled, so nothing set by an earlier
  // case carries over.
  PlayTestSettings& settings = MutablePlayTestSettings();
  settings = PlayTestSettings();
  settings.registryRoot = HKEY_CURRENT_USER;
  settings.registryPrefix = std::wstring(kTestRoot) + Wide(tag_) + L"\\";
  settings.desktopFolder = desktop();
  settings.gameClientName = clientName();
  fs::create_directories(fs::path(desktop()));

  // Selects the play download policy and shortens the list settings by the suite's time factor, so
  // retries and waits fit in a test.
  down::SetActivePolicy(down::kPlayPolicy);
  down::UseFastListSettings(down::MutableTestSettings(), testtime::Factor());

  // The flow keeps these as process-wide globals, so each case starts without an install folder,
  // plan, check list or language, with "en" and "ar" as the package codes, with every language
  // text empty and with no recorded download failure.
  InstallFolder.clear();
  UpdatePlan.clear();
  CheckList.clear();
  LanguageIndex = -1;
  LanguageCode.clear();
  LanguagePackageCodes = {L"en", L"ar"};
  for (int key = 0; key < kLanguageTextCount; ++key) WriteLanguageText(static_cast<LanguageTextKey>(key), L"");
  ClearDownFailureInfo();
}

// Deletes the case's whole registry subtree and restores the default settings, and removes any
// download failure hook, so the next case starts clean.
PlayCase::~PlayCase() {
  RegDeleteTreeW(HKEY_CURRENT_USER, (std::wstring(kTestRoot) + Wide(tag_)).c_str());
  MutablePlayTestSettings() = PlayTestSettings();
  down::MutableTestSettings() = down::TestSettings();
  down::SetDownFailureHook(nullptr);
}

std::wstring PlayCase::clientName() const { return Wide("client-" + tag_ + ".exe"); }

std::wstring PlayCase::KeyPath(const std::wstring& key) const {
  return std::wstring(kTestRoot) + Wide(tag_) + L"\\" + key;
}

// Creates the key if needed. A null value name creates the key only. The size passed includes the
// terminating null, e.g. "ab" is written as 6 bytes.
void PlayCase::SetRegistryText(const std::wstring& key, const wchar_t* value, const std::wstring& text) {
  HKEY h = nullptr;
  RegCreateKeyExW(HKEY_CURRENT_USER, KeyPath(key).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr);
  if (value) {
    RegSetValueExW(h, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  }
  RegCloseKey(h);
}

void PlayCase::SetRegistryDword(const std::wstring& key, const wchar_t* value, DWORD data) {
  HKEY h = nullptr;
  RegCreateKeyExW(HKEY_CURRENT_USER, KeyPath(key).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr);
  RegSetValueExW(h, value, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data);
  RegCloseKey(h);
}

bool PlayCase::HasKey(const std::wstring& key) const {
  HKEY h = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, KeyPath(key).c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
  RegCloseKey(h);
  return true;
}

// The size passed holds back one wchar_t, so the buffer stays null-terminated. Any failure,
// including a missing key or value, gives "".
std::wstring PlayCase::RegistryText(const std::wstring& key, const wchar_t* value) const {
  wchar_t text[1024] = {};
  DWORD bytes = sizeof text - sizeof(wchar_t);
  if (RegGetValueW(HKEY_CURRENT_USER, KeyPath(key).c_str(), value, RRF_RT_REG_SZ, nullptr, text, &bytes) !=
      ERROR_SUCCESS) {
    return L"";
  }
  return text;
}

bool PlayCase::RegistryDword(const std::wstring& key, const wchar_t* value, DWORD* data) const {
  DWORD bytes = sizeof *data;
  return RegGetValueW(HKEY_CURRENT_USER, KeyPath(key).c_str(), value, RRF_RT_REG_DWORD, nullptr, data, &bytes) ==
         ERROR_SUCCESS;
}

// The tag is the first path segment, so each case serves its own copy of the fixture set.
std::string PlayCase::NginxBase() const { return testpeers::BaseUrl("NGINX_PORT") + "/" + tag_; }
std::wstring PlayCase::NginxFolder() const { return Wide(testpeers::NginxRoot() + tag_); }
std::string PlayCase::FaultStatUrl() const {
  return testpeers::BaseUrl("FAULT_PORT") + "/t-" + tag_ + "/status/200";
}

std::string PlayCase::TrickleBase(int pauseMs) const {
  return testpeers::BaseUrl("FAULT_PORT") + "/t-" + tag_ + "/trickle/" + std::to_string(pauseMs) + "/" + tag_;
}

// When downloadBase is empty, nginx serves the packages, and both CdnDownDatUrl and DownDatUrl
// name the same base. The server tree is copied before AutoCheck2.ini names the lists in it.
void PlayCase::PrepareInstall(const std::string& list, const std::string& statUrl, const std::string& downloadBase) {
  const std::string packages = downloadBase.empty() ? NginxBase() : downloadBase;
  CopyTree(PlaySetPath(L"server"), NginxFolder());
  CopyTree(PlaySetPath(L"template"), install());
  PlaceDouble(install() + L"\\Morrow.exe");
  SetRegistryText(L"Software\\Holvane\\PelTarvek", L"Path", install());
  WriteFileBytes(install() + L"\\ini\\LanguageSetup.ini", "[language]\r\nlanguage=en\r\n");
  WriteFileBytes(install() + L"\\ini\\AutoCheck2.ini",
                 "[config]\r\nCheckDatUrl=" + NginxBase() + "/lists/" + list + "\r\nCdnDownDatUrl=" + packages +
                     "\r\nDownDatUrl=" + packages + "\r\ntype=0\r\nStatUrl=" +
                     (statUrl.empty() ? FaultStatUrl() : statUrl) + "\r\n");
}

std::vector<std::string> PlayCase::StatRequests(size_t count, DWORD timeoutMs) const {
  return FaultRequests("/status/200", count, timeoutMs);
}

std::vector<std::string> PlayCase::TrickleRequests(size_t count, DWORD timeoutMs) const {
  return FaultRequests("/trickle/", count, timeoutMs);
}

// Each poll rereads the whole log and rebuilds the list. A line counts only if it starts with "GET
// /t-<tag><path>", and the text between that prefix and " HTTP/1." is kept. For example, "GET
// /t-T/status/200/p2p/x.php?a=1 HTTP/1.1" with path "/status/200" gives "/p2p/x.php?a=1". The
// unsigned tick difference stays correct across a wraparound of GetTickCount.
std::vector<std::string> PlayCase::FaultRequests(const std::string& path, size_t count, DWORD timeoutMs) const {
  const std::wstring log = Wide(testpeers::UnixToWinePath(testpeers::Get("FAULT_LOG_DIR"))) + L"\\" + Wide(tag_) +
                           L".log";
  const std::string prefix = "GET /t-" + tag_ + path;
  const DWORD start = GetTickCount();
  std::vector<std::string> requests;
  for (;;) {
    requests.clear();
    std::istringstream text(ReadFileBytes(log));
    for (std::string line; std::getline(text, line);) {
      if (line.compare(0, prefix.size(), prefix) != 0) continue;
      const size_t end = line.rfind(" HTTP/1.");
      requests.push_back(line.substr(prefix.size(), end - prefix.size()));
    }
    // Returns as soon as at least count requests are there, so the result may hold more than
    // count; callers that need an exact number check the size themselves.
    if (requests.size() >= count || GetTickCount() - start > testtime::Scaled(timeoutMs)) return requests;
    Sleep(20);
  }
}

// Splits the part after the first '?' on '&', keeping the pairs in order. Keys are not decoded. A
// pair without '=' gets an empty value, e.g. "/x?a=1&b" gives (a,1) and (b,"").
std::vector<std::pair<std::string, std::string>> QueryPairs(const std::string& request) {
  std::vector<std::pair<std::string, std::string>> pairs;
  const size_t q = request.find('?');
  if (q == std::string::npos) return pairs;
  std::istringstream text(request.substr(q + 1));
  for (std::string pair; std::getline(text, pair, '&');) {
    const size_t eq = pair.find('=');
    pairs.emplace_back(pair.substr(0, eq), eq == std::string::npos ? "" : PercentDecode(pair.substr(eq + 1)));
  }
  return pairs;
}

// The stem carries no extension; lines are split on '\n' alone, so any '\r' stays at the end of a
// line.
std::vector<std::string> RecordLines(const std::wstring& stem) {
  std::vector<std::string> lines;
  std::istringstream text(ReadFileBytes(stem + L".record"));
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

// Polls every 10 ms. On timeout it returns whatever lines exist, so callers compare the count or
// content themselves.
std::vector<std::string> WaitRecordLines(const std::wstring& stem, size_t count, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    std::vector<std::string> lines = RecordLines(stem);
    if (lines.size() >= count || GetTickCount() - start > testtime::Scaled(timeoutMs)) return lines;
    Sleep(10);
  }
}

// Dropping the last four characters assumes exePath ends in a four-character extension such as
// ".exe". The mode file then sits beside the double as <stem>.mode.
void PlaceDouble(const std::wstring& exePath, const std::string& mode) {
  fs::create_directories(fs::path(exePath).parent_path());
  CopyFileW(Wide(testpeers::UnixToWinePath(RECORDING_DOUBLE_EXE)).c_str(), exePath.c_str(), FALSE);
  if (!mode.empty()) WriteFileBytes(exePath.substr(0, exePath.size() - 4) + L".mode", mode);
}

// PLAY_SET_DIR is given as a Unix path and is converted to a Windows path for the process.
std::wstring PlaySetPath(const std::wstring& rest) {
  return Wide(testpeers::UnixToWinePath(PLAY_SET_DIR)) + L"\\" + rest;
}

}  // namespace playtest
