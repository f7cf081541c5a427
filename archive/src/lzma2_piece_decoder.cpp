#include "archive/lzma2_piece_decoder.h"

#include <algorithm>
#include <new>
#include <system_error>
#include <utility>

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

Lzma2PieceDecoder::Lzma2PieceDecoder(std::vector<Lzma2Segment> pieces, uint8_t prop, uint8_t* out, ReadPacked read)
    : pieces_(std::move(pieces)), prop_(prop), out_(out), read_(std::move(read)), decoded_(pieces_.size(), false) {}

Lzma2PieceDecoder::~Lzma2PieceDecoder() { Stop(); }

bool Lzma2PieceDecoder::Start(unsigned threads) {
  if (pieces_.empty() || threads == 0) return false;
  buffers_.resize(std::min<size_t>(pieces_.size(), threads + kReadAheadPieces));
  for (size_t i = 0; i < buffers_.size(); ++i) freeBuffers_.push_back(i);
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
      std::unique_lock<std::mutex> held(lock_);
      changed_.wait(held, [&] { return stop_ || failed_ || !freeBuffers_.empty(); });
      if (stop_ || failed_) break;
      buffer = freeBuffers_.back();
      freeBuffers_.pop_back();
    }
    const Lzma2Segment& seg = pieces_[piece];
    Buffer& into = buffers_[buffer];
    if (into.size < seg.packSize) {
      into.bytes.reset(new (std::nothrow) uint8_t[seg.packSize]);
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

void Lzma2PieceDecoder::DecodePieces() {
  for (;;) {
    size_t piece = 0;
    size_t buffer = 0;
    {
      std::unique_lock<std::mutex> held(lock_);
      changed_.wait(held, [&] { return stop_ || failed_ || allRead_ || readyTaken_ < ready_.size(); });
      if (stop_ || failed_ || readyTaken_ == ready_.size()) return;
      std::tie(piece, buffer) = ready_[readyTaken_++];
    }
    const Lzma2Segment& seg = pieces_[piece];
    SizeT outLen = seg.unpackSize;
    SizeT inLen = seg.packSize;
    ELzmaStatus status;
    const SRes res = Lzma2Decode(out_ + seg.unpackOffset, &outLen, buffers_[buffer].bytes.get(), &inLen, prop_,
                                 LZMA_FINISH_ANY, &status, &kAllocTemp);
    const bool good = res == SZ_OK && outLen == seg.unpackSize && inLen == seg.packSize;
    std::lock_guard<std::mutex> held(lock_);
    freeBuffers_.push_back(buffer);
    if (good) {
      decoded_[piece] = true;
      ++decodedCount_;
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
  size_t first = 0;
  while (first < pieces_.size() && pieces_[first].unpackOffset + pieces_[first].unpackSize <= begin) ++first;
  size_t last = first;
  while (last < pieces_.size() && pieces_[last].unpackOffset < end) ++last;
  if (first == last) return false;  // past the output
  std::unique_lock<std::mutex> held(lock_);
  changed_.wait(held, [&] {
    return stop_ || failed_ || std::all_of(decoded_.begin() + static_cast<std::ptrdiff_t>(first),
                                           decoded_.begin() + static_cast<std::ptrdiff_t>(last),
                                           [](bool d) { return d; });
  });
  return !stop_ && !failed_;
}

bool Lzma2PieceDecoder::Complete() {
  std::lock_guard<std::mutex> held(lock_);
  return decodedCount_ == pieces_.size();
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
