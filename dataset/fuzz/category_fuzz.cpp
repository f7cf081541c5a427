// libFuzzer target for the resource category's readers: the input holds a
// category document, a detail document and a hash bin, separated by the
// bytes "\n--\n". The detail document is read for every set-up deque and the
// hash bin for every package it lists; then every look-up runs. For both
// documents the XML reader's nesting count must reach the depth TinyXML
// itself reaches (the count guards TinyXML's recursion; it may never be
// lower).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Q7ResourceCategoryImpl.h"
#include "tinyxml_depth.h"
#include "xml/xml_reader.h"

namespace {

class NullLog final : public INetResLog {
 public:
  void LogMsg(const char*) override {}
};

std::vector<std::string> SplitParts(const uint8_t* data, size_t size) {
  static const char kSeparator[] = "\n--\n";
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> parts;
  size_t start = 0;
  while (parts.size() < 2) {
    const size_t at = input.find(kSeparator, start);
    if (at == std::string::npos) break;
    parts.push_back(input.substr(start, at - start));
    start = at + sizeof kSeparator - 1;
  }
  parts.push_back(input.substr(start));
  parts.resize(3);
  return parts;
}

// Fuzz inputs are small enough for TinyXML's recursion.
void CheckNestingCount(const std::string& text) {
  if (xml::ElementNestingDepth(text.c_str(), SIZE_MAX) < xml_testing::TinyXmlDepth(text.c_str())) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> parts = SplitParts(data, size);
  CheckNestingCount(parts[0]);
  CheckNestingCount(parts[1]);
  NullLog log;
  Q7ResourceCategoryImpl category(&log);
  category.SetRoot("/nonexistent-fuzz-root");  // no file is found below it
  category.LoadCategoryBytes(parts[0].data(), parts[0].size(), "category");
  for (int i = 0; i < category.GetDequeCount(); ++i) {
    NetResDeque deque = category.GetDeque(i);
    if (!deque) continue;
    category.LoadDetailBytes(deque, parts[1].data(), parts[1].size(), "detail");
    for (int j = 0; j < category.GetPackageCount(deque); ++j) {
      NetResPackage package = category.GetPackage(deque, j);
      std::string bin = parts[2];
      std::FILE* file = fmemopen(bin.empty() ? nullptr : &bin[0], bin.size(), "rb");
      if (file) {
        category.LoadHashBinFile(file, package, "bin");
        std::fclose(file);
      }
      const char* server = nullptr;
      int port = 0, msg = 0, p1 = 0, p2 = 0;
      category.GetServerInfo(category.GetPackageDeque(package), server, port);
      category.GetPackageEvent(deque, package, msg, p1, p2);
      if (std::strlen(category.GetPackageName(package)) + std::strlen(category.GetPackageAlias(package)) +
              std::strlen(server) + std::strlen(category.GetDequeAlias(deque)) ==
          SIZE_MAX) {
        return 0;
      }
    }
  }
  // Look up the ids the bin names.
  const std::string& bin = parts[2];
  for (size_t at = 4; at + 4 <= bin.size() && at < 4 * 64; at += 4) {
    uint32_t id = 0;
    std::memcpy(&id, bin.data() + at, 4);
    NetResPackageRef ref;
    if (category.FindPackageOfResource(id, ref) && category.GetPackageDeque(ref.package) != ref.deque) __builtin_trap();
  }
  category.GetDefaultDeque();
  category.GetDefinedDequeCount();
  category.Uninit();
  return 0;
}
