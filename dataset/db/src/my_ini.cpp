/*
 * Parses ini text into a map from section name to a map of key to value, and builds several
 * loaders on it. CMyIni::Load reads a whole file, and LoadBytes splits it with ForEachIniLine to
 * fill sections_. Find, GetInt and GetString look values up, while FirstSection, GetSectionName
 * and NextSection walk the sections through the shared cursor_. LoadLanguageFonts walks every
 * section and passes each well-formed "Lang<n>" value to a callback. ParseMeshLod and
 * ParseImmediateLists read two other line and word formats into tables the caller supplies.
 */
#include "gamedb/my_ini.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "gamedb/checks.h"
#include "gamedb/db_log.h"

namespace gamedb {

namespace {

constexpr const char* kSource = "MyIni";

bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }

// Lines as the ini readers see them: "\r\n" read like "\n" (text mode); each
// line cut to maxLine characters counting its line end, the rest of a longer
// line skipped. take(line, length, hadLineEnd).
template <typename Take>
void ForEachIniLine(const char* p, const char* end, size_t maxLine, Take take) {
  while (p < end) {
    const char* lineEnd = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    if (!lineEnd) lineEnd = end;
    size_t length = static_cast<size_t>(lineEnd - p);
    if (length > 0 && p[length - 1] == '\r') --length;
    bool hasEnd = lineEnd < end;
    // For example, with maxLine 4 and "abcdef\n", 6 plus 1 for the line end is over 4, so take
    // gets "abcd" with no line end. "ef" is dropped because p still moves past the newline.
    if (length + (hasEnd ? 1 : 0) > maxLine) {  // the first piece only
      length = maxLine;
      hasEnd = false;
    }
    take(p, length, hasEnd);
    p = lineEnd < end ? lineEnd + 1 : end;
  }
}

}  // namespace

// Formats into a fixed buffer of kFormatMax, so longer results are cut; a null format leaves the
// string empty.
CMyString::CMyString(const char* format, ...) {
  if (!format) return;
  char text[kFormatMax];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  assign(text);
}

bool ReadWholeFile(const char* path, std::string* bytes) {
  std::FILE* file = path ? std::fopen(path, "rb") : nullptr;
  if (!file) return false;
  // The output is cleared only once the file has opened. A read error returns false, with whatever
  // was read so far left in bytes.
  bytes->clear();
  char chunk[65536];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes->append(chunk, got);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  return !failed;
}

bool CMyIni::Load(const char* path) {
  if (!path) {
    GAMEDB_IF_NOT_TEXT(kSource, "pszIniFile");
    return false;
  }
  // Cleared before reading so that a failed load leaves no sections; the cursor is reset because
  // clear invalidates it.
  sections_.clear();
  cursor_ = sections_.end();
  std::string bytes;
  if (!ReadWholeFile(path, &bytes)) return false;
  return LoadBytes(path, ByteSpan(bytes.data(), bytes.size()));
}

bool CMyIni::LoadBytes(const char* path, ByteSpan bytes) {
  sections_.clear();
  cursor_ = sections_.end();
  bool open = false;
  CMyString openName;
  std::map<CMyString, CMyString> keys;
  const char* text = reinterpret_cast<const char*>(bytes.data);
  ForEachIniLine(text, text + bytes.size, kIniLineMax, [&](const char* line, size_t length, bool hasEnd) {
    // Lines shorter than three characters, counting their line end, are skipped, such as "x\n".
    if (length + (hasEnd ? 1 : 0) <= 2) return;
    // A '[' line with a ']' starts a new section named by the text between them, and anything
    // after ']' is ignored. The finished section is stored first, and a repeated name replaces the
    // earlier section's keys wholesale.
    if (line[0] == '[' && length >= 2) {
      const char* close = static_cast<const char*>(std::memchr(line + 1, ']', length - 1));
      if (close) {
        if (open) sections_[openName] = keys;
        openName = CMyString(std::string(line + 1, close));
        keys.clear();
        open = true;
        return;
      }
    }
    // Keys before the first section are ignored, as are lines starting with a blank, tab, '/',
    // ';', '=', '\\' or a line end; this makes ';' and '/' lines comments.
    if (!open || length < 3 || std::strchr("\t\n\r /;=\\", line[0])) return;
    const char* eq = static_cast<const char*>(std::memchr(line, '=', length));
    if (!eq) return;
    const char* keyEnd = eq;
    while (keyEnd > line && IsBlankOrTab(keyEnd[-1])) --keyEnd;
    const char* value = eq + 1;
    const char* end = line + length;
    while (value < end && IsBlankOrTab(*value)) ++value;
    const char* valueEnd = value;
    // The value stops at the first blank, tab or ';', so "Font = 0x10 Arial ;x" gives key "Font"
    // and value "0x10".
    while (valueEnd < end && !IsBlankOrTab(*valueEnd) && *valueEnd != ';' && *valueEnd != '\r' && *valueEnd != '\n') {
      ++valueEnd;
    }
    // A repeated key within a section keeps the last value.
    keys[CMyString(std::string(line, keyEnd))] = CMyString(std::string(value, valueEnd));
  });
  // The last section has no following header to trigger its storing, so it is stored here.
  if (open) sections_[openName] = keys;
  // path_ is used only in the not-found messages of Find.
  path_ = CMyString::Text(path);
  return true;
}

const CMyString* CMyIni::Find(const char* section, const char* key) {
  // The names are texts from the caller and from files: never formats.
  const CMyString sectionName = CMyString::Text(section);
  const CMyString keyName = CMyString::Text(key);
  // Missing entries are logged only when logFlag_ was set at creation. The returned pointer stays
  // valid until the next Load or LoadBytes.
  auto s = sections_.find(sectionName);
  if (s == sections_.end()) {
    if (logFlag_) LogF(LogKind::kError, "section[%s] not found in %s!", section, path_.c_str());
    return nullptr;
  }
  auto k = s->second.find(keyName);
  if (k == s->second.end()) {
    if (logFlag_) LogF(LogKind::kError, "section[%s], index[%s] not found in %s!", section, key, path_.c_str());
    return nullptr;
  }
  return &k->second;
}

int CMyIni::GetInt(const char* section, const char* key) {
  if (!section || !key) {
    GAMEDB_IF_NOT_TEXT(kSource, "pszSection && pszIndex");
    return 0;
  }
  const CMyString* value = Find(section, key);
  // atoi makes a missing key and a non-numeric value both give 0.
  return value ? std::atoi(value->c_str()) : 0;
}

const char* CMyIni::GetString(const char* section, const char* key) {
  if (!section || !key) {
    GAMEDB_IF_NOT_TEXT(kSource, "pszSection && pszIndex");
    return nullptr;
  }
  const CMyString* value = Find(section, key);
  return value ? value->c_str() : nullptr;
}

// Sections come in the map's key order, not file order. Load leaves the cursor at the end, so
// FirstSection must be called before walking.
void CMyIni::FirstSection() { cursor_ = sections_.begin(); }

const char* CMyIni::GetSectionName() const { return cursor_ == sections_.end() ? nullptr : cursor_->first.c_str(); }

void CMyIni::NextSection() {
  if (cursor_ != sections_.end()) ++cursor_;
}

CMyIni* CreateMyIni(const char* path, bool logFlag) {
  if (!path) {
    GAMEDB_IF_NOT_TEXT(kSource, "pszIniFile");
    return nullptr;
  }
  // The caller owns the result and deletes it. Null means the path was null, the allocation failed
  // or the file could not be read.
  CMyIni* ini = new (std::nothrow) CMyIni(logFlag);
  if (!ini) {
    GAMEDB_IF_NOT_TEXT(kSource, "pMyIni");
    return nullptr;
  }
  if (!ini->Load(path)) {
    delete ini;
    return nullptr;
  }
  return ini;
}

namespace {

// The section's "Lang<n>" keys spelled as "Lang%d" spells n, below count, in
// the order of n. Only keys that exist are visited: a huge Count, or a single
// key near INT_MAX, would otherwise mean billions of lookups of missing keys.
std::vector<std::pair<int, const CMyString*>> LangKeysBelow(const CMyIni& ini, const char* section, int count) {
  std::vector<std::pair<int, const CMyString*>> keys;
  const auto found = ini.Sections().find(CMyString::Text(section));
  if (found == ini.Sections().end()) return keys;
  for (const auto& entry : found->second) {
    const std::string& key = entry.first;
    // Keys of 5 to 14 characters are "Lang" followed by 1 to 10 digits, so n stays well inside
    // long long.
    if (key.size() < 5 || key.size() > 14 || key.compare(0, 4, "Lang") != 0) continue;
    if (key[4] == '0' && key.size() > 5) continue;  // "Lang%d" never writes a leading zero
    long long n = 0;
    bool digits = true;
    for (size_t i = 4; i < key.size(); ++i) {
      if (key[i] < '0' || key[i] > '9') { digits = false; break; }
      n = n * 10 + (key[i] - '0');
    }
    // With count 3, Lang0 and Lang2 are kept while Lang3 and Lang02 are not; a count of 0 or less
    // keeps none.
    if (digits && n < count) keys.emplace_back(static_cast<int>(n), &entry.second);
  }
  // Map keys are unique and leading zeros are refused, so each n appears at most once and the sort
  // gives a strict order.
  std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return keys;
}

}  // namespace

void LoadLanguageFonts(CMyIni& ini, FontDescSink sink, void* context) {
  for (ini.FirstSection(); const char* section = ini.GetSectionName(); ini.NextSection()) {
    // A section without Count gives 0 and no fonts; with logging on, the missing key is also
    // logged.
    const int count = ini.GetInt(section, "Count");
    for (const auto& lang : LangKeysBelow(ini, section, count)) {
      const char* value = lang.second->c_str();
      if (!*value) continue;
      unsigned first = 0, second = 0;
      char font[kFontNameMax + 1] = "";
      // "0x10,0x20,Arial" calls sink with first 16, second 32 and font "Arial". The value was
      // already cut at a blank, so a font name never contains spaces.
      if (std::sscanf(value, "0x%x,0x%x,%255s", &first, &second, font) == 3 && font[0]) {
        sink(context, section, font, first, second);
      }
    }
  }
}

void LoadLanguageFonts(const char* path, FontDescSink sink, void* context) {
  // Logging is on for this ini, so missing Count keys are reported; the ini is freed before
  // returning.
  CMyIni* ini = CreateMyIni(path, true);
  if (!ini) return;
  LoadLanguageFonts(*ini, sink, context);
  delete ini;
}

void ParseMeshLod(ByteSpan bytes, MeshLodTable& table) {
  // Each line holding four unsigned numbers maps the first to the other three, so "5 1 2 3" sets
  // table[5] to {1, 2, 3}. A later line with the same first number replaces the earlier one, and
  // other lines are skipped.
  table.clear();
  const char* text = reinterpret_cast<const char*>(bytes.data);
  const char* end = text + bytes.size;
  while (text < end) {
    const char* lineEnd = static_cast<const char*>(std::memchr(text, '\n', static_cast<size_t>(end - text)));
    if (!lineEnd) lineEnd = end;
    const std::string line(text, lineEnd);
    unsigned a, b, c, d;
    if (std::sscanf(line.c_str(), "%u %u %u %u", &a, &b, &c, &d) == 4) table[a] = {b, c, d};
    text = lineEnd < end ? lineEnd + 1 : end;
  }
}

void LoadMeshLod(const char* path, MeshLodTable& table) {
  // Cleared first, so a missing file leaves an empty table.
  table.clear();
  std::string bytes;
  if (ReadWholeFile(path, &bytes)) ParseMeshLod(ByteSpan(bytes.data(), bytes.size()), table);
}

// lists is not cleared, so names the text does not mention keep their contents.
void ParseImmediateLists(ByteSpan bytes, ImmediateLists& lists) {
  const char* text = reinterpret_cast<const char*>(bytes.data);
  const char* end = text + bytes.size;
  std::set<int64_t>* open = nullptr;
  auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
  while (text < end) {
    while (text < end && isSpace(*text)) ++text;
    const char* wordEnd = text;
    // A word is read in pieces of at most kImmediateWordMax characters.
    while (wordEnd < end && !isSpace(*wordEnd) && static_cast<size_t>(wordEnd - text) < kImmediateWordMax) ++wordEnd;
    if (wordEnd == text) break;
    std::string word(text, wordEnd);
    text = wordEnd;
    // Only the word itself is skipped; later words on the same line are still read.
    if (word[0] == ';') continue;
    if (word[0] == '[') {
      // Drops the last character, the closing ']', so "[Items]" names "Items". That list is
      // emptied, so a repeated header starts it over.
      word.pop_back();
      char name[kImmediateWordMax + 1];
      if (std::sscanf(word.c_str(), "[%1023s", name) == 1) {
        open = &lists[name];
        open->clear();
      }
      continue;
    }
    long long value;
    // Numbers before any header are ignored. "%lld" takes a leading number, so "12abc" adds 12.
    if (open && std::sscanf(word.c_str(), "%lld", &value) == 1) open->insert(value);
  }
}

void LoadImmediateLists(const char* path, ImmediateLists& lists) {
  // A file that cannot be read leaves lists unchanged.
  std::string bytes;
  if (ReadWholeFile(path, &bytes)) ParseImmediateLists(ByteSpan(bytes.data(), bytes.size()), lists);
}

}  // namespace gamedb
