// Decodes the pieces of an LZMA2 stream (lzma2_segments.h) into one output
// buffer in the background: a reader thread reads each piece's packed bytes,
// in stream order, into one of a few reused buffers, and worker threads decode
// them. A caller takes the output a byte range at a time as soon as the pieces
// under it are decoded, while later pieces still decode: the first files of a
// block can be written out before the block's end is decoded. Without an
// output buffer, each piece decodes into one of a few reused piece buffers
// instead, which a caller takes in stream order and releases as it goes: the
// memory then stays at a few pieces however large the block. Platform-free.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "archive/lzma2_segments.h"

class Lzma2PieceDecoder {
 public:
  // Reads size packed bytes at offset (from the stream's first byte) into
  // into; false on a read error. Called on the reader thread only, so the
  // source must not be used elsewhere until Stop returns.
  using ReadPacked = std::function<bool(uint64_t offset, uint8_t* into, size_t size)>;

  // out must hold the pieces' whole output and outlive the decoder; null for
  // piece buffers (WaitForPiece and ReleaseBefore, not the range waits).
  Lzma2PieceDecoder(std::vector<Lzma2Segment> pieces, uint8_t prop, uint8_t* out, ReadPacked read);
  ~Lzma2PieceDecoder();  // Stop
  Lzma2PieceDecoder(const Lzma2PieceDecoder&) = delete;
  Lzma2PieceDecoder& operator=(const Lzma2PieceDecoder&) = delete;

  // Starts the reader and up to threads workers. False when no thread starts
  // (nothing runs then). Call once.
  bool Start(unsigned threads);
  // Waits until the pieces under output bytes [begin, end) are decoded: true,
  // or false once a read or any piece has failed or the decoder is stopped.
  bool WaitForRange(uint64_t begin, uint64_t end);
  // Waits until the piece under output byte offset is decoded and gives its
  // bytes, which are output bytes [*begin, *end): valid until ReleaseBefore
  // passes *end (or the decoder's end). False as WaitForRange, and for a
  // piece already released. Called by one consumer thread.
  bool WaitForPiece(uint64_t offset, const uint8_t** bytes, uint64_t* begin, uint64_t* end);
  // The consumer is done with every piece that ends at or before offset:
  // their buffers go back to be reused; one not yet decoded is skipped.
  void ReleaseBefore(uint64_t offset);
  // The bytes of piece buffers the decoder holds at most for pieces on
  // threads workers.
  static uint64_t PieceBufferBytes(const std::vector<Lzma2Segment>& pieces, unsigned threads);
  // True when every piece has been decoded.
  bool Complete();
  // Stops reading and decoding (pieces being decoded finish first) and joins
  // the threads; out is no longer written after it returns.
  void Stop();

 private:
  // The most pieces read ahead of the workers: one buffer per worker and
  // this many more.
  static constexpr size_t kReadAheadPieces = 2;

  void ReadPieces();
  void DecodePieces();
  // Run by each worker as it starts: allocates one packed-input buffer not
  // yet claimed and touches its pages, so that first touches happen on the
  // workers side by side instead of inside the reader's reads, one piece
  // after another.
  void PrepareOneBuffer();
  // How many piece buffers the decoder holds at most with threads workers.
  static size_t PieceBuffersFor(size_t pieces, unsigned threads);
  // Whether a worker can take the next piece read: with piece buffers, one
  // must be free (or the piece was released unread). Lock: lock_ held.
  bool CanTakeNext() const;
  // Puts a released, decoded piece's buffer back. Lock: lock_ held.
  void ReturnPieceBuffer(size_t piece);
  // The first piece that ends after output byte offset (pieces_.size() when
  // none does).
  size_t FirstPieceEndingAfter(uint64_t offset) const;
  // Whether pieces [first, last) are all decoded. Lock: lock_ held.
  bool AllDecoded(size_t first, size_t last) const;

  const std::vector<Lzma2Segment> pieces_;
  const uint8_t prop_;
  uint8_t* const out_;
  const ReadPacked read_;

  // Packed-input buffers come from the reader's block memory (kept between
  // archives while a KeepFreedBlocks lives).
  struct BlockDeleter {
    void operator()(uint8_t* bytes) const;
  };
  struct Buffer {
    std::unique_ptr<uint8_t[], BlockDeleter> bytes;
    size_t size = 0;
  };
  std::vector<Buffer> buffers_;  // each used by one thread at a time, handed over under lock_

  std::mutex lock_;
  std::condition_variable changed_;
  size_t largestPack_ = 0;  // the largest piece's packed bytes: what a prepared buffer holds
  size_t largestUnpack_ = 0;  // the largest piece's output: what a piece buffer holds
  // Piece buffers (out_ null), allocated by the first worker that uses each.
  // Guarded by lock_ as the free list and the piece states are: free piece
  // buffers, each piece's buffer (kNoBuffer when none), pieces released, and
  // the first piece not yet released.
  static constexpr size_t kNoBuffer = static_cast<size_t>(-1);
  std::vector<Buffer> pieceBuffers_;
  std::vector<size_t> freePieceBuffers_;
  std::vector<size_t> pieceBufferOf_;
  std::vector<bool> released_;
  size_t firstUnreleased_ = 0;
  // Guarded by lock_: free buffers, pieces read and not yet taken (piece,
  // buffer) in stream order, each piece's state, whether reading ended, and
  // whether a read or piece failed or Stop was called.
  std::vector<size_t> freeBuffers_;
  size_t unclaimedBuffers_ = 0;  // buffers_[unclaimedBuffers_..] are neither prepared nor read into
  std::vector<std::pair<size_t, size_t>> ready_;
  size_t readyTaken_ = 0;
  std::vector<bool> decoded_;
  bool allRead_ = false;
  bool failed_ = false;
  bool stop_ = false;

  std::thread reader_;
  std::vector<std::thread> workers_;
};
