/*
 * Reads a pack file whose encrypted entry table maps a hash of each stored file's name to the
 * offset and size of its bytes. Open or OpenBytes closes any current pack, wraps a disk file or a
 * caller's bytes in a PackSource, and OpenSource reads the header, decrypts each entry and keeps
 * the source and the entries together. GetFileSize and ReadFile then look a name up through
 * HashString. A caller therefore asks for the size first and reads into a buffer of exactly that
 * size, as ReadPackedTable does. One shared instance lives in g_pack.
 */
#include "gamedb/game_db_pack.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "gamedb/checks.h"
#include "gamedb/mpq_crypt.h"

namespace gamedb {

namespace {

constexpr const char* kSource = "GameDBPack";

class FilePackSource final : public PackSource {
 public:
  // Takes ownership of the file: the destructor closes it, so it must come from fopen and must not
  // be closed elsewhere.
  explicit FilePackSource(std::FILE* file) : file_(file) {}
  ~FilePackSource() override { std::fclose(file_); }
  size_t Read(void* buffer, size_t size) override { return std::fread(buffer, 1, size, file_); }
  bool Seek(uint64_t offset) override {
#ifdef _WIN32
    return _fseeki64(file_, static_cast<long long>(offset), SEEK_SET) == 0;
#else
    return fseeko(file_, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
  }
  // Finds the size by seeking to the end and back to the saved position, so a Read after it
  // continues where it left off; a failed tell gives 0.
  uint64_t Size() override {
#ifdef _WIN32
    const long long here = _ftelli64(file_);
    _fseeki64(file_, 0, SEEK_END);
    const long long end = _ftelli64(file_);
    _fseeki64(file_, here, SEEK_SET);
#else
    const off_t here = ftello(file_);
    fseeko(file_, 0, SEEK_END);
    const off_t end = ftello(file_);
    fseeko(file_, here, SEEK_SET);
#endif
    return end < 0 ? 0 : static_cast<uint64_t>(end);
  }

 private:
  std::FILE* file_;
};

class MemoryPackSource final : public PackSource {
 public:
  // Keeps only the span, not a copy, so the bytes must stay valid for as long as the pack holds
  // this source.
  explicit MemoryPackSource(ByteSpan bytes) : bytes_(bytes) {}
  size_t Read(void* buffer, size_t size) override {
    // A read past the end gives 0 bytes. For example, with size 10, position 8 and a request for
    // 5, it copies 2.
    const size_t n = position_ < bytes_.size ? std::min(size, bytes_.size - position_) : 0;
    if (n) std::memcpy(buffer, bytes_.data + position_, n);
    position_ += n;
    return n;
  }
  bool Seek(uint64_t offset) override {
    // A seek beyond the end clamps to the end and still reports success, so the next Read returns
    // 0.
    position_ = offset < bytes_.size ? static_cast<size_t>(offset) : bytes_.size;
    return true;
  }
  uint64_t Size() override { return bytes_.size; }

 private:
  ByteSpan bytes_;
  size_t position_ = 0;
};

// The table files GetFileSize knows, in order, and whether a missing one is reported.
struct KnownTable {
  const char* name;
  bool required;
};
constexpr KnownTable kKnownTables[] = {
    {"ini/3DObj.dbc", true},         {"ini/3deffectobj.dbc", true}, {"ini/3DTexture.dbc", true},
    {"ini/3dscene.dbc", false},      {"ini/sound.dbc", false},      {"ini/3DObjProp.dbc", false},
    {"ini/3DEffect.dbc", true},      {"ini/3DEffect2.dbc", false},  {"ini/3DSkeleton.dbc", false},
    {"ini/3DSimpleObj.dbc", true},   {"ini/3DSimpleObjEx.dbc", false}, {"ini/Material.dbc", true},
    {"ini/EmotionIco.dbc", true},    {"ini/RolePart.dbc", true},
};

// The loaders ask in other spellings than the list ("ini/3dobj.dbc"); the
// pack itself matches names without case, so the list does too.
bool SameNameNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
    if (x >= 'a' && x <= 'z') x -= 'a' - 'A';
    if (y >= 'a' && y <= 'z') y -= 'a' - 'A';
    if (x != y) return false;
    // Both texts ended at the same point with every character equal.
    if (!x) return true;
  }
}

}  // namespace

// The crypt table is touched here, before any name is hashed or entry decrypted.
CGameDBPack::CGameDBPack() { PrepareCryptTable(); }
CGameDBPack::~CGameDBPack() = default;

namespace {

// Made when the library loads, not at its first use: the runtime's guard of a
// function-local static would keep a record of the thread that made it (a
// host's, which outlives the library's unload).
CGameDBPack g_pack;

}  // namespace

CGameDBPack& CGameDBPack::GetInstance() { return g_pack; }

bool CGameDBPack::Open(const char* folder) {
  Close();
  char path[kPackPathMax];
  // Joins folder and kPackFileName with a backslash; a null folder gives a path that starts with
  // the backslash.
  const int n = std::snprintf(path, sizeof path, "%s\\%s", folder ? folder : "", kPackFileName);
  if (n < 0 || static_cast<size_t>(n) >= sizeof path) return false;  // a path that long cannot name the file
  // errno is cleared so that a missing file (ENOENT) stays quiet while any other open failure is
  // logged. Either way the pack is left closed by the Close above.
  errno = 0;
  std::FILE* file = std::fopen(path, "rb");
  if (!file) {
    if (errno != ENOENT) LogF(LogKind::kError, "Error! Fail to open q7.wdb for update!");
    return false;
  }
  return OpenSource(std::make_unique<FilePackSource>(file));
}

bool CGameDBPack::OpenBytes(ByteSpan bytes) {
  Close();
  return OpenSource(std::make_unique<MemoryPackSource>(bytes));
}

// The entries are gathered apart and taken over only when the whole table was
// read: a pack holds the entries of the file it has open and nothing else,
// so an entry of a file that failed can never be read out of another one.
bool CGameDBPack::OpenSource(std::unique_ptr<PackSource> source) {
  uint8_t header[kPackHeaderSize];
  if (source->Read(header, sizeof header) != sizeof header) {
    GAMEDB_ASSERT_TEXT(kSource,
                       "fread(&header, 1, sizeof(Q7_GAMEDB_PACK_HEADER), pOrgFile) == sizeof(Q7_GAMEDB_PACK_HEADER)");
    return false;  // the header's bytes would be undefined
  }
  const ByteSpan h(header, sizeof header);
  // The header's first word must equal kPackFileId; the words at 8 and 12 give the entry table's
  // offset and its entry count.
  if (h.U32(0) != kPackFileId) {
    LogF(LogKind::kError, "Invalid q7.wdb FileID!");
    return false;
  }
  const uint32_t tableOffset = h.U32(8);
  const uint32_t count = h.U32(12);
  const uint64_t fileSize = source->Size();
  std::map<uint32_t, Entry> entries;
  source->Seek(tableOffset);
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t raw[kPackEntrySize];
    if (source->Read(raw, sizeof raw) != sizeof raw) {
      LogF(LogKind::kError, "Fail to read %d FileEntry, total %d in q7.wdb!", static_cast<int>(i),
           static_cast<int>(count));
      return false;
    }
    uint32_t words[kPackEntryWords];
    const ByteSpan r(raw, sizeof raw);
    for (unsigned w = 0; w < kPackEntryWords; ++w) words[w] = r.U32(w * 4);
    // Each entry is decrypted on its own with kPackEntryKey. Words 0, 1 and 3 go into the Entry,
    // and word 2 is not kept.
    DecryptBlock(words, kPackEntryWords, kPackEntryKey);
    const Entry entry{words[0], words[1], words[3]};
    // The sum is taken in 64 bits so it cannot wrap. With a file of 1000 bytes, offset 900 and
    // size 200 give 1100, so the entry is left out.
    if (uint64_t(entry.dataOffset) + entry.dataSize > fileSize) {
      LogF(LogKind::kError, "FileEntry %d of q7.wdb lies outside the file (offset %u, size %u), left out!",
           static_cast<int>(i), entry.dataOffset, entry.dataSize);
      continue;
    }
    // Entries with the same name hash overwrite one another, and the later one is kept.
    entries[entry.nameHash] = entry;
  }
  // Skipped or duplicate entries make the map smaller than count; this is only reported, and the
  // pack still opens.
  if (entries.size() != count) {
    GAMEDB_ASSERT_TEXT(kSource, "m_mapPackFileEntries.size() == header.dwFileEntryCount");
  }
  m_mapPackFileEntries = std::move(entries);
  m_pQ7WDBFile = std::move(source);
  return true;
}

void CGameDBPack::Close() {
  m_pQ7WDBFile.reset();
  m_mapPackFileEntries.clear();
}

unsigned int CGameDBPack::GetFileSize(const char* name) {
  if (!m_pQ7WDBFile) {
    GAMEDB_IF_NOT_TEXT(kSource, "m_pQ7WDBFile");
    return 0;
  }
  if (!name) {
    GAMEDB_IF_NOT_TEXT(kSource, "pszDBFileName");
    return 0;
  }
  auto it = m_mapPackFileEntries.find(HashString(name, 0));
  // A stored size of 0 looks like a missing file to callers such as ReadPackedTable.
  if (it != m_mapPackFileEntries.end()) return it->second.dataSize;
  // A name not in the pack is logged only when it matches a required entry of kKnownTables; any
  // other name returns 0 silently.
  for (const KnownTable& table : kKnownTables) {
    if (SameNameNoCase(table.name, name)) {
      if (table.required) LogF(LogKind::kError, "ERROR: Can not find %s in q7.wdb", name);
      break;
    }
  }
  return 0;
}

bool CGameDBPack::ReadFile(const char* name, void* buffer, unsigned int size) {
  if (!m_pQ7WDBFile) {
    GAMEDB_IF_NOT_TEXT(kSource, "m_pQ7WDBFile");
    return false;
  }
  if (!name) return false;
  auto it = m_mapPackFileEntries.find(HashString(name, 0));
  if (it == m_mapPackFileEntries.end()) return false;
  const Entry& entry = it->second;
  // The buffer must be exactly the stored size, which the caller gets from GetFileSize; a larger
  // buffer is refused too.
  if (entry.dataSize != size) {
    LogF(LogKind::kError, "Error! Need [%d] bytes buffer to load %s", static_cast<int>(entry.dataSize), name);
    return false;
  }
  // Seeks the shared source and reads from it. A short read, as from a truncated file, fails the
  // call and may leave part of the data in the buffer.
  if (!m_pQ7WDBFile->Seek(entry.dataOffset) || m_pQ7WDBFile->Read(buffer, size) != size) {
    LogF(LogKind::kError, "Fail to read [%d] length with [%s]", static_cast<int>(size), name);
    return false;
  }
  return true;
}

bool ReadPackedTable(CGameDBPack& pack, const char* name, std::unique_ptr<uint8_t[]>* bytes, unsigned* size) {
  // Outputs are emptied first, so on any false result the caller holds no buffer and a size of 0.
  bytes->reset();
  *size = 0;
  const unsigned n = pack.GetFileSize(name);
  if (n == 0) return false;
  // Allocated with nothrow, so an allocation failure returns false instead of throwing.
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[n]);
  if (!buffer || !pack.ReadFile(name, buffer.get(), n)) return false;
  *bytes = std::move(buffer);
  *size = n;
  return true;
}

}  // namespace gamedb
