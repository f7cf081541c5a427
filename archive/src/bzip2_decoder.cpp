#include "archive/bzip2_decoder.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "block_memory.h"
#include "bzip2_state.h"

namespace {

constexpr size_t kInputBytes = size_t{256} << 10;   // read from the source at a time
constexpr size_t kOutputBytes = size_t{256} << 10;  // handed to the sink at most at a time

constexpr uint8_t kBlockMark[6] = {0x31, 0x41, 0x59, 0x26, 0x53, 0x59};
constexpr uint8_t kEndMark[6] = {0x17, 0x72, 0x45, 0x38, 0x50, 0x90};

// libbz2's tables come from the reader's block memory, so that a shortfall
// there is told as the reader's (kNoMemory).
void* Bzip2Alloc(void*, int items, int size) {
  if (items <= 0 || size <= 0) return nullptr;
  return archive::AllocBlock(static_cast<size_t>(items) * static_cast<size_t>(size));
}
void Bzip2Free(void*, void* block) { archive::FreeBlock(block); }

}  // namespace

bool IsBzip2Start(const uint8_t* data, size_t size) {
  if (!data || size < kBzip2StartBytes) return false;
  if (data[0] != 'B' || data[1] != 'Z' || data[2] != 'h' || data[3] < '1' || data[3] > '9') return false;
  return std::memcmp(data + 4, kBlockMark, sizeof kBlockMark) == 0 ||
         std::memcmp(data + 4, kEndMark, sizeof kEndMark) == 0;
}

// One stream's decoder, ended with its owner.
struct Bzip2Decoder::Stream {
  Stream() = default;
  ~Stream() { End(); }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // Starts a stream; the input left over from the last one stays.
  int Begin() {
    End();
    state.bzalloc = Bzip2Alloc;
    state.bzfree = Bzip2Free;
    state.opaque = nullptr;
    const int status = BZ2_bzDecompressInit(&state, 0, 0);
    open = status == BZ_OK;
    return status;
  }
  void End() {
    if (open) BZ2_bzDecompressEnd(&state);
    open = false;
  }

  bz_stream state{};
  bool open = false;
};

Bzip2Decoder::Bzip2Decoder(Bzip2Reader read)
    : read_(std::move(read)), input_(new (std::nothrow) uint8_t[kInputBytes]), stream_(new (std::nothrow) Stream) {}

Bzip2Decoder::~Bzip2Decoder() = default;

DecodeResult Bzip2Decoder::Next(uint8_t* into, size_t room, size_t* got) {
  *got = 0;
  if (finished_) return DecodeResult::kDataError;
  const auto fail = [this](DecodeResult result) {
    finished_ = true;
    return result;
  };
  if (!input_ || !stream_) return fail(DecodeResult::kNoMemory);
  bz_stream& stream = stream_->state;
  const unsigned want = static_cast<unsigned>(std::min<size_t>(room, kOutputBytes));
  for (;;) {
    if (stream.avail_in == 0 && !inputEnded_) {
      size_t read = kInputBytes;
      if (!read_(input_.get(), &read) || read > kInputBytes) return fail(DecodeResult::kDataError);
      inputEnded_ = read == 0;
      stream.next_in = reinterpret_cast<char*>(input_.get());
      stream.avail_in = static_cast<unsigned>(read);
    }
    if (!stream_->open) {
      // Between streams: the input's end is the data's end; anything else
      // must be the next stream (libbz2 checks its signature).
      if (stream.avail_in == 0) {
        finished_ = true;
        return streamDecoded_ ? DecodeResult::kOk : DecodeResult::kDataError;
      }
      const int begun = stream_->Begin();
      if (begun != BZ_OK) return fail(begun == BZ_MEM_ERROR ? DecodeResult::kNoMemory : DecodeResult::kDataError);
    }
    const unsigned inBefore = stream.avail_in;
    stream.next_out = reinterpret_cast<char*>(into);
    stream.avail_out = want;
    const int status = BZ2_bzDecompress(&stream);
    *got = want - stream.avail_out;
    if (status == BZ_MEM_ERROR) return fail(DecodeResult::kNoMemory);
    if (status != BZ_OK && status != BZ_STREAM_END) {
      return fail(status == BZ_DATA_ERROR && Bzip2FailedOnCrc(&stream) ? DecodeResult::kCrcError
                                                                       : DecodeResult::kDataError);
    }
    if (status == BZ_STREAM_END) {
      stream_->End();
      streamDecoded_ = true;
    } else if (*got == 0) {
      // A stream cut short: all input taken, and nothing more comes out.
      if (inputEnded_ && stream.avail_in == 0) return fail(DecodeResult::kDataError);
      // Neither input taken nor output made with both at hand: it would loop.
      if (stream.avail_in == inBefore && inBefore > 0) return fail(DecodeResult::kDataError);
    }
    if (*got > 0) return DecodeResult::kOk;
  }
}

DecodeResult DecodeBzip2(const Bzip2Reader& read, const DecodeSink& sink) {
  std::unique_ptr<uint8_t[]> output(new (std::nothrow) uint8_t[kOutputBytes]);
  if (!output) return DecodeResult::kNoMemory;
  Bzip2Decoder decoder(read);
  for (;;) {
    size_t got = 0;
    const DecodeResult result = decoder.Next(output.get(), kOutputBytes, &got);
    if (result != DecodeResult::kOk || got == 0) return result;
    if (!sink(output.get(), got)) return DecodeResult::kStopped;
  }
}
