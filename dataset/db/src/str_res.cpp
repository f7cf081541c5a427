/*
 * Loads tables from a numeric id to text, for both narrow and 16-bit character types. LoadDat
 * reads a scrambled binary file whose texts stay in one owned buffer that packedTexts_ points
 * into. LoadIni reads "id=text" lines into texts_, with ForEachLine and SplitLine doing the
 * splitting. Get looks in the packed texts first, then the ini texts, and otherwise formats an
 * "SE:<id>" text in missText_.
 */
#include "gamedb/str_res.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "gamedb/db_log.h"

namespace gamedb {

namespace {

// Each item of a dat file is two 32-bit words following the 8-byte header.
constexpr unsigned kItemSize = 8;  // id, text offset

// The whole file; false when it cannot be opened (short: logs and false).
enum class ReadResult { kMissing, kShort, kOk };
ReadResult ReadWhole(const char* path, std::vector<uint8_t>* bytes) {
  std::FILE* file = std::fopen(path, "rb");
  // A file that cannot be opened gives kMissing; a read error gives kShort, with the bytes read so
  // far left in the vector.
  if (!file) return ReadResult::kMissing;
  bytes->clear();
  uint8_t chunk[65536];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes->insert(bytes->end(), chunk, chunk + got);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  return failed ? ReadResult::kShort : ReadResult::kOk;
}

bool FormPath(char (&path)[kStrResPathMax], const char* folder, const char* file) {
  // Joins folder and file with '/'; returns false when the result would not fit in kStrResPathMax.
  const int n = std::snprintf(path, sizeof path, "%s/%s", folder ? folder : "", file);
  return n >= 0 && static_cast<size_t>(n) < sizeof path;
}

// atoi of a line's leading number (blanks, sign, digits), clamped like strtol.
template <typename Char>
uint32_t LeadingNumber(const Char* p, const Char* end) {
  while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\v' || *p == '\f')) ++p;
  bool negative = false;
  if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
  int64_t value = 0;
  for (; p < end && *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    // Clamping to 2^31 while reading keeps value from overflowing on long digit runs.
    if (value > 0x80000000LL) value = 0x80000000LL;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) value = INT32_MAX;
  // Returns the 32-bit pattern of a signed value: "-5" gives 4294967291, "99999999999" gives
  // 2147483647 and "-99999999999" gives 2147483648.
  return static_cast<uint32_t>(static_cast<int32_t>(value));
}

// One accepted line id=text (begins with no ';', holds '='); false otherwise.
template <typename Char>
bool SplitLine(const Char* line, size_t length, uint32_t* id, std::basic_string<Char>* text) {
  if (length == 0 || line[0] == Char(';')) return false;
  const Char* end = line + length;
  const Char* eq = line;
  while (eq < end && *eq != Char('=')) ++eq;
  if (eq == end) return false;
  *id = LeadingNumber(line, eq);
  text->assign(eq + 1, end);
  return true;
}

// Splits code units into lines of at most maxLine units; the rest of a longer
// line is skipped, never taken for a line of its own. Calls take(line, length)
// with the line end and a carriage return before it removed.
template <typename Char, typename Take>
void ForEachLine(const Char* p, const Char* end, size_t maxLine, Take take) {
  while (p < end) {
    const Char* lineEnd = p;
    while (lineEnd < end && *lineEnd != Char('\n')) ++lineEnd;
    size_t length = static_cast<size_t>(lineEnd - p);
    if (length > 0 && p[length - 1] == Char('\r')) --length;
    // The cut comes after the carriage return is removed, so maxLine 3 and "abcd\r\n" give "abc".
    if (length > maxLine) length = maxLine;
    take(p, length);
    p = lineEnd < end ? lineEnd + 1 : end;
  }
}

}  // namespace

void UnscrambleBytes(uint8_t* bytes, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    // Rotates each byte left by kScrambleBits, with the bits that leave the top coming back at the
    // bottom.
    bytes[i] = static_cast<uint8_t>(bytes[i] << kScrambleBits | bytes[i] >> (8 - kScrambleBits));
  }
}

template <typename Char>
bool StrResTable<Char>::LoadDat(const char* folder) {
  char path[kStrResPathMax];
  if (!FormPath(path, folder, StrResTraits<Char>::kDatFile)) return false;
  std::vector<uint8_t> bytes;
  // A missing file fails quietly; a read error is logged.
  switch (ReadWhole(path, &bytes)) {
    case ReadResult::kMissing:
      return false;
    case ReadResult::kShort:
      LogF(LogKind::kError, "Can not read whole file data from %s", path);
      return false;
    case ReadResult::kOk:
      break;
  }
  return ParseDat(path, ByteSpan(bytes.data(), bytes.size()));
}

template <typename Char>
bool StrResTable<Char>::ParseDat(const char* file, ByteSpan scrambled) {
  // Works on a copy, so the caller's bytes stay scrambled.
  std::vector<uint8_t> plain(scrambled.data, scrambled.data + scrambled.size);
  UnscrambleBytes(plain.data(), plain.size());
  const ByteSpan bytes(plain.data(), plain.size());
  if (!bytes.Has(0, 8) || bytes.U32(0) != Ident("BDSR")) {
    LogF(LogKind::kError, "Invalid Ident: %s", file);
    return false;
  }
  const uint32_t count = bytes.U32(4);
  // An empty table fails without a message and leaves the loaded tables as they were.
  if (count == 0) return false;
  // Computed in 64 bits so that a huge count cannot wrap; a count of 2 puts the texts at byte 24.
  const uint64_t textStart = 8 + uint64_t(kItemSize) * count;
  if (textStart > bytes.size) {
    LogF(LogKind::kError, "Invalid Item Count: %s", file);
    return false;
  }
  // The texts, with a terminator appended so the last text ends inside.
  const size_t textBytes = bytes.size - static_cast<size_t>(textStart);
  // For example, 7 text bytes for char16_t need (7+1)/2+1 = 5 units. The zero fill ends any text
  // that lacks its own terminator, at the latest in the appended unit.
  const size_t units = (textBytes + sizeof(Char) - 1) / sizeof(Char) + 1;
  std::unique_ptr<Char[]> buffer(new (std::nothrow) Char[units]);
  if (!buffer) {
    LogF(LogKind::kError, "Fail to allocate %d bytes mem for [%s]", static_cast<int>(textBytes), file);
    return false;
  }
  std::memset(buffer.get(), 0, units * sizeof(Char));
  if (textBytes) std::memcpy(buffer.get(), bytes.data + textStart, textBytes);
  std::map<uint32_t, const Char*> found;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t at = 8 + size_t(i) * kItemSize;
    const uint32_t id = bytes.U32(at);
    const uint32_t offset = bytes.U32(at + 4);
    // A text must begin inside the text part, on a whole code unit.
    if (offset < textStart || offset >= bytes.size || (offset - textStart) % sizeof(Char) != 0) {
      LogF(LogKind::kError, "Invalid Text Offset: %s, item %u (offset %u), skipped", file, i, offset);
      continue;
    }
    // A repeated id keeps the later offset.
    found[id] = buffer.get() + (offset - textStart) / sizeof(Char);
  }
  // Only a complete parse replaces the packed texts, and texts_ from an ini load is kept. Pointers
  // that Get returned into the old buffer become invalid here.
  textBuffer_ = std::move(buffer);
  packedTexts_ = std::move(found);
  packed_ = true;
  return true;
}

template <typename Char>
bool StrResTable<Char>::LoadIni(const char* folder) {
  char path[kStrResPathMax] = "";
  std::vector<uint8_t> bytes;
  if (!FormPath(path, folder, StrResTraits<Char>::kIniFile) || ReadWhole(path, &bytes) != ReadResult::kOk) {
    // Both a path that does not fit and an unreadable file are logged.
    LogF(LogKind::kError, "Error! Can't open file:%s!", path);
    return false;
  }
  return ParseIni(path, ByteSpan(bytes.data(), bytes.size()));
}

template <>
bool StrResTable<char>::ParseIni(const char*, ByteSpan bytes) {
  const char* p = reinterpret_cast<const char*>(bytes.data);
  ForEachLine(p, p + bytes.size, kNarrowLineMax, [&](const char* line, size_t length) {
    uint32_t id;
    std::string text;
    // A later line with the same id replaces the earlier text; lines without '=' or starting with
    // ';' are skipped.
    if (SplitLine(line, length, &id, &text)) texts_[id] = text;
  });
  return true;
}

template <>
bool StrResTable<char16_t>::ParseIni(const char*, ByteSpan bytes) {
  // A leading three-byte mark EF BB BF, a two-byte FF FE, or a four-byte 00 00 FE FF or 00 00 FF
  // FE is skipped.
  size_t skip = 0;
  if (bytes.Has(0, 3) && bytes.data[0] == 0xEF && bytes.data[1] == 0xBB && bytes.data[2] == 0xBF) {
    skip = 3;
  } else if (bytes.Has(0, 2) && bytes.data[0] == 0xFF && bytes.data[1] == 0xFE) {
    skip = 2;
  } else if (bytes.Has(0, 4) && bytes.data[0] == 0 && bytes.data[1] == 0 &&
             ((bytes.data[2] == 0xFE && bytes.data[3] == 0xFF) || (bytes.data[2] == 0xFF && bytes.data[3] == 0xFE))) {
    skip = 4;
  }
  std::u16string units;
  units.reserve((bytes.size - skip) / 2);
  // Reads the rest as little-endian 16-bit units, so bytes 0x41, 0x00 give u'A'; a last odd byte
  // is dropped.
  for (size_t i = skip; i + 1 < bytes.size; i += 2) {
    units.push_back(static_cast<char16_t>(bytes.data[i] | bytes.data[i + 1] << 8));
  }
  ForEachLine(units.data(), units.data() + units.size(), kWideLineMax, [&](const char16_t* line, size_t length) {
    uint32_t id;
    std::u16string text;
    if (SplitLine(line, length, &id, &text)) texts_[id] = text;
  });
  return true;
}

template <typename Char>
const Char* StrResTable<Char>::Get(uint32_t id) {
  // Packed texts win over ini texts with the same id, so Set cannot change an id the dat file
  // holds.
  if (packed_) {
    auto it = packedTexts_.find(id);
    if (it != packedTexts_.end()) return it->second;
  }
  auto it = texts_.find(id);
  if (it != texts_.end()) return it->second.c_str();
  // Has the same number of elements as missText_, so the copied text and its terminator always
  // fit.
  char miss[sizeof missText_ / sizeof(Char)];
  std::snprintf(miss, sizeof miss, "SE:%u", id);
  for (size_t i = 0; i < sizeof miss; ++i) {
    missText_[i] = static_cast<Char>(static_cast<unsigned char>(miss[i]));
    if (!miss[i]) break;
  }
  // For example, id 42 returns "SE:42". The next miss overwrites this buffer, so a text returned
  // earlier changes.
  return missText_;
}

template <typename Char>
void StrResTable<Char>::Set(uint32_t id, const Char* text) {
  // A null text is ignored.
  if (text) texts_[id] = text;
}

template <typename Char>
void StrResTable<Char>::Clear() {
  // Drops every text, which invalidates all pointers Get has returned.
  texts_.clear();
  packedTexts_.clear();
  textBuffer_.reset();
  packed_ = false;
}

template class StrResTable<char>;
template class StrResTable<char16_t>;

}  // namespace gamedb
