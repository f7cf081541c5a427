// Feeds arbitrary bytes to the check-list grammar, split into two pushes,
// read as single-byte text and as text of a double-byte code page, and checks
// that every accepted line carries only names that are safe as paths.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/names.h"
#include "checklist/check_list_parser.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

// Code page 936's lead bytes.
bool LeadByte936(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }

checklist::LeadByteTest g_leadByte = nullptr;

void CheckLine(const checklist::FileLine& line) {
  Require(line.directory.size() + line.name.size() <= checklist::kMaxPathBytes);
  Require(line.name.empty() || checklist::IsSafeRelativePath(line.name, g_leadByte));
  Require(checklist::IsSafeSingleName(line.packageName, g_leadByte));
  Require(line.packageNumber >= 0);
  if (!line.directory.empty()) {
    Require(line.directory.front() == '\\');
    std::string_view rest(line.directory);
    while (!rest.empty() && base::IsSeparator(rest.front())) rest.remove_prefix(1);
    Require(rest.empty() || checklist::IsSafeRelativePath(rest, g_leadByte));
  }
}

void Read(std::string_view text, size_t cut, checklist::LeadByteTest leadByte) {
  g_leadByte = leadByte;
  checklist::TextReader reader(nullptr, leadByte);
  if (reader.Push(text.substr(0, cut), CheckLine) && reader.Push(text.substr(cut), CheckLine)) {
    reader.Finish(CheckLine);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const size_t cut = size ? data[0] % (size + 1) : 0;
  Read(text, cut, nullptr);
  Read(text, cut, LeadByte936);
  return 0;
}
