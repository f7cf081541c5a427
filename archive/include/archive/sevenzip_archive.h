// Our one window onto the LZMA SDK's 7z decoder: opens an archive database,
// lists its items and decodes them, keeping the last decoded solid block so
// that several files of one block are decoded once. Platform-free except for
// OpenFile (fuzzed natively through OpenMemory).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class SevenZipArchive {
 public:
  SevenZipArchive();
  ~SevenZipArchive();
  SevenZipArchive(const SevenZipArchive&) = delete;
  SevenZipArchive& operator=(const SevenZipArchive&) = delete;

#ifdef _WIN32
  // Opens the archive file and its database. False when either fails.
  bool OpenFile(const wchar_t* path);
#endif
  // Opens a database held in memory; data must outlive the archive.
  bool OpenMemory(const uint8_t* data, size_t size);

  uint32_t ItemCount() const;
  bool IsDirectory(uint32_t index) const;
  // The item's name as the archive stores it (UTF-16, "/" separators).
  std::u16string ItemName(uint32_t index) const;
  uint64_t ItemSize(uint32_t index) const;
  // Bytes the item's solid block unpacks to: what Extract decodes (and holds)
  // for it. 0 for an empty item.
  uint64_t BlockUnpackSize(uint32_t index) const;

  // Decodes one file item. On success *data and *size describe its bytes,
  // valid until the next Extract or the archive's end. False on any decoder
  // error (damaged data, CRC mismatch, unsupported method, no memory).
  bool Extract(uint32_t index, const uint8_t** data, size_t* size);

 private:
  struct State;
  std::unique_ptr<State> state_;
};
