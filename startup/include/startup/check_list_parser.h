// The check list's line grammar. Platform-free (fuzzed natively).
//
// The list is 8-bit text, one line per line feed (a carriage return before the
// feed is not part of the line). One piece of state, the current directory,
// runs through the lines:
//   - an empty line changes nothing;
//   - the depth d of a line is its count of leading blanks (0x20); the current
//     directory cut at depth d is the current directory before its (d+1)-th
//     backslash (whole when it has d backslashes or fewer);
//   - a line whose first character after the blanks is a backslash is a
//     directory line: its trimmed text (CR/LF turned into blanks) is appended
//     to the cut directory, which becomes the current directory;
//   - any other line is a file line "name[field1][field2][hash][package][number]"
//     whose first "[" exists and is not its first character.
// Names are checked (base/names.h) before they can become paths: a line with an
// unsafe directory, file name, package name or a negative or out-of-range
// package number is skipped like any line that does not fit the grammar.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace checklist {

constexpr size_t kMaxLineBytes = 10239;        // one line, without its CR LF
constexpr size_t kMaxNumberFieldBytes = 255;   // fields 2 and 5
constexpr size_t kMaxDirectoryBytes = 259;     // a current directory longer than a path is refused

// One accepted file line, as 8-bit texts.
struct FileLine {
  std::string directory;  // the cut directory at the line
  std::string name;
  std::string field1;
  int32_t field2 = 0;
  uint32_t hash = 0;
  std::string packageName;
  int32_t packageNumber = 0;
};

enum class LineKind {
  kEmpty,      // nothing to do
  kDirectory,  // the current directory changed
  kFile,       // *out was filled
  kSkipped,    // does not fit the grammar, or an unsafe name: ignored
  kTooLong,    // over a limit above: the whole list must be refused
};

class Parser {
 public:
  // One line without its line feed; a trailing carriage return is dropped.
  LineKind Feed(std::string_view line, FileLine* out);
  const std::string& CurrentDirectory() const { return current_; }

 private:
  std::string current_;
};

// Field 3: leading white space and a "0x"/"0X" prefix skipped, hex digits up
// to the first other character, no digits 0, too large 0xFFFFFFFF.
uint32_t ParseHash(std::string_view text);

// Fields 2 and 5: leading white space and a sign accepted, digits up to the
// first other character, no digits 0. *inRange is false when the value does
// not fit 32 bits (the result is then clamped).
int32_t ParseDecimal(std::string_view text, bool* inRange);

// Cuts a byte stream into lines at line feeds and parses them. Holds at most
// one line (kMaxLineBytes and its carriage return) between pushes.
class TextReader {
 public:
  // Feeds the next bytes; onFile(const FileLine&) is called for every accepted
  // file line. False once a line is over a limit (the list must be refused).
  template <typename OnFile>
  bool Push(std::string_view bytes, OnFile&& onFile) {
    while (!bytes.empty()) {
      const size_t end = bytes.find('\n');
      const std::string_view piece = bytes.substr(0, end);
      if (pending_.size() + piece.size() > kMaxLineBytes + 1) return false;
      if (end == std::string_view::npos) {
        pending_.append(piece);
        return true;
      }
      pending_.append(piece);
      if (!Line(onFile)) return false;
      bytes.remove_prefix(end + 1);
    }
    return true;
  }

  // The last line, when the text does not end with a line feed.
  template <typename OnFile>
  bool Finish(OnFile&& onFile) {
    return pending_.empty() || Line(onFile);
  }

 private:
  template <typename OnFile>
  bool Line(OnFile& onFile) {
    const LineKind kind = parser_.Feed(pending_, &entry_);
    pending_.clear();
    if (kind == LineKind::kTooLong) return false;
    if (kind == LineKind::kFile) onFile(static_cast<const FileLine&>(entry_));
    return true;
  }

  Parser parser_;
  std::string pending_;
  FileLine entry_;
};

// A whole list in memory; see TextReader.
template <typename OnFile>
bool ParseText(std::string_view text, OnFile&& onFile) {
  TextReader reader;
  return reader.Push(text, onFile) && reader.Finish(onFile);
}

}  // namespace checklist
