#include "checklist/check_list_parser.h"

#include <limits>
#include <string>

#include "base/names.h"

namespace checklist {

namespace {

bool IsWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsWhiteSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsWhiteSpace(text.back())) text.remove_suffix(1);
  return text;
}

// Bytes of the character at i: two for a lead byte followed by another byte.
size_t CharLength(std::string_view text, size_t i, LeadByteTest leadByte) {
  return (leadByte && i + 1 < text.size() && leadByte(static_cast<unsigned char>(text[i]))) ? 2 : 1;
}

// Position of the first character c (a single-byte character), or npos.
size_t FindChar(std::string_view text, char c, LeadByteTest leadByte) {
  if (!leadByte) return text.find(c);
  for (size_t i = 0; i < text.size(); i += CharLength(text, i, leadByte)) {
    if (text[i] == c) return i;
  }
  return std::string_view::npos;
}

// The current directory before its (depth+1)-th backslash; npos when it has
// depth backslashes or fewer (the whole directory).
size_t CutPosition(const std::string& current, size_t depth, LeadByteTest leadByte) {
  size_t seen = 0;
  for (size_t i = 0; i < current.size(); i += CharLength(current, i, leadByte)) {
    if (current[i] == '\\') {
      if (seen == depth) return i;
      ++seen;
    }
  }
  return std::string::npos;
}

// The text with every double-byte character as the one byte 0x80, which no
// name check refuses or takes for a separator: the single-byte characters
// are judged as they are.
std::string JudgedForm(std::string_view text, LeadByteTest leadByte) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t n = CharLength(text, i, leadByte);
    out += n == 2 ? '\x80' : text[i];
    i += n;
  }
  return out;
}

// Takes the next field from rest and moves rest behind the field's "]".
std::string_view NextField(std::string_view* rest, bool textBeforeCloseWithoutOpen, LeadByteTest leadByte) {
  const size_t open = FindChar(*rest, '[', leadByte);
  const size_t close = FindChar(*rest, ']', leadByte);
  std::string_view field;
  if (close != std::string_view::npos) {
    if (open == std::string_view::npos) {
      if (textBeforeCloseWithoutOpen) field = rest->substr(0, close);
    } else if (open < close) {
      field = rest->substr(open + 1, close - open - 1);
    }
    rest->remove_prefix(close + 1);
  }
  return field;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The directory line's text: after the leading backslash every component must be safe.
bool IsSafeDirectoryText(std::string_view text, LeadByteTest leadByte) {
  // text begins with a backslash; what follows is relative to the install folder.
  std::string_view relative = text.substr(1);
  while (!relative.empty() && base::IsSeparator(relative.front())) relative.remove_prefix(1);
  return relative.empty() || IsSafeRelativePath(relative, leadByte);
}

}  // namespace

bool IsSafeRelativePath(std::string_view path, LeadByteTest leadByte) {
  if (!leadByte) return base::IsSafeRelativePath(path);
  return base::IsSafeRelativePath(std::string_view(JudgedForm(path, leadByte)));
}

bool IsSafeSingleName(std::string_view name, LeadByteTest leadByte) {
  if (!leadByte) return base::IsSafeSingleName(name);
  return base::IsSafeSingleName(std::string_view(JudgedForm(name, leadByte)));
}

uint32_t ParseHash(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsWhiteSpace(text[i])) ++i;
  if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) i += 2;
  uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const int digit = HexDigit(text[i]);
    if (digit < 0) break;
    value = value * 16 + static_cast<uint64_t>(digit);
    if (value > std::numeric_limits<uint32_t>::max()) {
      return std::numeric_limits<uint32_t>::max();
    }
  }
  return static_cast<uint32_t>(value);
}

int32_t ParseDecimal(std::string_view text, bool* inRange) {
  *inRange = true;
  size_t i = 0;
  while (i < text.size() && IsWhiteSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const int64_t limit = negative ? -static_cast<int64_t>(std::numeric_limits<int32_t>::min())
                                 : std::numeric_limits<int32_t>::max();
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > limit) {
      *inRange = false;
      value = limit;
      break;
    }
  }
  return static_cast<int32_t>(negative ? -value : value);
}

int32_t ParseDecimalField(std::string_view text, bool* inRange, bool* tooLong) {
  *tooLong = text.size() > kMaxNumberFieldBytes;
  return ParseDecimal(text, inRange);
}

bool LineGrammar::Cut(size_t depth, std::string_view* cut) const {
  const size_t at = CutPosition(current_, depth, leadByte_);
  *cut = std::string_view(current_).substr(0, at);
  // A backslash within the kept bytes gives the same cut as in the whole
  // directory; without one the cut is at least as long as what was kept.
  return at != std::string::npos || !currentTooLong_;
}

LineKind LineGrammar::Split(std::string_view line, LineTexts* out) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.empty()) return LineKind::kEmpty;
  if (line.size() > kMaxLineBytes) return LineKind::kTooLong;

  size_t depth = 0;
  while (depth < line.size() && line[depth] == ' ') ++depth;
  std::string_view cut;
  const bool cutFits = Cut(depth, &cut);

  if (depth < line.size() && line[depth] == '\\') {
    std::string text(line.substr(depth));
    for (char& c : text) {
      if (c == '\r' || c == '\n') c = ' ';
    }
    const std::string_view trimmed = Trim(text);
    // A directory under a refused one is refused with it; one beside it ends
    // the refusal.
    const bool under = UnderRefused(cut);
    const bool refused = under || !IsSafeDirectoryText(trimmed, leadByte_);
    if (!under) refusedFrom_ = refused ? cut.size() : kNothingRefused;
    // A directory too long for a path is kept (its cuts may fit again), but
    // only as far as a cut that fits can reach. A refused one is kept too,
    // so that the lines under it are known by their cuts.
    std::string next(cut);
    next.append(trimmed.substr(0, kMaxPathBytes + 1));
    currentTooLong_ = !cutFits || next.size() > kMaxPathBytes;
    if (next.size() > kMaxPathBytes + 1) next.resize(kMaxPathBytes + 1);
    current_ = std::move(next);
    return refused ? LineKind::kSkipped : LineKind::kDirectory;
  }

  const size_t open = FindChar(line, '[', leadByte_);
  if (open == std::string_view::npos || open == 0) return LineKind::kSkipped;
  if (UnderRefused(cut)) return LineKind::kSkipped;

  std::string_view rest = line;
  out->directory = cut;
  out->directoryFits = cutFits;
  out->name = Trim(line.substr(0, open));
  const size_t count = rules_.fieldCount < kMaxFields ? rules_.fieldCount : kMaxFields;
  for (size_t i = 0; i < kMaxFields; ++i) {
    out->fields[i] = i < count ? NextField(&rest, rules_.textBeforeCloseWithoutOpen, leadByte_) : std::string_view();
  }
  return LineKind::kFile;
}

LineKind Parser::Feed(std::string_view line, FileLine* out) {
  LineTexts texts;
  const LineKind kind = grammar_.Split(line, &texts);
  if (kind != LineKind::kFile) return kind;
  const std::string_view name = texts.name;

  bool field2InRange = false, field2TooLong = false;
  bool numberInRange = false, numberTooLong = false;
  const int32_t field2Value = ParseDecimalField(texts.fields[1], &field2InRange, &field2TooLong);
  const int32_t number = ParseDecimalField(texts.fields[4], &numberInRange, &numberTooLong);
  if (field2TooLong || numberTooLong) return LineKind::kTooLong;
  // A name may come out empty (blanks before the "["): the path is then the
  // directory itself, which never opens as a file; that is harmless.
  if (!name.empty() && !IsSafeRelativePath(name, grammar_.leadByte())) return LineKind::kSkipped;
  if (!IsSafeSingleName(texts.fields[3], grammar_.leadByte())) return LineKind::kSkipped;
  if (!numberInRange || number < 0) return LineKind::kSkipped;
  if (!texts.directoryFits || texts.directory.size() + name.size() > kMaxPathBytes) return LineKind::kPathTooLong;

  out->directory.assign(texts.directory);
  out->name.assign(name);
  out->field1.assign(texts.fields[0]);
  out->field2 = field2Value;
  out->hash = ParseHash(texts.fields[2]);
  out->packageName.assign(texts.fields[3]);
  out->packageNumber = number;
  return LineKind::kFile;
}

}  // namespace checklist
