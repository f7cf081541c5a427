#include "archive/lzma2_piece_decoder.h"

#include <algorithm>
#include <new>
#include <system_error>
#include <utility>

#include "block_memory.h"

extern "C" {
#include "7zAlloc.h"
#include "Lzma2Dec.h"
}

namespace {

const ISzAlloc kAllocTemp = {SzAllocTemp, SzFreeTemp};

// Starts a thread running task; false when it cannot be started (address
// space or handles run out), which must not end the program.
template <typename Task>
bool StartThread(std::thread* thread, Task task) {
  try {
    *thread = std::thread(std::move(task));
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace

void Lzma2PieceDecoder::BlockDeleter::operator()(uint8_t* bytes) const { archive::FreeBlock(bytes); }

Lzma2PieceDecoder::Lzma2PieceDecoder(std::vector<Lzma2Segment> pieces, uint8_t prop, uint8_t* out, ReadPacked read)
    : pieces_(std::move(pieces)),
      prop_(prop),
      out_(out),
      read_(std::move(read)),
      pieceBufferOf_(pieces_.size(), kNoBuffer),
      released_(pieces_.size(), false),
      decoded_(pieces_.size(), false) {}

Lzma2PieceDecoder::~Lzma2PieceDecoder() { Stop(); }

bool Lzma2PieceDecoder::Start(unsigned threads) {
  if (pieces_.empty() || threads == 0) return false;
  buffers_.resize(std::min<size_t>(pieces_.size(), threads + kReadAheadPieces));
  for (const Lzma2Segment& piece : pieces_) {
    largestPack_ = std::max(largestPack_, piece.packSize);
    largestUnpack_ = std::max(largestUnpack_, piece.unpackSize);
  }
  if (!out_) {
    pieceBuffers_.resize(PieceBuffersFor(pieces_.size(), threads));
    for (size_t i = 0; i < pieceBuffers_.size(); ++i) freePieceBuffers_.push_back(i);
  }
  ready_.reserve(pieces_.size());
  workers_.reserve(threads);
  for (unsigned t = 0; t < threads; ++t) {
    std::thread worker;
    if (!StartThread(&worker, [this] { DecodePieces(); })) break;
    workers_.push_back(std::move(worker));
  }
  if (workers_.empty() || !StartThread(&reader_, [this] { ReadPieces(); })) {
    Stop();
    return false;
  }
  return true;
}

void Lzma2PieceDecoder::ReadPieces() {
  for (size_t piece = 0; piece < pieces_.size(); ++piece) {
    size_t buffer = 0;
    {
      // A free buffer, else one nobody prepared yet (read into as it is).
      std::unique_lock<std::mutex> held(lock_);
      changed_.wait(held, [&] {
        return stop_ || failed_ || !freeBuffers_.empty() || unclaimedBuffers_ < buffers_.size();
      });
      if (stop_ || failed_) break;
      if (!freeBuffers_.empty()) {
        buffer = freeBuffers_.back();
        freeBuffers_.pop_back();
      } else {
        buffer = unclaimedBuffers_++;
      }
    }
    const Lzma2Segment& seg = pieces_[piece];
    Buffer& into = buffers_[buffer];
    if (into.size < seg.packSize) {
      into.bytes.reset(static_cast<uint8_t*>(archive::AllocBlock(seg.packSize)));
      into.size = into.bytes ? seg.packSize : 0;
    }
    const bool good = into.bytes && read_(seg.packOffset, into.bytes.get(), seg.packSize);
    std::lock_guard<std::mutex> held(lock_);
    if (good) {
      ready_.emplace_back(piece, buffer);
    } else {
      failed_ = true;
    }
    changed_.notify_all();
    if (!good) break;
  }
  std::lock_guard<std::mutex> held(lock_);
  allRead_ = true;
  changed_.notify_all();
}

namespace {

// Decodes whole pieces one after another through one dictionary of the
// stream's size, reused for every piece: decoding straight into the large
// output buffer is markedly slower per core (its fresh pages and far writes),
// while the dictionary stays in the cache and the output is written once, in
// order. A dictionary over kMaxThreadDictionary is not held per thread: such
// pieces decode straight into the output.
class PieceDecoderState {
 public:
  static constexpr uint32_t kMaxThreadDictionary = uint32_t{64} << 20;

  explicit PieceDecoderState(uint8_t prop) : prop_(prop) {
    Lzma2Dec_Construct(&decoder_);
    const uint32_t dictionary = prop > 40 ? 0 : prop == 40 ? 0xFFFFFFFFu : ((2u | (prop & 1u)) << (prop / 2 + 11));
    allocated_ = dictionary != 0 && dictionary <= kMaxThreadDictionary &&
                 Lzma2Dec_Allocate(&decoder_, prop, &archive::kBlockAlloc) == SZ_OK;
  }
  ~PieceDecoderState() {
    if (allocated_) Lzma2Dec_Free(&decoder_, &archive::kBlockAlloc);
  }
  PieceDecoderState(const PieceDecoderState&) = delete;
  PieceDecoderState& operator=(const PieceDecoderState&) = delete;

  // True when the piece's packed bytes decode to exactly its output.
  bool Decode(const Lzma2Segment& seg, const uint8_t* packed, uint8_t* out) {
    SizeT outLen = seg.unpackSize;
    SizeT inLen = seg.packSize;
    ELzmaStatus status;
    SRes res;
    if (allocated_) {
      Lzma2Dec_Init(&decoder_);
      res = Lzma2Dec_DecodeToBuf(&decoder_, out, &outLen, packed, &inLen, LZMA_FINISH_ANY, &status);
    } else {
      res = Lzma2Decode(out, &outLen, packed, &inLen, prop_, LZMA_FINISH_ANY, &status, &kAllocTemp);
    }
    return res == SZ_OK && outLen == seg.unpackSize && inLen == seg.packSize;
  }

 private:
  const uint8_t prop_;
  CLzma2Dec decoder_;
  bool allocated_ = false;
};

}  // namespace

void Lzma2PieceDecoder::PrepareOneBuffer() {
  // The smallest page size the decoder runs on: one write per page touches it.
  constexpr size_t kPageBytes = 4096;
  size_t buffer = 0;
  {
    std::lock_guard<std::mutex> held(lock_);
    if (unclaimedBuffers_ == buffers_.size()) return;
    buffer = unclaimedBuffers_++;
  }
  Buffer& prepared = buffers_[buffer];
  prepared.bytes.reset(static_cast<uint8_t*>(archive::AllocBlock(largestPack_)));
  if (prepared.bytes) {
    prepared.size = largestPack_;
    volatile uint8_t* bytes = prepared.bytes.get();
    for (size_t at = 0; at < largestPack_; at += kPageBytes) bytes[at] = 0;
  }
  // Without memory it is still handed over: the reader then allocates per piece.
  std::lock_guard<std::mutex> held(lock_);
  freeBuffers_.push_back(buffer);
  changed_.notify_all();
}

void Lzma2PieceDecoder::DecodePieces() {
  PrepareOneBuffer();
  PieceDecoderState state(prop_);
  for (;;) {
    size_t piece = 0;
    size_t buffer = 0;
    size_t pieceBuffer = kNoBuffer;
    {
      std::unique_lock<std::mutex> held(lock_);
      changed_.wait(held, [&] {
        return stop_ || failed_ || (allRead_ && readyTaken_ == ready_.size()) || CanTakeNext();
      });
      if (stop_ || failed_ || readyTaken_ == ready_.size()) return;
      std::tie(piece, buffer) = ready_[readyTaken_++];
      if (!out_) {
        if (released_[piece]) {  // nobody wants its bytes any more
          freeBuffers_.push_back(buffer);
          changed_.notify_all();
          continue;
        }
        pieceBuffer = freePieceBuffers_.back();
        freePieceBuffers_.pop_back();
        pieceBufferOf_[piece] = pieceBuffer;
      }
    }
    const Lzma2Segment& seg = pieces_[piece];
    uint8_t* into = out_ ? out_ + seg.unpackOffset : nullptr;
    if (pieceBuffer != kNoBuffer) {
      Buffer& output = pieceBuffers_[pieceBuffer];
      if (output.size < seg.unpackSize) {
        output.bytes.reset(static_cast<uint8_t*>(archive::AllocBlock(largestUnpack_)));
        output.size = output.bytes ? largestUnpack_ : 0;
      }
      into = output.bytes.get();
    }
    const bool good = into && state.Decode(seg, buffers_[buffer].bytes.get(), into);
    std::lock_guard<std::mutex> held(lock_);
    freeBuffers_.push_back(buffer);
    if (good) {
      decoded_[piece] = true;
      if (released_[piece]) ReturnPieceBuffer(piece);
    } else {
      failed_ = true;
    }
    changed_.notify_all();
  }
}

bool Lzma2PieceDecoder::WaitForRange(uint64_t begin, uint64_t end) {
  if (begin >= end) return true;
  // The pieces are in stream order: the first one ending after begin up to
  // the last one starting before end.
  const size_t first = FirstPieceEndingAfter(begin);
  size_t last = first;
  while (last < pieces_.size() && pieces_[last].unpackOffset < end) ++last;
  if (first == last) return false;  // past the output
  std::unique_lock<std::mutex> held(lock_);
  changed_.wait(held, [&] { return stop_ || failed_ || AllDecoded(first, last); });
  return !stop_ && !failed_;
}

bool Lzma2PieceDecoder::WaitForPiece(uint64_t offset, const uint8_t** bytes, uint64_t* begin, uint64_t* end) {
  const size_t piece = FirstPieceEndingAfter(offset);
  if (piece == pieces_.size()) return false;
  std::unique_lock<std::mutex> held(lock_);
  changed_.wait(held, [&] { return stop_ || failed_ || released_[piece] || decoded_[piece]; });
  if (stop_ || failed_ || released_[piece]) return false;
  const Lzma2Segment& seg = pieces_[piece];
  *bytes = out_ ? out_ + seg.unpackOffset : pieceBuffers_[pieceBufferOf_[piece]].bytes.get();
  *begin = seg.unpackOffset;
  *end = seg.unpackOffset + seg.unpackSize;
  return true;
}

void Lzma2PieceDecoder::ReleaseBefore(uint64_t offset) {
  std::lock_guard<std::mutex> held(lock_);
  for (; firstUnreleased_ < pieces_.size(); ++firstUnreleased_) {
    const Lzma2Segment& seg = pieces_[firstUnreleased_];
    if (seg.unpackOffset + seg.unpackSize > offset) break;
    released_[firstUnreleased_] = true;
    // One being decoded gives its buffer back when done.
    if (decoded_[firstUnreleased_]) ReturnPieceBuffer(firstUnreleased_);
  }
  changed_.notify_all();
}

size_t Lzma2PieceDecoder::PieceBuffersFor(size_t pieces, unsigned threads) {
  // One per worker, one the consumer reads from and one to spare, so that a
  // worker rarely waits for the consumer.
  return std::min<size_t>(pieces, size_t{threads} + 2);
}

uint64_t Lzma2PieceDecoder::PieceBufferBytes(const std::vector<Lzma2Segment>& pieces, unsigned threads) {
  size_t largest = 0;
  for (const Lzma2Segment& piece : pieces) largest = std::max(largest, piece.unpackSize);
  return uint64_t{PieceBuffersFor(pieces.size(), threads)} * largest;
}

bool Lzma2PieceDecoder::CanTakeNext() const {
  if (readyTaken_ == ready_.size()) return false;
  return out_ || !freePieceBuffers_.empty() || released_[ready_[readyTaken_].first];
}

void Lzma2PieceDecoder::ReturnPieceBuffer(size_t piece) {
  if (pieceBufferOf_[piece] == kNoBuffer) return;
  freePieceBuffers_.push_back(pieceBufferOf_[piece]);
  pieceBufferOf_[piece] = kNoBuffer;
}

size_t Lzma2PieceDecoder::FirstPieceEndingAfter(uint64_t offset) const {
  size_t piece = 0;
  while (piece < pieces_.size() && pieces_[piece].unpackOffset + pieces_[piece].unpackSize <= offset) ++piece;
  return piece;
}

bool Lzma2PieceDecoder::Complete() {
  std::lock_guard<std::mutex> held(lock_);
  return AllDecoded(0, pieces_.size());
}

bool Lzma2PieceDecoder::AllDecoded(size_t first, size_t last) const {
  return std::all_of(decoded_.begin() + static_cast<std::ptrdiff_t>(first),
                     decoded_.begin() + static_cast<std::ptrdiff_t>(last), [](bool d) { return d; });
}

void Lzma2PieceDecoder::Stop() {
  {
    std::lock_guard<std::mutex> held(lock_);
    stop_ = true;
    changed_.notify_all();
  }
  if (reader_.joinable()) reader_.join();
  for (std::thread& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
  workers_.clear();
}
