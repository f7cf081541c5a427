// The data set's own ini readers (no system profile functions): CMyIni loads
// a whole ini file and answers lookups by section and key; the readers of
// "ini/languagedesc.ini" (font descriptions), "ini/MeshLod.ini" (four numbers
// a line) and "ini/immediate.ini" (lists of 64-bit numbers). Game thread
// only. Platform-free (C stdio).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "gamedb/byte_span.h"

namespace gamedb {

constexpr unsigned kIniLineMax = 1023;    // characters of one line (a longer line's rest is skipped)
constexpr unsigned kFormatMax = 4096;     // CMyString's formatting buffer
constexpr unsigned kFontNameMax = 255;    // font name of a language description
constexpr unsigned kImmediateWordMax = 1023;

// The parser's string: std::string with a virtual destructor and a
// printf-style constructor. Texts from files never go through the formatting
// constructor: use Text().
class CMyString : public std::string {
 public:
  CMyString() = default;
  CMyString(const std::string& text) : std::string(text) {}
  // Formats into kFormatMax bytes (cut when longer); a null format gives "".
  explicit CMyString(const char* format, ...) __attribute__((format(printf, 2, 3)));
  virtual ~CMyString() = default;
  static CMyString Text(const char* text) { return CMyString(std::string(text ? text : "")); }
};

class CMyIni {
 public:
  explicit CMyIni(bool logFlag) : logFlag_(logFlag) {}

  bool Load(const char* path);
  // The same on bytes read already; path names them in messages.
  bool LoadBytes(const char* path, ByteSpan bytes);

  int GetInt(const char* section, const char* key);             // atoi of the value, 0 when missing
  const char* GetString(const char* section, const char* key);  // null when missing

  void FirstSection();
  const char* GetSectionName() const;  // null at the end
  void NextSection();

  const std::map<CMyString, std::map<CMyString, CMyString>>& Sections() const { return sections_; }

 private:
  const CMyString* Find(const char* section, const char* key);

  std::map<CMyString, std::map<CMyString, CMyString>> sections_;
  std::map<CMyString, std::map<CMyString, CMyString>>::const_iterator cursor_ = sections_.end();
  bool logFlag_;
  CMyString path_;
};

// Makes a CMyIni and loads the file; null on failure. The caller deletes it.
CMyIni* CreateMyIni(const char* path, bool logFlag);

// Receives one font description of a language style (lumisk's InitStyleFontDesc).
using FontDescSink = void (*)(void* context, const char* style, const char* font, unsigned first, unsigned second);
// Reads "ini/languagedesc.ini" (at path) and hands every well-formed entry to the sink.
void LoadLanguageFonts(const char* path, FontDescSink sink, void* context);
void LoadLanguageFonts(CMyIni& ini, FontDescSink sink, void* context);

// "ini/MeshLod.ini": lines "a b c d" set table[a] = {b, c, d}. The table is
// emptied first; a missing file leaves it empty.
using MeshLodTable = std::map<unsigned, std::array<unsigned, 3>>;
void LoadMeshLod(const char* path, MeshLodTable& table);
void ParseMeshLod(ByteSpan bytes, MeshLodTable& table);

// "ini/immediate.ini": words; "[name]" opens a list, numbers join the open list.
using ImmediateLists = std::map<std::string, std::set<int64_t>>;
void LoadImmediateLists(const char* path, ImmediateLists& lists);
void ParseImmediateLists(ByteSpan bytes, ImmediateLists& lists);

// The whole file, or false when it cannot be opened or read.
bool ReadWholeFile(const char* path, std::string* bytes);

}  // namespace gamedb
