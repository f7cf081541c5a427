// Native stress run of the background LZMA2 piece decoder (built with
// ThreadSanitizer by scripts/stress): random streams of stored chunks, one
// dictionary reset per piece, decoded on 1 to 8 threads with random read
// failures, into one output buffer (waits for random ranges, whole or a piece
// at a time) or through reused piece buffers (taken in order with random
// skips), and stops at random moments. A range or piece a wait reports
// decoded must hold the stream's bytes; a failed read must make the waits
// fail; a run without one must decode everything.
// Arguments: [seconds] [seed]; defaults STRESS_SECONDS or 30, and a seed from
// the clock, printed so a failing run can be repeated.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "archive/lzma2_piece_decoder.h"
#include "archive/lzma2_segments.h"

namespace {

constexpr size_t kMaxStoredChunk = 65536;  // what one stored chunk holds at most

struct Stream {
  std::vector<uint8_t> packed;
  std::vector<uint8_t> unpacked;
};

Stream MakeStream(std::mt19937& rnd) {
  Stream s;
  const int pieces = std::uniform_int_distribution<int>(2, 40)(rnd);
  for (int p = 0; p < pieces; ++p) {
    size_t left = std::uniform_int_distribution<size_t>(1, 48 * 1024)(rnd);
    bool first = true;
    while (left > 0) {
      const size_t n = std::min(left, std::uniform_int_distribution<size_t>(1, kMaxStoredChunk)(rnd));
      s.packed.push_back(first ? 0x01 : 0x02);  // a reset starts each piece
      s.packed.push_back(static_cast<uint8_t>((n - 1) >> 8));
      s.packed.push_back(static_cast<uint8_t>(n - 1));
      for (size_t i = 0; i < n; ++i) {
        const uint8_t b = static_cast<uint8_t>(rnd());
        s.packed.push_back(b);
        s.unpacked.push_back(b);
      }
      left -= n;
      first = false;
    }
  }
  s.packed.push_back(0x00);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 30;
  if (const char* env = std::getenv("STRESS_SECONDS")) seconds = std::atof(env);
  if (argc > 1) seconds = std::atof(argv[1]);
  uint32_t seed = static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  if (argc > 2) seed = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
  std::printf("piece decoder stress: seed %u, %.0f s\n", seed, seconds);
  std::fflush(stdout);
  std::mt19937 rnd(seed);
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  unsigned long long runs = 0, pieceBufferRuns = 0, failedReads = 0, stops = 0;
  int violations = 0;
  auto violation = [&](const char* what) {
    if (violations++ == 0) std::printf("piece decoder stress: violation in run %llu: %s\n", runs, what);
  };
  while (std::chrono::steady_clock::now() < end && violations == 0) {
    ++runs;
    const Stream s = MakeStream(rnd);
    std::vector<Lzma2Segment> pieces;
    if (!SplitLzma2Stream(s.packed.data(), s.packed.size(), s.unpacked.size(), &pieces)) {
      violation("the stream does not split");
      break;
    }
    // A read of the piece at failOffset fails (none when past the stream).
    const bool failRead = std::uniform_int_distribution<int>(0, 3)(rnd) == 0;
    const size_t failOffset = failRead ? pieces[rnd() % pieces.size()].packOffset : s.packed.size();
    std::vector<uint8_t> out(s.unpacked.size());
    const unsigned threads = std::uniform_int_distribution<unsigned>(1, 8)(rnd);
    // Into one output buffer, or through reused piece buffers.
    const bool pieceBuffers = rnd() % 2 == 0;
    {
      Lzma2PieceDecoder decoder(pieces, 0, pieceBuffers ? nullptr : out.data(),
                                [&](uint64_t offset, uint8_t* into, size_t size) {
                                  if (offset == failOffset || offset + size > s.packed.size()) return false;
                                  std::memcpy(into, s.packed.data() + offset, size);
                                  return true;
                                });
      if (!decoder.Start(threads)) {
        violation("no thread started");
        break;
      }
      // A piece a wait gives must lie under offset and hold the stream's bytes.
      auto checkedPiece = [&](uint64_t offset, uint64_t* pieceEnd) {
        const uint8_t* bytes = nullptr;
        uint64_t begin = 0;
        if (!decoder.WaitForPiece(offset, &bytes, &begin, pieceEnd)) return false;
        if (begin > offset || *pieceEnd <= offset || *pieceEnd > out.size()) {
          violation("a piece does not lie under the offset asked for");
        } else if (std::memcmp(bytes, s.unpacked.data() + begin, *pieceEnd - begin) != 0) {
          violation("a piece reported decoded differs from the stream");
        }
        return true;
      };
      if (pieceBuffers) {
        ++pieceBufferRuns;
        // Taken in order as a writer takes a block's items, skipping some
        // and stopping at a random moment.
        bool skipped = false;
        bool stopped = false;
        uint64_t at = 0;
        while (at < out.size()) {
          if (rnd() % 8 == 0) {
            at += 1 + rnd() % (out.size() - at);
            decoder.ReleaseBefore(at);
            skipped = true;
            continue;
          }
          if (rnd() % 40 == 0) {
            decoder.Stop();
            stopped = true;
            ++stops;
            break;
          }
          uint64_t pieceEnd = 0;
          if (!checkedPiece(at, &pieceEnd)) break;
          at = pieceEnd;
          decoder.ReleaseBefore(at);
        }
        if (failRead) ++failedReads;
        if (!stopped && !skipped && failRead == (at == out.size())) {
          violation(failRead ? "a failed read still hands out every piece" : "a piece is never handed out");
        }
        continue;
      }
      const int waits = std::uniform_int_distribution<int>(0, 5)(rnd);
      for (int w = 0; w < waits; ++w) {
        const size_t a = rnd() % out.size();
        const size_t b = a + 1 + rnd() % (out.size() - a);
        if (w % 2 == 0) {
          if (decoder.WaitForRange(a, b) && std::memcmp(out.data() + a, s.unpacked.data() + a, b - a) != 0) {
            violation("a range reported decoded differs from the stream");
          }
          continue;
        }
        // Walked a piece at a time, as a writer takes an item.
        for (uint64_t at = a, pieceEnd = 0; at < b && checkedPiece(at, &pieceEnd);) at = pieceEnd;
      }
      if (std::uniform_int_distribution<int>(0, 4)(rnd) == 0) {
        decoder.Stop();  // at a random moment; the destructor's stop follows
        ++stops;
        if (decoder.WaitForRange(0, out.size())) violation("a stopped decoder reports the output decoded");
        continue;
      }
      const bool whole = decoder.WaitForRange(0, out.size());
      if (failRead) {
        ++failedReads;
        if (whole) violation("a failed read still gives the whole output");
        if (decoder.Complete()) violation("a failed read still completes");
      } else if (!whole || !decoder.Complete() || out != s.unpacked) {
        violation("a run without failures does not decode everything");
      }
    }
  }
  std::printf(
      "piece decoder stress: %llu runs (%llu through piece buffers), %llu with a failed read, %llu stopped early, "
      "%d violations\n",
      runs, pieceBufferRuns, failedReads, stops, violations);
  return violations == 0 ? 0 : 1;
}
