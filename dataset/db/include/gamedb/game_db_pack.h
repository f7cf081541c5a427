// The packed data base "ini/q7.wdb": a 16-byte header, the table files' bytes
// and an enciphered entry table of 84-byte entries (MPQ block cipher, one
// fixed key). The data set opens it, every table loader reads its file by
// name, and the data set closes it again. Used on the game thread only.
// Platform-free (C stdio).
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "gamedb/byte_span.h"

namespace gamedb {

constexpr uint32_t kPackFileId = 0x474D4442;  // "BDMG"
constexpr unsigned kPackHeaderSize = 16;
constexpr unsigned kPackEntrySize = 84;      // 21 words
constexpr unsigned kPackEntryWords = 21;
constexpr unsigned kPackPathMax = 1024;      // folder + "\\ini/q7.wdb"
constexpr const char* kPackFileName = "ini/q7.wdb";

// Where the pack's bytes come from: a file or bytes in memory.
class PackSource {
 public:
  virtual ~PackSource() = default;
  virtual size_t Read(void* buffer, size_t size) = 0;  // bytes read
  virtual bool Seek(uint64_t offset) = 0;
  virtual uint64_t Size() = 0;
};

class CGameDBPack {
 public:
  struct Entry {
    uint32_t nameHash;
    uint32_t dataOffset;
    uint32_t dataSize;
  };

  CGameDBPack();
  ~CGameDBPack();
  CGameDBPack(const CGameDBPack&) = delete;
  CGameDBPack& operator=(const CGameDBPack&) = delete;

  // The process-wide pack (made when the module loads).
  static CGameDBPack& GetInstance();

  // Opens "<folder>\ini/q7.wdb" and reads the entry table. Whatever the pack
  // held before is closed first; a failed Open leaves it closed and empty.
  bool Open(const char* folder);
  // The same reading over bytes in memory (which must outlive the open pack).
  bool OpenBytes(ByteSpan bytes);
  void Close();
  bool IsOpen() const { return m_pQ7WDBFile != nullptr; }

  // The data size of the named file; 0 when not open or not in the pack.
  unsigned int GetFileSize(const char* name);
  // Copies the whole named file; size must equal its data size.
  bool ReadFile(const char* name, void* buffer, unsigned int size);

  const std::map<uint32_t, Entry>& Entries() const { return m_mapPackFileEntries; }

 private:
  bool OpenSource(std::unique_ptr<PackSource> source);

  std::unique_ptr<PackSource> m_pQ7WDBFile;
  std::map<uint32_t, Entry> m_mapPackFileEntries;
};

// Closes the pack when the scope ends: a reading of the tables leaves the
// pack closed on every road out, failures included.
class PackCloser {
 public:
  explicit PackCloser(CGameDBPack& pack) : pack_(pack) {}
  ~PackCloser() { pack_.Close(); }
  PackCloser(const PackCloser&) = delete;
  PackCloser& operator=(const PackCloser&) = delete;

 private:
  CGameDBPack& pack_;
};

// Reads one whole file out of the pack (GetFileSize, a buffer of that size,
// ReadFile). False, and bytes empty, when the file is missing or unreadable.
bool ReadPackedTable(CGameDBPack& pack, const char* name, std::unique_ptr<uint8_t[]>* bytes, unsigned* size);

}  // namespace gamedb
