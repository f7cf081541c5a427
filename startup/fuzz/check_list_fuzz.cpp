// Feeds arbitrary bytes to the check-list grammar, split into two pushes, and
// checks that every accepted line carries only names that are safe as paths.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/names.h"
#include "startup/check_list_parser.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

void CheckLine(const checklist::FileLine& line) {
  Require(line.directory.size() + line.name.size() <= checklist::kMaxPathBytes);
  Require(line.name.empty() || base::IsSafeRelativePath(std::string_view(line.name)));
  Require(base::IsSafeSingleName(std::string_view(line.packageName)));
  Require(line.packageNumber >= 0);
  if (!line.directory.empty()) {
    Require(line.directory.front() == '\\');
    std::string_view rest(line.directory);
    while (!rest.empty() && base::IsSeparator(rest.front())) rest.remove_prefix(1);
    Require(rest.empty() || base::IsSafeRelativePath(rest));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const size_t cut = size ? data[0] % (size + 1) : 0;
  checklist::TextReader reader;
  if (reader.Push(text.substr(0, cut), CheckLine) && reader.Push(text.substr(cut), CheckLine)) {
    reader.Finish(CheckLine);
  }
  return 0;
}
