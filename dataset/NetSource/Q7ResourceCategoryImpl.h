// The resource category: download deques (server, port, packages) read from
// the category file and one detail file per deque, and the resource-id ->
// package map read from one hash bin file per package, all below one root.
//
// Files are read with the C library's 8-bit file functions (the ANSI code
// page, as the game's paths are); the parsers take bytes. Names from the
// files ("Ref", "Bin") must be safe relative paths. Look-ups only read and may
// run on the engine's data threads between Load and Uninit. Free of windows.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "IQ7NetResControl.h"
#include "NetResLog.h"

namespace xml {
class Element;
}

// Longest path of the category and detail files (a 260-byte buffer) and of
// hash bin files (1024 bytes), terminator not counted.
constexpr size_t kCategoryPathMax = 259;
constexpr size_t kHashBinPathMax = 1023;
// Largest category or detail file read (larger ones are parse failures).
constexpr size_t kCategoryXmlFileMax = 16u << 20;
// Resource ids read from a hash bin file per read.
constexpr size_t kHashBinIdBlock = 1024;

class Q7ResourceCategoryImpl : public IQ7ResourceCategory {
 public:
  explicit Q7ResourceCategoryImpl(INetResLog* log);
  ~Q7ResourceCategoryImpl() override;

  bool SetRoot(const char* root) override;
  void Uninit() override;
  bool Load(const char* categoryFile) override;
  bool FindPackageOfResource(unsigned int resourceId, NetResPackageRef& out) override;
  int GetDefinedDequeCount() override;
  int GetDequeCount() override;
  NetResDeque GetDeque(int index) override;
  NetResDeque GetDefaultDeque() override;
  bool GetServerInfo(NetResDeque deque, const char*& server, int& port) override;
  const char* GetDequeAlias(NetResDeque deque) override;
  int GetPackageCount(NetResDeque deque) override;
  NetResPackage GetPackage(NetResDeque deque, int index) override;
  const char* GetPackageName(NetResPackage package) override;
  const char* GetPackageAlias(NetResPackage package) override;
  NetResDeque FindDeque(int id) override;
  NetResDeque GetPackageDeque(NetResPackage package) override;
  bool GetPackageEvent(NetResDeque deque, NetResPackage package, int& msg, int& param1, int& param2) override;
  int GetDequeId(NetResDeque deque) override;

  // Parsers of the three files, on bytes (the fuzz target drives them).
  // The category document: false when it does not parse or has no "Root".
  bool LoadCategoryBytes(const char* bytes, size_t size, const std::string& pathForLog);
  // One deque's detail document; the deque must be one of this category's.
  void LoadDetailBytes(NetResDeque deque, const char* bytes, size_t size, const std::string& pathForLog);
  // One package's hash bin, read from file through the C library.
  void LoadHashBin(const char* binName, NetResPackage package);
  void LoadHashBinFile(std::FILE* file, NetResPackage package, const std::string& pathForLog);

 private:
  struct Deque;
  struct Package {
    std::string alias;
    std::string url;  // the package name osprel knows
    bool event = false;
    int msg = 0;
    int param1 = 0;
    int param2 = 0;
    Deque* deque = nullptr;
  };
  struct Deque {
    int id = 0;
    int port = 0;
    std::string server;
    std::string ref;
    std::string alias;
    std::vector<std::unique_ptr<Package>> packages;
  };

  // Null unless handle is a deque or package of this category.
  Deque* AsDeque(NetResDeque handle) const;
  Package* AsPackage(NetResPackage handle) const;
  // root + "\\" + name less one leading separator; false when it exceeds max.
  bool BuildPath(const char* name, size_t max, std::string& path) const;
  // The same for a name from a file, which must also be a safe relative path.
  bool BuildSafePath(const char* name, size_t max, std::string& path) const;
  void ReadDeque(const xml::Element& element);
  void ReadSetup(const xml::Element& element);
  void LoadDetail(Deque* deque, const char* ref);

  INetResLog* log_;
  std::string root_;
  std::string defaultServer_;
  int defaultPort_ = 0;
  int defaultDequeId_ = 0;
  std::vector<int> setup_;
  std::map<int, Deque*> dequeMap_;
  // Every deque read, a replaced one too: the resource map may still name
  // its packages, so it lives until Uninit.
  std::vector<std::unique_ptr<Deque>> deques_;
  std::set<const void*> dequeHandles_;
  std::set<const void*> packageHandles_;
  std::map<uint32_t, Package*> resourceMap_;
};
