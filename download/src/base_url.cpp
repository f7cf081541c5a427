#include "download/base_url.h"

#include <algorithm>
#include <mutex>

namespace down {

namespace {

// The setting and the extra bases; written by the caller before a list
// download and read by the list setup, possibly on other threads.
struct BaseUrlSetting {
  std::mutex lock;
  std::wstring base;                // guarded by lock
  std::vector<std::wstring> extra;  // guarded by lock; never holds base or ""
};

// Made when the module loads, not at its first use: the C++ runtime's guard
// of a function-local static would keep a record of the thread that made it,
// left behind at a library's unload when that thread is a host's.
BaseUrlSetting g_setting;

BaseUrlSetting& Setting() { return g_setting; }

}  // namespace

bool SetBaseUrl(const std::wstring& base) {
  if (base.size() > kBaseUrlMax) return false;
  BaseUrlSetting& s = Setting();
  std::lock_guard<std::mutex> hold(s.lock);
  s.base = base;
  s.extra.clear();
  return true;
}

std::wstring GetBaseUrl() {
  BaseUrlSetting& s = Setting();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.base;
}

void AddAcceptedBaseUrl(const std::wstring& base) {
  if (base.empty() || base.size() > kBaseUrlMax) return;
  BaseUrlSetting& s = Setting();
  std::lock_guard<std::mutex> hold(s.lock);
  if (base == s.base || std::find(s.extra.begin(), s.extra.end(), base) != s.extra.end()) return;
  s.extra.push_back(base);
}

std::vector<std::wstring> AcceptedBaseUrls() {
  BaseUrlSetting& s = Setting();
  std::lock_guard<std::mutex> hold(s.lock);
  std::vector<std::wstring> all;
  if (!s.base.empty()) all.push_back(s.base);
  all.insert(all.end(), s.extra.begin(), s.extra.end());
  return all;
}

}  // namespace down
