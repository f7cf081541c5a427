/*
 * Reads 7z archives through the 7-Zip C SDK, from a file on Windows or from a caller's memory
 * buffer. Each open builds a fresh State and replaces any earlier archive. A failed open leaves no
 * state, so every query then answers 0, empty or false. State owns the look-ahead buffer, the
 * parsed database and the decoder's output buffer. Extract returns a pointer into that output
 * buffer, valid until the next Extract, the next open or the object's destruction.
 */
#include "startup/sevenzip_archive.h"

#include <cstring>
#include <mutex>

extern "C" {
#include "7z.h"
#include "7zAlloc.h"
#include "7zCrc.h"
#ifdef _WIN32
#include "7zFile.h"
#endif
}

namespace {

// Read ahead from the source stream for the SDK's parser and decoder: 2^18 bytes, or 256 KiB.
constexpr size_t kLookBufferBytes = size_t{1} << 18;  // the look-ahead input buffer

const ISzAlloc kAllocMain = {SzAlloc, SzFree};
const ISzAlloc kAllocTemp = {SzAllocTemp, SzFreeTemp};

// The SDK's CRC checks need this table; call_once builds it once even when archives open on
// several threads at the same time.
void EnsureCrcTable() {
  static std::once_flag once;
  std::call_once(once, [] { CrcGenerateTable(); });
}

// A seekable input over bytes in memory.
struct MemoryInStream {
  ISeekInStream vt;  // first member: the SDK passes &vt back to us
  // The bytes are not copied, so the caller's buffer must outlive the archive.
  const uint8_t* data;
  size_t size;
  size_t pos;
};

// Valid only because vt is the first member of MemoryInStream, so its address is the address of
// the whole struct.
MemoryInStream* FromVt(ISeekInStreamPtr p) {
  return reinterpret_cast<MemoryInStream*>(const_cast<ISeekInStream*>(p));
}

// Copies at most what is left and reports the count in *size; at the end it returns SZ_OK with
// *size 0. Example: size 10, pos 8, asking for 5 copies 2 and leaves pos at 10.
SRes MemoryRead(ISeekInStreamPtr p, void* buf, size_t* size) {
  MemoryInStream* s = FromVt(p);
  const size_t left = s->size - s->pos;
  const size_t n = *size < left ? *size : left;
  if (n) std::memcpy(buf, s->data + s->pos, n);
  s->pos += n;
  *size = n;
  return SZ_OK;
}

SRes MemorySeek(ISeekInStreamPtr p, Int64* pos, ESzSeek origin) {
  MemoryInStream* s = FromVt(p);
  Int64 base = 0;
  switch (origin) {
    case SZ_SEEK_SET: base = 0; break;
    case SZ_SEEK_CUR: base = static_cast<Int64>(s->pos); break;
    case SZ_SEEK_END: base = static_cast<Int64>(s->size); break;
    default: return SZ_ERROR_PARAM;
  }
  // A target before the start or past the end fails and leaves pos as it was; exactly the end is
  // allowed. Example: size 100, pos 40, SZ_SEEK_CUR with -50 gives -10 and is refused.
  const Int64 target = base + *pos;
  if (target < 0 || static_cast<UInt64>(target) > s->size) return SZ_ERROR_READ;
  s->pos = static_cast<size_t>(target);
  *pos = target;
  return SZ_OK;
}

}  // namespace

struct SevenZipArchive::State {
  MemoryInStream memory{};
#ifdef _WIN32
  CFileInStream file{};
  bool fileOpen = false;
#endif
  CLookToRead2 look{};
  CSzArEx db{};
  bool dbOpen = false;
  // The solid-block cache the decoder keeps between items.
  UInt32 blockIndex = 0xFFFFFFFF;
  // Managed by SzArEx_Extract, which may replace it between items; the destructor frees whatever
  // is left.
  Byte* outBuffer = nullptr;
  size_t outBufferSize = 0;

  // Each member is checked before release, so a State dropped after a partial open frees only what
  // it acquired.
  ~State() {
    if (outBuffer) ISzAlloc_Free(&kAllocMain, outBuffer);
    if (dbOpen) SzArEx_Free(&db, &kAllocMain);
    if (look.buf) ISzAlloc_Free(&kAllocMain, look.buf);
#ifdef _WIN32
    if (fileOpen) File_Close(&file.file);
#endif
  }

  // Builds the look-ahead reader over source and parses the archive's headers into db. Returns
  // false when the buffer cannot be allocated or the stream is not a readable 7z archive.
  bool OpenDatabase(ISeekInStreamPtr source) {
    EnsureCrcTable();
    LookToRead2_CreateVTable(&look, False);
    look.buf = static_cast<Byte*>(ISzAlloc_Alloc(&kAllocMain, kLookBufferBytes));
    if (!look.buf) return false;
    look.bufSize = kLookBufferBytes;
    look.realStream = source;
    LookToRead2_INIT(&look);
    SzArEx_Init(&db);
    dbOpen = true;  // SzArEx_Free is safe after a failed open too
    return SzArEx_Open(&db, &look.vt, &kAllocMain, &kAllocTemp) == SZ_OK;
  }
};

SevenZipArchive::SevenZipArchive() = default;
SevenZipArchive::~SevenZipArchive() = default;

#ifdef _WIN32
bool SevenZipArchive::OpenFile(const wchar_t* path) {
  state_ = std::make_unique<State>();
  // A null path or an open error drops the new State, so the object holds no archive even if one
  // was open before.
  if (!path || InFile_OpenW(&state_->file.file, path) != 0) {
    state_.reset();
    return false;
  }
  // Set before the database open, so a later failure still closes the file in ~State.
  state_->fileOpen = true;
  FileInStream_CreateVTable(&state_->file);
  state_->file.wres = 0;
  if (!state_->OpenDatabase(&state_->file.vt)) {
    state_.reset();
    return false;
  }
  return true;
}
#endif

bool SevenZipArchive::OpenMemory(const uint8_t* data, size_t size) {
  state_ = std::make_unique<State>();
  state_->memory.vt.Read = MemoryRead;
  state_->memory.vt.Seek = MemorySeek;
  state_->memory.data = data;
  // Null data counts as zero bytes, so the open then fails on reading nothing.
  state_->memory.size = data ? size : 0;
  state_->memory.pos = 0;
  if (!state_->OpenDatabase(&state_->memory.vt)) {
    state_.reset();
    return false;
  }
  return true;
}

uint32_t SevenZipArchive::ItemCount() const { return state_ ? state_->db.NumFiles : 0; }

bool SevenZipArchive::IsDirectory(uint32_t index) const {
  return state_ && index < state_->db.NumFiles && SzArEx_IsDir(&state_->db, index);
}

std::u16string SevenZipArchive::ItemName(uint32_t index) const {
  if (!state_ || index >= state_->db.NumFiles) return {};
  // The first call only sizes the name, and the count includes the terminator. Example: "a.txt"
  // gives 6; the string is filled, then cut to 5.
  const size_t len = SzArEx_GetFileNameUtf16(&state_->db, index, nullptr);
  if (len == 0) return {};
  std::u16string name(len, u'\0');
  SzArEx_GetFileNameUtf16(&state_->db, index, reinterpret_cast<UInt16*>(&name[0]));
  name.resize(len - 1);  // the count includes the terminator
  return name;
}

uint64_t SevenZipArchive::ItemSize(uint32_t index) const {
  // An out-of-range index and an empty item both read as 0.
  if (!state_ || index >= state_->db.NumFiles) return 0;
  return SzArEx_GetFileSize(&state_->db, index);
}

bool SevenZipArchive::Extract(uint32_t index, const uint8_t** data, size_t* size) {
  if (!state_ || index >= state_->db.NumFiles || !data || !size) return false;
  size_t offset = 0;
  size_t processed = 0;
  // blockIndex and outBuffer carry the decoded solid block between calls, so items of one block
  // are decoded once; offset locates this item inside that block.
  const SRes res = SzArEx_Extract(&state_->db, &state_->look.vt, index, &state_->blockIndex,
                                  &state_->outBuffer, &state_->outBufferSize, &offset, &processed,
                                  &kAllocMain, &kAllocTemp);
  if (res != SZ_OK) return false;
  *data = state_->outBuffer ? state_->outBuffer + offset : nullptr;
  *size = processed;
  return true;
}
