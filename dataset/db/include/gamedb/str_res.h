// The numbered string resources: one table of 8-bit texts (CStrResTable) and
// one of UTF-16 texts (CUStrResTable), each filled from its packed file
// ("ini/strres.dat", "ini/ustrres.dat": "BDSR" tables stored with every byte
// rotated right by kScrambleBits) or its text file ("ini/strres.ini",
// "ini/ustrres.ini": lines id=text), plus single texts set at run time.
// Lookups never fail: a missing id gives "SE:<id>" in a buffer the next miss
// overwrites. Game thread only. Platform-free (C stdio).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "gamedb/byte_span.h"

namespace gamedb {

constexpr unsigned kScrambleBits = 3;     // the packed files' byte rotation
constexpr unsigned kNarrowLineMax = 1023;  // characters of one text-file line
constexpr unsigned kWideLineMax = 2047;    // code units of one text-file line
constexpr unsigned kStrResPathMax = 1024;

template <typename Char>
struct StrResTraits;

template <>
struct StrResTraits<char> {
  static constexpr const char* kDatFile = "ini/strres.dat";
  static constexpr const char* kIniFile = "ini/strres.ini";
};

template <>
struct StrResTraits<char16_t> {
  static constexpr const char* kDatFile = "ini/ustrres.dat";
  static constexpr const char* kIniFile = "ini/ustrres.ini";
};

template <typename Char>
class StrResTable {
 public:
  // The packed file and the text file below the folder ("<folder>/<file>").
  bool LoadDat(const char* folder);
  bool LoadIni(const char* folder);
  // The same on bytes read already (file names the source in messages).
  bool ParseDat(const char* file, ByteSpan scrambled);
  bool ParseIni(const char* file, ByteSpan bytes);

  const Char* Get(uint32_t id);
  void Set(uint32_t id, const Char* text);
  void Clear();
  bool IsPacked() const { return packed_; }

 private:
  bool packed_ = false;
  std::unique_ptr<Char[]> textBuffer_;
  std::map<uint32_t, std::basic_string<Char>> texts_;
  std::map<uint32_t, const Char*> packedTexts_;
  Char missText_[32] = {};
};

using CStrResTable = StrResTable<char>;
using CUStrResTable = StrResTable<char16_t>;

// Every byte rotated left by kScrambleBits (undoes the packing tool's rotation).
void UnscrambleBytes(uint8_t* bytes, size_t size);

}  // namespace gamedb
