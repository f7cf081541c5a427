/*
 * Records the run's timing and update facts in the [INFO] section of GetPelInfo.dat under the
 * install folder, and sends them and the shared download-failure record to the statistics host as
 * query strings. Values pass through the file: WritePelInfo stores only the fields it is given,
 * ReadPelInfo loads all four, and ReportStartInfo sends what it read. Query values are
 * percent-encoded in the ANSI code page, and the host part comes from CheckServerSettings or a
 * default.
 */
#include "startup/play_reports.h"

#include <windows.h>

#include <cwchar>
#include <vector>

#include "download/failure.h"
#include "download/http_client.h"
#include "base/ini_file.h"
#include "base/text.h"
#include "download/trace.h"
#include "startup/game_update.h"
#include "startup/play_state.h"

namespace {

// ReadValue passes this as the buffer size, so a longer stored value comes back cut to 1023
// characters.
constexpr DWORD kPelValueChars = 1024;  // one [INFO] value, terminator included
const wchar_t kPelSection[] = L"INFO";
const wchar_t kStartPage[] = L"/p2p/en_tk_pel_info.php";
const wchar_t kFailurePage[] = L"/p2p/qnby_info.php";
const wchar_t kInstallerPath[] = L"/ar_pel/Quenby.exe";

std::wstring PelInfoPath() { return InstallFolder + L"\\ini\\GetPelInfo.dat"; }

// An empty value is skipped, which leaves any value already stored under that key in the file
// unchanged.
void AddIfSet(const wchar_t* key, const std::wstring& value, std::vector<base::IniValue>* values) {
  if (!value.empty()) values->push_back(base::IniValue{key, value.c_str()});
}

std::wstring ReadValue(const wchar_t* key, const std::wstring& file) {
  std::vector<wchar_t> buffer(kPelValueChars, L'\0');
  // The empty default makes a missing key or missing file read as an empty string; n excludes the
  // terminator, so the result holds exactly the characters copied.
  const DWORD n = GetPrivateProfileStringW(kPelSection, key, L"", buffer.data(), kPelValueChars, file.c_str());
  return std::wstring(buffer.data(), n);
}

// "<base>?" with the trailing slashes of base dropped and page appended.
std::string PageUrl(const std::wstring& base, const wchar_t* page) {
  std::wstring url = base.empty() ? std::wstring(kDefaultStatUrl) : base;
  while (!url.empty() && url.back() == L'/') url.pop_back();
  return base::WideToNarrow(url + page, CP_ACP) + "?";
}

// One "key=value" pair, the value percent-encoded in the ANSI code page.
std::string Pair(const char* key, const std::wstring& value) {
  return std::string(key) + "=" + PercentEncode(base::WideToNarrow(value, CP_ACP));
}
// Numbers need no encoding, since to_string yields only digits and a leading minus sign.
std::string Pair(const char* key, long long value) { return std::string(key) + "=" + std::to_string(value); }

void Send(const std::string& url) {
  down::DownloadLog("report %s", url.c_str());
  down::SendHttpRequest(url.c_str(), 1, nullptr);
}

}  // namespace

// Keeps ASCII letters, digits, '-', '.', '_', '~', ':' and '/', and writes every other byte as %XX
// in upper-case hex. Example: "a b" gives "a%20b" (space is 0x20: high nibble 2, low nibble 0),
// and byte 0xE9 gives "%E9". Empty input gives empty output.
std::string PercentEncode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const unsigned char c : text) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~' || c == ':' || c == '/';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

// When every argument is empty, nothing is written; the result is true whatever the write does.
bool WritePelInfo(const std::wstring& startTime, const std::wstring& endTime, const std::wstring& update,
                  const std::wstring& averageSpeed) {
  std::vector<base::IniValue> values;
  AddIfSet(L"StartTime", startTime, &values);
  AddIfSet(L"EndTime", endTime, &values);
  AddIfSet(L"update", update, &values);
  AddIfSet(L"AverageSpeed", averageSpeed, &values);
  // Under the install folder, never through a link at ini or at the file's name.
  if (!values.empty()) base::WriteIniValues(InstallFolder, PelInfoPath(), kPelSection, values);
  return true;
}

// Each of the four keys is read separately from the same file, and a missing key reads as empty.
PelInfo ReadPelInfo() {
  const std::wstring file = PelInfoPath();
  return PelInfo{ReadValue(L"StartTime", file), ReadValue(L"EndTime", file), ReadValue(L"update", file),
                 ReadValue(L"AverageSpeed", file)};
}

// The query sends EndTime under the name startexetime; StartGameClient writes EndTime with the
// local time just before calling this.
void ReportStartInfo() {
  const PelInfo info = ReadPelInfo();
  const std::string url = PageUrl(CheckServerSettings.statUrl, kStartPage) + Pair("starttime", info.startTime) + "&" +
                          Pair("startexetime", info.endTime) + "&" + Pair("update", info.update) + "&" +
                          Pair("averagespeed", info.averageSpeed);
  // A dead statistics host must not turn each failed try into a failure report.
  down::FailureHookScope hookCall;
  Send(url);
}

// Reads the shared failure record without taking its lock itself; ReportUnpack calls this while
// holding FailureRecordLock.
void ReportDownFailure() {
  const down::DownFailureInfo& info = down::DownFailureRecord();
  // wcstol reads leading digits only: "12x" gives 12, and an empty or non-numeric type gives 0.
  const long long type = std::wcstol(CheckServerSettings.type.c_str(), nullptr, 10);
  const std::string url = PageUrl(CheckServerSettings.statUrl, kFailurePage) + Pair("servername", info.servername) +
                          "&" + Pair("port", info.port) + "&" + Pair("url", info.url) + "&" +
                          Pair("timeouts", info.timeouts) + "&" + Pair("file", info.file) + "&" +
                          Pair("hash", static_cast<long long>(info.hash)) + "&" + Pair("type", type) + "&" +
                          Pair("msg", info.msg);
  Send(url);
}

// Replaces the whole record with a default-constructed one under the lock the reporters hold, so a
// report never sees half-cleared fields.
void ClearDownFailureInfo() {
  down::FailureRecordLock lock;
  down::DownFailureRecord() = down::DownFailureInfo();
}

std::wstring InstallerAddress() {
  std::wstring base =
      CheckServerSettings.installerUrl.empty() ? std::wstring(kDefaultInstallerUrl) : CheckServerSettings.installerUrl;
  while (!base.empty() && base.back() == L'/') base.pop_back();
  return base + kInstallerPath;
}
