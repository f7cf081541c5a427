// HvPackage stand-in: the packed file system as plain folders. A file is
// looked up on disk at every call (a file downloaded a moment ago is found at
// once): loose under the patch folder, then under the main folder, then in
// each open package by priority (higher first, then opening order); package X
// is the folder X under the main folder. Names from outside must be safe
// relative paths; '/' and '\' separate alike and letters match without case,
// as the file system does.
#include <windows.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "HvPackage.h"
#include "base/names.h"
#include "engine_test_controls.h"

namespace {

struct Package {
  std::string name;
  int priority;
  unsigned order;
};

struct PackageSystem {
  std::mutex lock;
  bool initialised = false;
  std::string mainFolder;
  std::string patchFolder;
  std::vector<Package> packages;
  unsigned opened = 0;
  int initCount = 0;
  int shutdownCount = 0;
};

PackageSystem& System() {
  static PackageSystem system;
  return system;
}

bool SameName(const std::string& a, const char* b) { return lstrcmpiA(a.c_str(), b) == 0; }

bool IsPlainFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string Join(const std::string& folder, std::string_view name) {
  std::string path = folder;
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
  path.append(name.data(), name.size());
  return path;
}

// The disk path of a file, or empty. Caller holds no lock.
std::string Resolve(const char* file) {
  if (!file || !base::IsSafeRelativePath(std::string_view(file))) return {};
  PackageSystem& s = System();
  std::lock_guard<std::mutex> hold(s.lock);
  if (!s.initialised) return {};
  for (const std::string* folder : {&s.patchFolder, &s.mainFolder}) {
    if (folder->empty()) continue;
    std::string path = Join(*folder, file);
    if (IsPlainFile(path)) return path;
  }
  std::vector<Package> order = s.packages;
  std::stable_sort(order.begin(), order.end(), [](const Package& a, const Package& b) {
    return a.priority != b.priority ? a.priority > b.priority : a.order < b.order;
  });
  for (const Package& package : order) {
    std::string path = Join(Join(s.mainFolder, package.name), file);
    if (IsPlainFile(path)) return path;
  }
  return {};
}

}  // namespace

HVPACKAGE_API HVPRESULT HvPackagesInit(const char* mainFolder, const char* patchFolder) {
  PackageSystem& s = System();
  std::lock_guard<std::mutex> hold(s.lock);
  ++s.initCount;
  s.initialised = mainFolder != nullptr;
  s.mainFolder = mainFolder ? mainFolder : "";
  s.patchFolder = patchFolder ? patchFolder : s.mainFolder;
  s.packages.clear();
  return s.initialised ? HVP_OK : HVP_FAIL;
}

HVPACKAGE_API HVPRESULT HvPackagesOpen(const char* package) {
  if (!package || !base::IsSafeSingleName(std::string_view(package))) return HVP_FAIL;
  PackageSystem& s = System();
  std::lock_guard<std::mutex> hold(s.lock);
  if (!s.initialised) return HVP_FAIL;
  for (const Package& p : s.packages) {
    if (SameName(p.name, package)) return HVP_OK;
  }
  const DWORD attributes = GetFileAttributesA(Join(s.mainFolder, package).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return HVP_FAIL;
  s.packages.push_back(Package{package, 0, s.opened++});
  return HVP_OK;
}

HVPACKAGE_API void HvPackagesClose(const char* package) {
  if (!package) return;
  PackageSystem& s = System();
  std::lock_guard<std::mutex> hold(s.lock);
  s.packages.erase(std::remove_if(s.packages.begin(), s.packages.end(),
                                  [&](const Package& p) { return SameName(p.name, package); }),
                   s.packages.end());
}

HVPACKAGE_API HVPRESULT HvPackagesSetPriority(const char* package, int priority) {
  if (!package) return HVP_FAIL;
  PackageSystem& s = System();
  std::lock_guard<std::mutex> hold(s.lock);
  for (Package& p : s.packages) {
    if (SameName(p.name, package)) {
      p.priority = priority;
      return HVP_OK;
    }
  }
  return HVP_FAIL;
}

HVPACKAGE_API HVPRESULT HvPackagesShutdown() {
  PackageSystem& s = System();
  std::lock_guard<std::mutex> hold(s.lock);
  ++s.shutdownCount;
  const bool was = s.initialised;
  s.initialised = false;
  s.packages.clear();
  s.mainFolder.clear();
  s.patchFolder.clear();
  return was ? HVP_OK : HVP_FAIL;
}

HVPACKAGE_API bool HvFCheck(const char* file, FILETYPE /*type*/) { return !Resolve(file).empty(); }

HVPACKAGE_API int HvTest_InitCount() {
  std::lock_guard<std::mutex> hold(System().lock);
  return System().initCount;
}

HVPACKAGE_API int HvTest_ShutdownCount() {
  std::lock_guard<std::mutex> hold(System().lock);
  return System().shutdownCount;
}

HVPACKAGE_API bool HvTest_ResolvePath(const char* file, char* out, unsigned size) {
  const std::string path = Resolve(file);
  if (path.empty() || !out || size <= path.size()) return false;
  memcpy(out, path.c_str(), path.size() + 1);
  return true;
}
