// BZip2 decoding on libbz2, for the BZip2 coder of 7z archives and for plain
// .bz2 streams: one stream, or several written back to back (as parallel
// compressors write them). Platform-free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "archive/sevenzip_archive.h"

// Reads at most *size bytes into buffer; *size gets the count read (0 at the
// end of the input). False on a read error.
using Bzip2Reader = std::function<bool(uint8_t* buffer, size_t* size)>;

// The bytes IsBzip2Start looks at.
constexpr size_t kBzip2StartBytes = 10;

// True when data starts a bzip2 stream: "BZh", a block size digit 1-9, then
// the mark of a block or of the stream's end.
bool IsBzip2Start(const uint8_t* data, size_t size);

// Decodes all the input read gives, handing the bytes to sink as they come.
//   kOk         the input was one or more whole streams and nothing else
//   kCrcError   a block or a stream failed its CRC
//   kDataError  damaged or cut input, other bytes after the last stream, no
//               input at all, or a read error
//   kNoMemory   the decoder's buffers or tables are not there
//   kStopped    sink returned false
// On any result but kOk, sink may have seen bytes that are not the data's.
DecodeResult DecodeBzip2(const Bzip2Reader& read, const DecodeSink& sink);

// The same decoding pulled a run at a time: each Next gives the following
// decoded bytes. Used on one thread.
class Bzip2Decoder {
 public:
  explicit Bzip2Decoder(Bzip2Reader read);
  ~Bzip2Decoder();
  Bzip2Decoder(const Bzip2Decoder&) = delete;
  Bzip2Decoder& operator=(const Bzip2Decoder&) = delete;

  // Decodes up to room bytes into into; *got is 0 only at the data's end
  // (with kOk). Results as DecodeBzip2's, and kNoMemory when the decoder's
  // buffers or libbz2's tables are not there. After any result but kOk the
  // decoder gives nothing more.
  DecodeResult Next(uint8_t* into, size_t room, size_t* got);

 private:
  struct Stream;
  Bzip2Reader read_;
  std::unique_ptr<uint8_t[]> input_;
  std::unique_ptr<Stream> stream_;
  bool inputEnded_ = false;
  bool streamDecoded_ = false;  // at least one whole stream
  bool finished_ = false;       // the end was given, or a failure
};
