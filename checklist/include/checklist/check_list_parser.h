// The check-list line grammar that play's check list and osprel's server and
// local lists share. Platform-free (fuzzed natively).
//
// A list is 8-bit text, one line per line feed (a carriage return before the
// feed is not part of the line). One piece of state, the current directory,
// runs through the lines:
//   - an empty line changes nothing;
//   - the depth d of a line is its count of leading blanks (0x20); the current
//     directory cut at depth d is the current directory before its (d+1)-th
//     backslash (whole when it has d backslashes or fewer);
//   - a line whose first character after the blanks is a backslash is a
//     directory line: its trimmed text (CR/LF turned into blanks) is appended
//     to the cut directory, which becomes the current directory;
//   - any other line is a file line "name[field][field]..." whose first "["
//     exists and is not its first character. The lists differ in the number of
//     bracket fields and in how a field without its "[" reads (GrammarRules).
// A directory line with an unsafe name (base/names.h) is skipped, and with it
// every line that lies under it (a line whose cut directory reaches into the
// refused text): its file lines are never homed under another folder. play's file
// lines "name[field1][field2][hash][package][number]" are checked by Parser:
// a line with an unsafe file name, package name or a negative or
// out-of-range package number is skipped like any line that does not fit the
// grammar. A file line whose directory and name together do not fit a path
// (kMaxPathBytes) is skipped too, and reported (kPathTooLong): the rest of the
// list stays usable.
//
// Double-byte code pages (936, 950, 932): the trail byte of a character may
// equal '\\', '|', '[' or ']'. Given the code page's lead-byte test, the
// grammar walks whole characters: a trail byte is never a separator, a
// bracket nor a character the name checks refuse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace checklist {

constexpr size_t kMaxLineBytes = 10239;        // one line, without its CR LF
constexpr size_t kMaxNumberFieldBytes = 255;   // a decimal field (longer: the line is too long)
constexpr size_t kMaxPathBytes = 259;          // directory + name of a file line
constexpr size_t kMaxFields = 5;               // bracket fields a list may have

// True for the lead byte of a double-byte character of the list's code page
// (the Windows side hands in the ANSI code page's test). Null: every
// character is one byte.
using LeadByteTest = bool (*)(unsigned char byte);

// The name checks of base/names.h on 8-bit list text, one whole character at
// a time: a double-byte character is never a separator nor refused.
bool IsSafeRelativePath(std::string_view path, LeadByteTest leadByte);
bool IsSafeSingleName(std::string_view name, LeadByteTest leadByte);

// What differs between the lists that share the grammar.
struct GrammarRules {
  size_t fieldCount;  // bracket fields taken after the name, at most kMaxFields
  // A field whose "[" is missing before its "]": true reads the text before
  // the "]" (play), false an empty text (osprel). A "]" before the "[" always
  // reads empty.
  bool textBeforeCloseWithoutOpen;
};
constexpr GrammarRules kPlayListRules{5, true};
constexpr GrammarRules kResourceListRules{4, false};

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
  kSkipped,      // does not fit the grammar, or an unsafe name: ignored
  kPathTooLong,  // a file line whose directory and name exceed kMaxPathBytes: ignored
  kTooLong,      // a line or number field over its limit: the whole list must be refused
};

// A file line cut into its texts: views into the line and into the grammar's
// current directory, valid until the next Split.
struct LineTexts {
  std::string_view directory;  // the cut directory at the line
  bool directoryFits = true;   // false: the cut is longer than kMaxPathBytes
  std::string_view name;       // the trimmed text before the first "["
  std::string_view fields[kMaxFields];  // the first rules.fieldCount are set
};

// The directory state and the cutting of lines, without any field's meaning.
class LineGrammar {
 public:
  explicit LineGrammar(GrammarRules rules, LeadByteTest leadByte = nullptr) : rules_(rules), leadByte_(leadByte) {}
  LeadByteTest leadByte() const { return leadByte_; }
  // One line without its line feed; a trailing carriage return is dropped.
  // kFile fills *out; kTooLong for a line over kMaxLineBytes.
  LineKind Split(std::string_view line, LineTexts* out);

 private:
  // The current directory cut at depth into *cut; false when that cut is
  // longer than kMaxPathBytes.
  bool Cut(size_t depth, std::string_view* cut) const;

  // True when a line whose cut directory is cut lies under a refused
  // directory line.
  bool UnderRefused(std::string_view cut) const { return refusedFrom_ != kNothingRefused && cut.size() > refusedFrom_; }

  static constexpr size_t kNothingRefused = static_cast<size_t>(-1);

  GrammarRules rules_;
  LeadByteTest leadByte_;
  // The current directory, or of a longer one only its first kMaxPathBytes + 1
  // bytes (currentTooLong_): every cut that fits a path lies within them.
  std::string current_;
  bool currentTooLong_ = false;
  // Where the text of a refused directory line begins in current_: a cut
  // longer than this reaches into it. kNothingRefused when none.
  size_t refusedFrom_ = kNothingRefused;
};

// play's check list: five fields, names checked (see the top of this file).
class Parser {
 public:
  explicit Parser(LeadByteTest leadByte = nullptr) : grammar_(kPlayListRules, leadByte) {}
  // One line without its line feed; a trailing carriage return is dropped.
  LineKind Feed(std::string_view line, FileLine* out);

 private:
  LineGrammar grammar_;
};

// Cuts a byte stream into lines at line feeds. Holds at most one line
// (kMaxLineBytes and its carriage return) between pushes; the bytes of a
// longer line are dropped and the line is handed on as too long.
// onLine(std::string_view line, bool tooLong) returns false to stop.
class LineSplitter {
 public:
  template <typename OnLine>
  bool Push(std::string_view bytes, OnLine&& onLine) {
    while (!bytes.empty()) {
      const size_t end = bytes.find('\n');
      const std::string_view piece = bytes.substr(0, end);
      if (!tooLong_ && pending_.size() + piece.size() > kMaxLineBytes + 1) {
        tooLong_ = true;
        pending_.clear();
      }
      if (!tooLong_) pending_.append(piece);
      if (end == std::string_view::npos) return true;
      if (!Line(onLine)) return false;
      bytes.remove_prefix(end + 1);
    }
    return true;
  }

  // The last line, when the text does not end with a line feed.
  template <typename OnLine>
  bool Finish(OnLine&& onLine) {
    return (pending_.empty() && !tooLong_) || Line(onLine);
  }

 private:
  template <typename OnLine>
  bool Line(OnLine& onLine) {
    const bool tooLong = tooLong_;
    tooLong_ = false;
    const bool more = onLine(std::string_view(pending_), tooLong);
    pending_.clear();
    return more;
  }

  std::string pending_;
  bool tooLong_ = false;
};

// Field 3: leading white space and a "0x"/"0X" prefix skipped, hex digits up
// to the first other character, no digits 0, too large 0xFFFFFFFF.
uint32_t ParseHash(std::string_view text);

// Fields 2 and 5: leading white space and a sign accepted, digits up to the
// first other character, no digits 0. *inRange is false when the value does
// not fit 32 bits (the result is then clamped).
int32_t ParseDecimal(std::string_view text, bool* inRange);

// A decimal bracket field: ParseDecimal, and *tooLong when the field is over
// kMaxNumberFieldBytes.
int32_t ParseDecimalField(std::string_view text, bool* inRange, bool* tooLong);

// Receives the text of a file line skipped as kPathTooLong (to report it).
using OnPathTooLong = void (*)(std::string_view line);

// Cuts a byte stream into lines at line feeds and parses them with Parser.
class TextReader {
 public:
  explicit TextReader(OnPathTooLong onPathTooLong = nullptr, LeadByteTest leadByte = nullptr)
      : onPathTooLong_(onPathTooLong), parser_(leadByte) {}

  // Feeds the next bytes; onFile(const FileLine&) is called for every accepted
  // file line. False once a line is over a limit (the list must be refused).
  template <typename OnFile>
  bool Push(std::string_view bytes, OnFile&& onFile) {
    return splitter_.Push(bytes, [&](std::string_view line, bool tooLong) { return Line(line, tooLong, onFile); });
  }

  // The last line, when the text does not end with a line feed.
  template <typename OnFile>
  bool Finish(OnFile&& onFile) {
    return splitter_.Finish([&](std::string_view line, bool tooLong) { return Line(line, tooLong, onFile); });
  }

 private:
  template <typename OnFile>
  bool Line(std::string_view line, bool tooLong, OnFile& onFile) {
    if (tooLong) return false;
    const LineKind kind = parser_.Feed(line, &entry_);
    if (kind == LineKind::kPathTooLong && onPathTooLong_) onPathTooLong_(line);
    if (kind == LineKind::kTooLong) return false;
    if (kind == LineKind::kFile) onFile(static_cast<const FileLine&>(entry_));
    return true;
  }

  OnPathTooLong onPathTooLong_;
  LineSplitter splitter_;
  Parser parser_;
  FileLine entry_;
};

// A whole list in memory; see TextReader.
template <typename OnFile>
bool ParseText(std::string_view text, OnFile&& onFile, LeadByteTest leadByte = nullptr) {
  TextReader reader(nullptr, leadByte);
  return reader.Push(text, onFile) && reader.Finish(onFile);
}

}  // namespace checklist
