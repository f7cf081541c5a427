// Our one window onto the LZMA SDK's 7z decoder: opens an archive database,
// lists its items and decodes them, keeping the last decoded solid block so
// that several files of one block are decoded once. Platform-free except for
// OpenFile (fuzzed natively through OpenMemory).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// A seekable byte source the archive reads through (a caller's stream). Used
// on the archive's thread only.
class IArchiveSource {
 public:
  // Reads at most *size bytes into buffer; *size gets the count read (0 at
  // the end; fewer than asked is fine). False on a read error.
  virtual bool Read(void* buffer, size_t* size) = 0;
  // origin 0 start, 1 current, 2 end; *position holds the offset and gets the
  // new position. False when the source cannot seek there.
  virtual bool Seek(int64_t* position, int origin) = 0;

 protected:
  ~IArchiveSource() = default;
};

// How far behind the start an archive is looked for (an executable stub).
constexpr uint64_t kMaxStubBytes = uint64_t{4} << 20;

enum class ArchiveOpenResult {
  kOpened,
  kNotArchive,  // no signature with a sound start header
  kFailed,      // a signature, but the database is damaged or unsupported
  kUnsupported,  // a sound database the reader cannot read: its header is encrypted
};

// What decoding one item gave.
enum class DecodeResult {
  kOk,
  kUnsupportedMethod,  // a coder the reader lacks (AES among them)
  kDataError,          // damaged data, a read error
  kCrcError,           // decoded, but the bytes fail their CRC
  kStopped,            // DecodeToSink's sink refused more bytes
  kNoMemory,           // the reader's own memory fell short: not the data's
                       // fault, the same bytes may decode another time
};

// Receives an item's bytes in order, a run at a time; false stops decoding.
using DecodeSink = std::function<bool(const uint8_t* data, size_t size)>;

class SevenZipArchive {
 public:
  SevenZipArchive();
  ~SevenZipArchive();
  SevenZipArchive(const SevenZipArchive&) = delete;
  SevenZipArchive& operator=(const SevenZipArchive&) = delete;

#ifdef _WIN32
  // Opens the archive file and its database. False when either fails;
  // *result (may be null) then tells kUnsupported (an encrypted header) from
  // kFailed (anything else), and is kOpened on success.
  bool OpenFile(const wchar_t* path, ArchiveOpenResult* result = nullptr);
#endif
  // Opens the archive whose signature lies within stubLimit bytes of the
  // source's position: the first signature whose start header passes its CRC
  // (a self-extracting stub may come first). source must outlive the archive.
  ArchiveOpenResult OpenSource(IArchiveSource* source, uint64_t stubLimit);
  // Opens a database held in memory; data must outlive the archive.
  bool OpenMemory(const uint8_t* data, size_t size);

  uint32_t ItemCount() const;
  bool IsDirectory(uint32_t index) const;
  // The item's name as the archive stores it (UTF-16, "/" separators).
  std::u16string ItemName(uint32_t index) const;
  uint64_t ItemSize(uint32_t index) const;
  // The stored attributes / modification time (a FILETIME as 64 bits); false
  // when the archive stores none for the item.
  bool ItemAttributes(uint32_t index, uint32_t* attributes) const;
  bool ItemModificationTime(uint32_t index, uint64_t* fileTime) const;
  // True when the item's solid block is encrypted (an AES coder).
  bool IsEncrypted(uint32_t index) const;
  // Bytes the item's solid block unpacks to: what Extract decodes (and holds)
  // for it. 0 for an empty item.
  uint64_t BlockUnpackSize(uint32_t index) const;

  // Decodes one file item. On success *data and *size describe its bytes,
  // valid until the next Extract or the archive's end. False on any decoder
  // error (damaged data, CRC mismatch, unsupported method, no memory).
  bool Extract(uint32_t index, const uint8_t** data, size_t* size);
  // Extract, telling the failures apart.
  DecodeResult Decode(uint32_t index, const uint8_t** data, size_t* size);
  // Decode, handing the item's bytes to sink as soon as the part of its block
  // under them is decoded, while the rest of the block still decodes: a
  // writer overlaps the decoding instead of waiting for the whole item. The
  // item's CRC is checked once all its bytes are handed over, so on kCrcError
  // or kDataError sink may have seen bytes that are not the item's. Only the
  // sink's false gives kStopped.
  //
  // A block too large to hold whole (or one the parallel decoder and the
  // SDK do not take) is decoded as a stream through bounded windows: its
  // items are best asked for in order, as one asked for behind the stream's
  // position decodes the block again from its start. kNoMemory when even
  // the stream's windows are not there.
  DecodeResult DecodeToSink(uint32_t index, const DecodeSink& sink);

  // After DecodeToSink gave kOk for the item: true while the item's block,
  // decoded as a stream, has a CRC of its own that the rest of the block
  // must still pass. The item is sound only once FinishBlock gives kOk.
  bool AwaitsBlockCheck(uint32_t index) const;
  // Decodes the rest of the block being streamed and gives its verdict
  // (kOk when no block is being streamed).
  DecodeResult FinishBlock();
  // The solid block the item lies in; kNoBlock for an empty item.
  static constexpr uint32_t kNoBlock = 0xFFFFFFFF;
  uint32_t ItemBlock(uint32_t index) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The memory DecodeToSink holds for a block at most, besides its coder's
// window (an LZMA dictionary or a PPMd model, each at most the block's
// size) and about 2 MiB of fixed buffers: a block held whole (at most
// kWholeBlockBytes), or the parallel LZMA2 decoder's piece buffers.
constexpr uint64_t kWholeBlockBytes = uint64_t{64} << 20;
constexpr uint64_t kMaxBlockMemoryBytes = uint64_t{256} << 20;

// For tests: DecodeToSink decodes blocks larger than maxBytes as a stream
// (kWholeBlockBytes unless set; 0 streams every block).
void SetWholeBlockLimitForTest(uint64_t maxBytes);
