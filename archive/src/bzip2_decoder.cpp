#include "archive/bzip2_decoder.h"

#include <cstring>
#include <memory>
#include <new>

#include "bzip2_state.h"

namespace {

constexpr size_t kInputBytes = size_t{256} << 10;   // read from the source at a time
constexpr size_t kOutputBytes = size_t{256} << 10;  // handed to the sink at most at a time

constexpr uint8_t kBlockMark[6] = {0x31, 0x41, 0x59, 0x26, 0x53, 0x59};
constexpr uint8_t kEndMark[6] = {0x17, 0x72, 0x45, 0x38, 0x50, 0x90};

// One stream's decoder, ended with its owner.
class StreamDecoder {
 public:
  StreamDecoder() = default;
  ~StreamDecoder() { End(); }
  StreamDecoder(const StreamDecoder&) = delete;
  StreamDecoder& operator=(const StreamDecoder&) = delete;

  // Starts a stream; the input left over from the last one stays.
  bool Begin() {
    End();
    stream_.bzalloc = nullptr;
    stream_.bzfree = nullptr;
    stream_.opaque = nullptr;
    open_ = BZ2_bzDecompressInit(&stream_, 0, 0) == BZ_OK;
    return open_;
  }
  void End() {
    if (open_) BZ2_bzDecompressEnd(&stream_);
    open_ = false;
  }
  bool open() const { return open_; }
  bz_stream& stream() { return stream_; }

 private:
  bz_stream stream_{};
  bool open_ = false;
};

}  // namespace

bool IsBzip2Start(const uint8_t* data, size_t size) {
  if (!data || size < kBzip2StartBytes) return false;
  if (data[0] != 'B' || data[1] != 'Z' || data[2] != 'h' || data[3] < '1' || data[3] > '9') return false;
  return std::memcmp(data + 4, kBlockMark, sizeof kBlockMark) == 0 ||
         std::memcmp(data + 4, kEndMark, sizeof kEndMark) == 0;
}

DecodeResult DecodeBzip2(const Bzip2Reader& read, const DecodeSink& sink) {
  std::unique_ptr<uint8_t[]> input(new (std::nothrow) uint8_t[kInputBytes]);
  std::unique_ptr<uint8_t[]> output(new (std::nothrow) uint8_t[kOutputBytes]);
  if (!input || !output) return DecodeResult::kDataError;
  StreamDecoder decoder;
  bz_stream& stream = decoder.stream();
  bool inputEnded = false;
  bool streamDecoded = false;  // at least one whole stream
  for (;;) {
    if (stream.avail_in == 0 && !inputEnded) {
      size_t got = kInputBytes;
      if (!read(input.get(), &got) || got > kInputBytes) return DecodeResult::kDataError;
      inputEnded = got == 0;
      stream.next_in = reinterpret_cast<char*>(input.get());
      stream.avail_in = static_cast<unsigned>(got);
    }
    if (!decoder.open()) {
      // Between streams: the input's end is the data's end; anything else
      // must be the next stream (libbz2 checks its signature).
      if (stream.avail_in == 0) return streamDecoded ? DecodeResult::kOk : DecodeResult::kDataError;
      if (!decoder.Begin()) return DecodeResult::kDataError;
    }
    const unsigned inBefore = stream.avail_in;
    stream.next_out = reinterpret_cast<char*>(output.get());
    stream.avail_out = static_cast<unsigned>(kOutputBytes);
    const int status = BZ2_bzDecompress(&stream);
    const size_t produced = kOutputBytes - stream.avail_out;
    if (status != BZ_OK && status != BZ_STREAM_END) {
      return status == BZ_DATA_ERROR && Bzip2FailedOnCrc(&stream) ? DecodeResult::kCrcError
                                                                  : DecodeResult::kDataError;
    }
    if (produced > 0 && !sink(output.get(), produced)) return DecodeResult::kStopped;
    if (status == BZ_STREAM_END) {
      decoder.End();
      streamDecoded = true;
      continue;
    }
    // A stream cut short: all input taken, and nothing more comes out.
    if (inputEnded && stream.avail_in == 0 && produced == 0) return DecodeResult::kDataError;
    // Neither input taken nor output made with both at hand: it would loop.
    if (produced == 0 && stream.avail_in == inBefore && inBefore > 0) return DecodeResult::kDataError;
  }
}
