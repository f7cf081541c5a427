#include "archive/sevenzip_archive.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "archive/bzip2_decoder.h"
#include "archive/lzma2_piece_decoder.h"
#include "archive/lzma2_segments.h"
#include "block_memory.h"
#include "block_stream.h"
#include "encrypted_header.h"

extern "C" {
#include "7z.h"
#include "7zAlloc.h"
#include "7zCrc.h"
#include "CpuArch.h"
#include "Lzma2Dec.h"
#ifdef _WIN32
#include "7zFile.h"
#endif
}

namespace {

using archive::kBlockAlloc;

constexpr size_t kLookBufferBytes = size_t{1} << 18;  // the look-ahead input buffer
constexpr uint64_t kMethodLzma2 = 0x21;
constexpr uint64_t kMethodPpmd = 0x030401;
constexpr uint64_t kMethodBzip2 = 0x040202;
// A PPMd block's model is allocated whole, at the size its coder's
// properties name (up to 4 GiB): larger models are refused. 7-Zip's own
// presets stay far below (192 MiB at the strongest).
constexpr uint32_t kMaxPpmdModelBytes = uint32_t{1} << 30;
// Blocks up to this size are decoded whole in memory (by the SDK, or the
// reader's BZip2 decoder) for DecodeToSink when the parallel decoder does
// not take them; larger ones are decoded as a stream through bounded windows
// (block_stream.h). Tests lower it to stream every block.
uint64_t g_wholeBlockMaxBytes = kWholeBlockBytes;
// Solid blocks smaller than this are decoded by the SDK on the caller's thread.
constexpr uint64_t kParallelMinUnpackBytes = uint64_t{4} << 20;
// Larger packed blocks take the SDK's streaming path.
constexpr uint64_t kParallelMaxPackBytes = uint64_t{512} << 20;
// The chunk headers are found by reading the packed block through a buffer of
// this size, moved forward over the chunks' data.
constexpr size_t kHeaderWalkBytes = size_t{1} << 20;
constexpr unsigned kMaxDecodeThreads = 8;
// Pieces smaller than this run on into the next one, and a block gives at
// most about kMaxDecodePieces pieces: the piece list stays small however many
// dictionary resets a (hostile) stream holds.
constexpr uint64_t kMinPieceUnpackBytes = uint64_t{256} << 10;
constexpr uint64_t kMaxDecodePieces = 4096;
// An encoded header is only its block's description (tens of bytes); one
// longer than this is not read to tell whether it is encrypted.
constexpr uint64_t kMaxEncodedHeaderBytes = uint64_t{64} << 10;
constexpr uint64_t kMaxHeaderOffset = uint64_t{1} << 62;  // as the SDK bounds it

const ISzAlloc kAllocMain = {SzAlloc, SzFree};
const ISzAlloc kAllocTemp = {SzAllocTemp, SzFreeTemp};

// Built when the module loads (other files' static initialisers do not open
// archives): a one-time guard at first use would leave the thread runtime's
// record of the calling thread behind at a library's unload.
const bool g_crcTableBuilt = (CrcGenerateTable(), true);

void EnsureCrcTable() { (void)g_crcTableBuilt; }

// A seekable input over bytes in memory.
struct MemoryInStream {
  ISeekInStream vt;  // first member: the SDK passes &vt back to us
  const uint8_t* data;
  size_t size;
  size_t pos;
};

MemoryInStream* FromVt(ISeekInStreamPtr p) {
  return reinterpret_cast<MemoryInStream*>(const_cast<ISeekInStream*>(p));
}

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
  const Int64 target = base + *pos;
  if (target < 0 || static_cast<UInt64>(target) > s->size) return SZ_ERROR_READ;
  s->pos = static_cast<size_t>(target);
  *pos = target;
  return SZ_OK;
}

// A caller's source seen as the SDK's seekable input.
struct SourceInStream {
  ISeekInStream vt;  // first member: the SDK passes &vt back to us
  IArchiveSource* source;
};

SourceInStream* FromSourceVt(ISeekInStreamPtr p) {
  return reinterpret_cast<SourceInStream*>(const_cast<ISeekInStream*>(p));
}

SRes SourceRead(ISeekInStreamPtr p, void* buf, size_t* size) {
  return FromSourceVt(p)->source->Read(buf, size) ? SZ_OK : SZ_ERROR_READ;
}

SRes SourceSeek(ISeekInStreamPtr p, Int64* pos, ESzSeek origin) {
  int64_t position = *pos;
  if (!FromSourceVt(p)->source->Seek(&position, static_cast<int>(origin))) return SZ_ERROR_READ;
  *pos = position;
  return SZ_OK;
}

constexpr Byte kSignature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
constexpr size_t kStartHeaderBytes = 32;
constexpr size_t kStubReadBytes = size_t{256} << 10;  // read per step of the signature search
constexpr UInt64 kMethodAes = 0x06F10701;

// A signature at data whose start header (32 bytes) passes its CRC.
bool IsStartHeader(const Byte* data) {
  return std::memcmp(data, kSignature, sizeof kSignature) == 0 && CrcCalc(data + 12, 20) == GetUi32(data + 8);
}

// Offset of the first sound start header within limit bytes of the source's
// position (the source is left somewhere after it); false when none is there.
bool FindStartHeader(IArchiveSource* source, uint64_t limit, uint64_t* offset) {
  std::vector<Byte> seen;
  size_t scanned = 0;
  for (;;) {
    const uint64_t want = limit + kStartHeaderBytes - seen.size();
    if (want == 0) return false;
    const size_t old = seen.size();
    size_t got = static_cast<size_t>(std::min<uint64_t>(want, kStubReadBytes));
    seen.resize(old + got);
    if (!source->Read(seen.data() + old, &got)) return false;
    seen.resize(old + got);
    for (; scanned + kStartHeaderBytes <= seen.size() && scanned <= limit; ++scanned) {
      if (seen[scanned] == kSignature[0] && IsStartHeader(&seen[scanned])) {
        *offset = scanned;
        return true;
      }
    }
    if (got == 0 || scanned > limit) return false;
  }
}

// The SDK's result as a decoding outcome.
DecodeResult DecodeResultOf(SRes res) {
  switch (res) {
    case SZ_OK: return DecodeResult::kOk;
    case SZ_ERROR_UNSUPPORTED: return DecodeResult::kUnsupportedMethod;
    case SZ_ERROR_CRC: return DecodeResult::kCrcError;
    case SZ_ERROR_MEM: return DecodeResult::kNoMemory;
    default: return DecodeResult::kDataError;
  }
}

// The chunk headers of a packed stream that starts at packStart of the
// archive, read forward through one buffer of kHeaderWalkBytes: the buffer is
// refilled from the header asked for once that header lies past it.
class PackedHeaders : public ILzma2HeaderSource {
 public:
  PackedHeaders(ILookInStreamPtr stream, uint64_t packStart)
      : stream_(stream), packStart_(packStart), buffer_(new (std::nothrow) Byte[kHeaderWalkBytes]) {}
  bool ready() const { return buffer_ != nullptr; }

  const uint8_t* Bytes(size_t pos, size_t count) override {
    if (pos < start_ || pos - start_ + count > length_) {
      // Refilled from pos: a whole buffer, or less near the archive's end.
      start_ = pos;
      length_ = 0;
      if (LookInStream_SeekTo(stream_, packStart_ + pos) != SZ_OK) return nullptr;
      while (length_ < count) {
        size_t got = kHeaderWalkBytes - length_;
        if (ILookInStream_Read(stream_, buffer_.get() + length_, &got) != SZ_OK || got == 0) return nullptr;
        length_ += got;
      }
    }
    return buffer_.get() + (pos - start_);
  }

 private:
  ILookInStreamPtr stream_;
  uint64_t packStart_;
  std::unique_ptr<Byte[]> buffer_;
  size_t start_ = 0;
  size_t length_ = 0;
};

}  // namespace

struct SevenZipArchive::State {
  MemoryInStream memory{};
  SourceInStream source{};
#ifdef _WIN32
  CFileInStream file{};
  bool fileOpen = false;
#endif
  CLookToRead2 look{};
  CSzArEx db{};
  bool dbOpen = false;
  // The solid-block cache the decoder keeps between items.
  UInt32 blockIndex = 0xFFFFFFFF;
  Byte* outBuffer = nullptr;
  size_t outBufferSize = 0;
  // Set while the block (blockIndex) is decoded through the parallel
  // decoder's piece buffers instead of into outBuffer (which is then null):
  // it is handed out in order, and bytes before streamedUpTo are gone.
  bool streaming = false;
  uint64_t streamedUpTo = 0;
  // Set while the cached block (blockIndex) comes from the parallel
  // decoder, which may still be decoding its later pieces into outBuffer.
  // While it is set, only the decoder reads the archive stream.
  std::unique_ptr<Lzma2PieceDecoder> decoding;
  // The block decoded as a stream for DecodeToSink (block_stream.h), at the
  // end of the last item it gave, and the buffer its bytes pass through.
  std::unique_ptr<archive::BlockStream> stream;
  std::unique_ptr<uint8_t[], void (*)(uint8_t*)> streamBuffer{nullptr, [](uint8_t* bytes) {
                                                                 archive::FreeBlock(bytes);
                                                               }};

  ~State() {
    stream.reset();
    StopDecoding();
    if (outBuffer) ISzAlloc_Free(&kBlockAlloc, outBuffer);
    if (dbOpen) SzArEx_Free(&db, &kAllocMain);
    if (look.buf) ISzAlloc_Free(&kAllocMain, look.buf);
#ifdef _WIN32
    if (fileOpen) File_Close(&file.file);
#endif
  }

  // Whether the block is cached or being decoded.
  bool HasBlock(UInt32 folderIndex) const { return blockIndex == folderIndex && (outBuffer || streaming); }

  // Readies block folderIndex before the SDK is asked for a file of it: a
  // block the reader decodes itself (LZMA2 on several threads, BZip2, which
  // the SDK lacks) becomes the cached one, and a PPMd model over the bound is
  // refused. kOk also when the SDK is left to decode the block; any other
  // result is the block's failure.
  DecodeResult PrepareBlock(UInt32 folderIndex, bool pieceBuffers) {
    if (HasBlock(folderIndex)) return DecodeResult::kOk;
    CSzFolder folder;
    const Byte* coderData = nullptr;
    if (!ReadFolder(folderIndex, &folder, &coderData)) return DecodeResult::kOk;  // the SDK reports it
    for (UInt32 c = 0; c < folder.NumCoders; ++c) {
      const CSzCoderInfo& coder = folder.Coders[c];
      if (coder.MethodID == kMethodPpmd && coder.PropsSize == 5 &&
          GetUi32(coderData + coder.PropsOffset + 1) > kMaxPpmdModelBytes) {
        return DecodeResult::kUnsupportedMethod;
      }
    }
    if (folder.NumCoders == 1 && folder.NumPackStreams == 1 && folder.Coders[0].MethodID == kMethodBzip2) {
      // A caller that takes the block in order gets it as a stream instead.
      return pieceBuffers ? DecodeResult::kOk : DecodeBzip2Block(folderIndex);
    }
    DecodeBlockInParallel(folderIndex, pieceBuffers);
    return DecodeResult::kOk;
  }

  // Decodes a block of one BZip2 coder into the SDK's block cache, so that
  // SzArEx_Extract serves its files (and checks their CRCs). A BZip2 coder
  // behind a filter is left to the SDK, which refuses it.
  DecodeResult DecodeBzip2Block(UInt32 folderIndex) {
    const CSzAr& ar = db.db;
    const uint64_t unpackSize = SzAr_GetFolderUnpackSize(&ar, folderIndex);
    if (unpackSize == 0) return DecodeResult::kOk;  // nothing to cache: the SDK refuses the method
    DropCachedBlock();
    if (unpackSize != static_cast<size_t>(unpackSize)) return DecodeResult::kNoMemory;
    Byte* out = static_cast<Byte*>(ISzAlloc_Alloc(&kBlockAlloc, static_cast<size_t>(unpackSize)));
    if (!out) return DecodeResult::kNoMemory;
    const UInt32 packIndex = ar.FoStartPackStreamIndex[folderIndex];
    uint64_t packLeft = ar.PackPositions[packIndex + 1] - ar.PackPositions[packIndex];
    size_t filled = 0;
    bool overrun = false;
    DecodeResult result = DecodeResult::kDataError;
    if (LookInStream_SeekTo(&look.vt, db.dataPos + ar.PackPositions[packIndex]) == SZ_OK) {
      result = DecodeBzip2(
          [&](uint8_t* buffer, size_t* size) {
            *size = static_cast<size_t>(std::min<uint64_t>(*size, packLeft));
            packLeft -= *size;
            return *size == 0 || LookInStream_Read(&look.vt, buffer, *size) == SZ_OK;
          },
          [&](const uint8_t* data, size_t size) {
            overrun = size > unpackSize - filled;
            if (overrun) return false;
            std::memcpy(out + filled, data, size);
            filled += size;
            return true;
          });
    }
    // More or fewer bytes than the block's size: damaged, as the SDK's
    // decoders report it. A CRC inside the BZip2 stream is the coder's own:
    // only the archive's CRCs give a CRC error (as 7-Zip reports them).
    if (overrun || result == DecodeResult::kCrcError || (result == DecodeResult::kOk && filled != unpackSize)) {
      result = DecodeResult::kDataError;
    }
    if (result == DecodeResult::kOk && SzBitWithVals_Check(&ar.FolderCRCs, folderIndex) &&
        CrcCalc(out, filled) != ar.FolderCRCs.Vals[folderIndex]) {
      result = DecodeResult::kCrcError;
    }
    if (result != DecodeResult::kOk) {
      ISzAlloc_Free(&kBlockAlloc, out);
      return result;
    }
    outBuffer = out;
    outBufferSize = filled;
    blockIndex = folderIndex;
    return DecodeResult::kOk;
  }

  // Decodes a solid block made of one LZMA2 coder on several threads, one
  // piece per dictionary reset of the LZMA2 stream, into the SDK's block
  // cache, so that SzArEx_Extract finds it there; or, for a caller that
  // takes the block in order (pieceBuffers), through a few reused piece
  // buffers when they hold less than the block. False when the block does
  // not qualify or anything fails: the caller then lets the SDK decode it
  // (which also gives the authoritative error for damaged data).
  bool DecodeBlockInParallel(UInt32 folderIndex, bool pieceBuffers) {
    unsigned threads = std::min(std::thread::hardware_concurrency(), kMaxDecodeThreads);
    if (threads < 2) return false;
    const CSzAr& ar = db.db;
    const uint64_t unpackSize = SzAr_GetFolderUnpackSize(&ar, folderIndex);
    if (unpackSize < kParallelMinUnpackBytes || unpackSize != static_cast<size_t>(unpackSize)) return false;

    CSzFolder folder;
    const Byte* coderData = nullptr;
    if (!ReadFolder(folderIndex, &folder, &coderData)) return false;
    if (folder.NumCoders != 1 || folder.NumPackStreams != 1 || folder.Coders[0].MethodID != kMethodLzma2 ||
        folder.Coders[0].PropsSize != 1) {
      return false;
    }
    const Byte prop = coderData[folder.Coders[0].PropsOffset];

    const UInt32 packIndex = ar.FoStartPackStreamIndex[folderIndex];
    const uint64_t packStart = db.dataPos + ar.PackPositions[packIndex];
    const uint64_t packSize = ar.PackPositions[packIndex + 1] - ar.PackPositions[packIndex];
    if (packSize == 0 || packSize > kParallelMaxPackBytes) return false;

    // The cached block is another one and would be dropped by the SDK anyway:
    // drop it now, so that it is not held beside the new one.
    DropCachedBlock();
    std::vector<Lzma2Segment> segments;
    const uint64_t minPiece = std::max(kMinPieceUnpackBytes, unpackSize / kMaxDecodePieces);
    {
      PackedHeaders headers(&look.vt, packStart);
      if (!headers.ready() ||
          !SplitLzma2Stream(&headers, static_cast<size_t>(packSize), unpackSize, &segments, minPiece) ||
          segments.size() < 2) {
        return false;
      }
    }

    // Piece buffers only where they hold less than the block, and not for a
    // block CRC: it covers the whole block, which piece buffers never hold.
    const bool usePieces = pieceBuffers && !SzBitWithVals_Check(&ar.FolderCRCs, folderIndex) &&
                           Lzma2PieceDecoder::PieceBufferBytes(segments, threads) < unpackSize;
    // A caller that takes the block in order gets it within the bound of
    // block memory (kMaxBlockMemoryBytes): with fewer workers where their
    // piece buffers would pass it, or else as a stream.
    if (usePieces) {
      while (threads > 2 && Lzma2PieceDecoder::PieceBufferBytes(segments, threads) > kMaxBlockMemoryBytes) --threads;
      if (Lzma2PieceDecoder::PieceBufferBytes(segments, threads) > kMaxBlockMemoryBytes) return false;
    } else if (pieceBuffers && unpackSize > g_wholeBlockMaxBytes) {
      return false;
    }
    Byte* out = nullptr;
    if (!usePieces) {
      out = static_cast<Byte*>(ISzAlloc_Alloc(&kBlockAlloc, static_cast<size_t>(unpackSize)));
      if (!out) return false;
    }
    auto decoder = std::make_unique<Lzma2PieceDecoder>(
        std::move(segments), prop, out, [this, packStart](uint64_t offset, uint8_t* into, size_t size) {
          return LookInStream_SeekTo(&look.vt, packStart + offset) == SZ_OK &&
                 LookInStream_Read(&look.vt, into, size) == SZ_OK;
        });
    bool started = decoder->Start(threads);
    // A block CRC covers the whole block: it is checked before any file is
    // handed out.
    if (started && out && SzBitWithVals_Check(&ar.FolderCRCs, folderIndex) &&
        (!decoder->WaitForRange(0, unpackSize) ||
         CrcCalc(out, static_cast<size_t>(unpackSize)) != ar.FolderCRCs.Vals[folderIndex])) {
      started = false;
    }
    if (!started) {
      decoder.reset();  // stops it before out is freed
      if (out) ISzAlloc_Free(&kBlockAlloc, out);
      return false;
    }
    outBuffer = out;
    outBufferSize = out ? static_cast<size_t>(unpackSize) : 0;
    blockIndex = folderIndex;
    streaming = !out;
    streamedUpTo = 0;
    decoding = std::move(decoder);
    return true;
  }

  // The cached block's file fileIndex as the SDK's SzArEx_Extract gives it,
  // when the parallel decoder makes the block: waits for the pieces under
  // the file and checks its CRC. False when it does not make this block, or
  // failed (the block is then dropped and the SDK serves the file).
  bool ServeDecoded(UInt32 folderIndex, UInt32 fileIndex, DecodeResult* result, const uint8_t** data,
                    size_t* size) {
    UInt64 begin = 0;
    UInt64 end = 0;
    if (!decoding || !outBuffer || blockIndex != folderIndex ||
        !FileRangeInBlock(folderIndex, fileIndex, &begin, &end)) {
      return false;
    }
    const UInt64 length = end - begin;
    if (end > outBufferSize) {
      *result = DecodeResult::kDataError;  // the SDK's SZ_ERROR_FAIL
      return true;
    }
    if (!decoding->WaitForRange(begin, end)) {
      DropCachedBlock();
      return false;
    }
    const Byte* bytes = outBuffer + begin;
    if (SzBitWithVals_Check(&db.CRCs, fileIndex) &&
        CrcCalc(bytes, static_cast<size_t>(length)) != db.CRCs.Vals[fileIndex]) {
      *result = DecodeResult::kCrcError;
    } else {
      *result = DecodeResult::kOk;
      *data = bytes;
      *size = static_cast<size_t>(length);
    }
    return true;
  }

  // ServeDecoded for DecodeToSink: hands the file's bytes to sink a decoded
  // piece at a time and checks its CRC over all of them. *handed counts the
  // bytes sink took. False (after dropping the block) when the decoder fails
  // or stops, or already handed out and dropped the file's first bytes: the
  // SDK then serves the file, and sink gets only the bytes past *handed.
  bool StreamDecoded(UInt32 folderIndex, UInt32 fileIndex, const DecodeSink& sink, DecodeResult* result,
                     size_t* handed) {
    UInt64 begin = 0;
    UInt64 end = 0;
    if (!decoding || !HasBlock(folderIndex) || !FileRangeInBlock(folderIndex, fileIndex, &begin, &end)) return false;
    stream.reset();
    if (end > SzAr_GetFolderUnpackSize(&db.db, folderIndex)) {
      *result = DecodeResult::kDataError;  // the SDK's SZ_ERROR_FAIL
      return true;
    }
    if (streaming) {
      if (begin < streamedUpTo) {
        DropCachedBlock();
        return false;
      }
      decoding->ReleaseBefore(begin);  // items skipped
    }
    UInt32 crc = CRC_INIT_VAL;
    for (UInt64 at = begin; at < end;) {
      const uint8_t* piece = nullptr;
      uint64_t pieceBegin = 0;
      uint64_t pieceEnd = 0;
      if (!decoding->WaitForPiece(at, &piece, &pieceBegin, &pieceEnd)) {
        DropCachedBlock();
        return false;
      }
      const size_t run = static_cast<size_t>(std::min<UInt64>(end, pieceEnd) - at);
      const uint8_t* bytes = piece + (at - pieceBegin);
      crc = CrcUpdate(crc, bytes, run);
      if (!sink(bytes, run)) {
        *result = DecodeResult::kStopped;
        return true;
      }
      *handed += run;
      at += run;
      if (streaming) {
        streamedUpTo = at;
        decoding->ReleaseBefore(at);
      }
    }
    *result = SzBitWithVals_Check(&db.CRCs, fileIndex) && CRC_GET_DIGEST(crc) != db.CRCs.Vals[fileIndex]
                  ? DecodeResult::kCrcError
                  : DecodeResult::kOk;
    return true;
  }

  // Whether DecodeToSink decodes block folderIndex as a stream: too large to
  // hold whole, or a BZip2 block (which the SDK lacks).
  bool StreamsBlock(UInt32 folderIndex) const {
    if (SzAr_GetFolderUnpackSize(&db.db, folderIndex) > g_wholeBlockMaxBytes) return true;
    CSzFolder folder;
    const Byte* coderData = nullptr;
    return ReadFolder(folderIndex, &folder, &coderData) && folder.NumCoders == 1 &&
           folder.Coders[0].MethodID == kMethodBzip2;
  }

  // Hands file fileIndex of block folderIndex to sink through the block
  // stream, opened (again) when it is at another block or past the file's
  // start; bytes before the file are decoded and passed over. The file's CRC
  // is checked as its bytes pass; the block's once the stream reaches its end.
  DecodeResult StreamItem(UInt32 folderIndex, UInt32 fileIndex, const DecodeSink& sink) {
    UInt64 begin = 0;
    UInt64 end = 0;
    if (!FileRangeInBlock(folderIndex, fileIndex, &begin, &end)) return DecodeResult::kDataError;
    if (!stream || stream->folderIndex() != folderIndex || stream->position() > begin) {
      stream.reset();
      DropCachedBlock();  // the stream's windows are not held beside a whole block
      const DecodeResult opened = archive::BlockStream::Open(db, folderIndex, &look.vt, &stream);
      if (opened != DecodeResult::kOk) {
        stream.reset();
        return opened;
      }
    }
    if (!streamBuffer) {
      streamBuffer.reset(static_cast<uint8_t*>(archive::AllocBlock(archive::kStreamBufferBytes)));
      if (!streamBuffer) return DecodeResult::kNoMemory;
    }
    if (end > stream->size()) return Failed(DecodeResult::kDataError);
    UInt32 crc = CRC_INIT_VAL;
    while (stream->position() < end) {
      const bool inFile = stream->position() >= begin;
      const uint64_t until = inFile ? end : begin;
      size_t got = 0;
      const size_t room =
          static_cast<size_t>(std::min<uint64_t>(archive::kStreamBufferBytes, until - stream->position()));
      const DecodeResult result = stream->Next(streamBuffer.get(), room, &got);
      if (result != DecodeResult::kOk) return Failed(result);
      if (got == 0) return Failed(DecodeResult::kDataError);
      if (!inFile) continue;
      crc = CrcUpdate(crc, streamBuffer.get(), got);
      if (!sink(streamBuffer.get(), got)) return DecodeResult::kStopped;
    }
    if (SzBitWithVals_Check(&db.CRCs, fileIndex) && CRC_GET_DIGEST(crc) != db.CRCs.Vals[fileIndex]) {
      return Failed(DecodeResult::kCrcError);
    }
    // The block's last file: the stream's end (its coders' ends, the block's
    // CRC) is checked now.
    return stream->position() == stream->size() ? FinishStream() : DecodeResult::kOk;
  }

  // Decodes the rest of the block stream, checking its end.
  DecodeResult FinishStream() {
    if (!stream) return DecodeResult::kOk;
    if (!streamBuffer) return DecodeResult::kNoMemory;
    for (;;) {
      size_t got = 0;
      const DecodeResult result = stream->Next(streamBuffer.get(), archive::kStreamBufferBytes, &got);
      if (result != DecodeResult::kOk) return Failed(result);
      if (got == 0) break;
    }
    stream.reset();
    return DecodeResult::kOk;
  }

  // A stream that failed is not used again.
  DecodeResult Failed(DecodeResult result) {
    stream.reset();
    return result;
  }

  // The file's bytes within block folderIndex, [*begin, *end); false when
  // the file does not lie in that block.
  bool FileRangeInBlock(UInt32 folderIndex, UInt32 fileIndex, UInt64* begin, UInt64* end) const {
    if (fileIndex < db.FolderToFile[folderIndex] || fileIndex >= db.FolderToFile[folderIndex + 1]) return false;
    *begin = db.UnpackPositions[fileIndex] - db.UnpackPositions[db.FolderToFile[folderIndex]];
    *end = *begin + db.UnpackPositions[fileIndex + 1] - db.UnpackPositions[fileIndex];
    return true;
  }

  // The SDK decodes (or serves from its cache) the file's block.
  DecodeResult DecodeWithSdk(UInt32 index, const uint8_t** data, size_t* size) {
    StopDecoding();
    stream.reset();
    size_t offset = 0;
    size_t processed = 0;
    const SRes res = SzArEx_Extract(&db, &look.vt, index, &blockIndex, &outBuffer, &outBufferSize, &offset,
                                    &processed, &kBlockAlloc, &kAllocTemp);
    if (res != SZ_OK) {
      // The SDK keeps a block that failed to decode (or failed its CRC) as the
      // cached one; a later item of that block must not be served from it.
      DropCachedBlock();
      return DecodeResultOf(res);
    }
    *data = outBuffer ? outBuffer + offset : nullptr;
    *size = processed;
    return DecodeResult::kOk;
  }

  void DropCachedBlock() {
    StopDecoding();
    if (outBuffer) ISzAlloc_Free(&kBlockAlloc, outBuffer);
    outBuffer = nullptr;
    outBufferSize = 0;
    blockIndex = 0xFFFFFFFF;
    streaming = false;
    streamedUpTo = 0;
  }

  // Ends the parallel decoder before the SDK uses the archive stream or the
  // block cache. A block it did not finish is dropped: the SDK must not serve
  // files from its undecoded parts.
  void StopDecoding() {
    if (!decoding) return;
    decoding->Stop();
    const bool complete = decoding->Complete();
    decoding.reset();
    if (!complete || streaming) DropCachedBlock();  // piece buffers go with the decoder
  }

  // The folder record of a solid block and its coders' bytes (the coders'
  // properties lie there); false when it does not parse whole.
  bool ReadFolder(UInt32 folderIndex, CSzFolder* folder, const Byte** coderData) const {
    const CSzAr& ar = db.db;
    CSzData sd;
    *coderData = ar.CodersData + ar.FoCodersOffsets[folderIndex];
    sd.Data = *coderData;
    sd.Size = ar.FoCodersOffsets[folderIndex + 1] - ar.FoCodersOffsets[folderIndex];
    return SzGetNextFolderItem(folder, &sd) == SZ_OK && sd.Size == 0;
  }

  bool OpenDatabase(ISeekInStreamPtr source) {
    return OpenDatabaseTelling(source, 0) == ArchiveOpenResult::kOpened;
  }

  // Opens the database of the archive that starts at start in source (where
  // source stands). A sound database the reader cannot read (its header
  // encrypted) is kUnsupported; any other failure kFailed.
  ArchiveOpenResult OpenDatabaseTelling(ISeekInStreamPtr source, uint64_t start) {
    const SRes opened = OpenDatabaseResult(source);
    if (opened == SZ_OK) return ArchiveOpenResult::kOpened;
    return opened == SZ_ERROR_UNSUPPORTED && HeaderEncrypted(start) ? ArchiveOpenResult::kUnsupported
                                                                     : ArchiveOpenResult::kFailed;
  }

  // After the SDK answered SZ_ERROR_UNSUPPORTED, which it gives for an
  // encrypted header and for some malformed ones alike: the start header and
  // the header are read again, their CRCs checked, and the header's own
  // coders tell.
  bool HeaderEncrypted(uint64_t start) {
    Byte startHeader[k7zStartHeaderSize];
    if (LookInStream_SeekTo(&look.vt, start) != SZ_OK ||
        LookInStream_Read(&look.vt, startHeader, k7zStartHeaderSize) != SZ_OK ||
        std::memcmp(startHeader, k7zSignature, k7zSignatureSize) != 0 ||
        CrcCalc(startHeader + 12, 20) != GetUi32(startHeader + 8)) {
      return false;
    }
    const uint64_t offset = GetUi64(startHeader + 12);
    const uint64_t size = GetUi64(startHeader + 20);
    if (size == 0 || size > kMaxEncodedHeaderBytes || offset > kMaxHeaderOffset) return false;
    std::vector<uint8_t> header(static_cast<size_t>(size));
    return LookInStream_SeekTo(&look.vt, start + k7zStartHeaderSize + offset) == SZ_OK &&
           LookInStream_Read(&look.vt, header.data(), header.size()) == SZ_OK &&
           CrcCalc(header.data(), header.size()) == GetUi32(startHeader + 28) &&
           archive::IsEncryptedHeader(header.data(), header.size());
  }

  SRes OpenDatabaseResult(ISeekInStreamPtr source) {
    EnsureCrcTable();
    LookToRead2_CreateVTable(&look, False);
    look.buf = static_cast<Byte*>(ISzAlloc_Alloc(&kAllocMain, kLookBufferBytes));
    if (!look.buf) return SZ_ERROR_MEM;
    look.bufSize = kLookBufferBytes;
    look.realStream = source;
    LookToRead2_INIT(&look);
    SzArEx_Init(&db);
    dbOpen = true;  // SzArEx_Free is safe after a failed open too
    return SzArEx_Open(&db, &look.vt, &kAllocMain, &kAllocTemp);
  }
};

SevenZipArchive::SevenZipArchive() = default;
SevenZipArchive::~SevenZipArchive() = default;

#ifdef _WIN32
bool SevenZipArchive::OpenFile(const wchar_t* path, ArchiveOpenResult* result) {
  ArchiveOpenResult local = ArchiveOpenResult::kFailed;
  ArchiveOpenResult& outcome = result ? *result : local;
  outcome = ArchiveOpenResult::kFailed;
  state_ = std::make_unique<State>();
  if (!path || InFile_OpenW(&state_->file.file, path) != 0) {
    state_.reset();
    return false;
  }
  state_->fileOpen = true;
  FileInStream_CreateVTable(&state_->file);
  state_->file.wres = 0;
  outcome = state_->OpenDatabaseTelling(&state_->file.vt, 0);
  if (outcome != ArchiveOpenResult::kOpened) {
    state_.reset();
    return false;
  }
  return true;
}
#endif

ArchiveOpenResult SevenZipArchive::OpenSource(IArchiveSource* source, uint64_t stubLimit) {
  state_.reset();
  if (!source) return ArchiveOpenResult::kNotArchive;
  EnsureCrcTable();
  int64_t start = 0;
  uint64_t offset = 0;
  if (!source->Seek(&start, SZ_SEEK_CUR) || !FindStartHeader(source, stubLimit, &offset)) {
    return ArchiveOpenResult::kNotArchive;
  }
  int64_t position = start + static_cast<int64_t>(offset);
  if (!source->Seek(&position, SZ_SEEK_SET)) return ArchiveOpenResult::kNotArchive;
  state_ = std::make_unique<State>();
  state_->source.vt.Read = SourceRead;
  state_->source.vt.Seek = SourceSeek;
  state_->source.source = source;
  // SzArEx_Open takes the source's position as the archive's start.
  const ArchiveOpenResult opened = state_->OpenDatabaseTelling(&state_->source.vt, static_cast<uint64_t>(position));
  if (opened != ArchiveOpenResult::kOpened) state_.reset();
  return opened;
}

bool SevenZipArchive::OpenMemory(const uint8_t* data, size_t size) {
  state_ = std::make_unique<State>();
  state_->memory.vt.Read = MemoryRead;
  state_->memory.vt.Seek = MemorySeek;
  state_->memory.data = data;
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
  const size_t len = SzArEx_GetFileNameUtf16(&state_->db, index, nullptr);
  if (len == 0) return {};
  std::u16string name(len, u'\0');
  SzArEx_GetFileNameUtf16(&state_->db, index, reinterpret_cast<UInt16*>(&name[0]));
  name.resize(len - 1);  // the count includes the terminator
  return name;
}

uint64_t SevenZipArchive::ItemSize(uint32_t index) const {
  if (!state_ || index >= state_->db.NumFiles) return 0;
  return SzArEx_GetFileSize(&state_->db, index);
}

bool SevenZipArchive::ItemAttributes(uint32_t index, uint32_t* attributes) const {
  if (!state_ || index >= state_->db.NumFiles || !SzBitWithVals_Check(&state_->db.Attribs, index)) return false;
  *attributes = state_->db.Attribs.Vals[index];
  return true;
}

bool SevenZipArchive::ItemModificationTime(uint32_t index, uint64_t* fileTime) const {
  if (!state_ || index >= state_->db.NumFiles || !SzBitWithVals_Check(&state_->db.MTime, index)) return false;
  const CNtfsFileTime& t = state_->db.MTime.Vals[index];
  *fileTime = (static_cast<uint64_t>(t.High) << 32) | t.Low;
  return true;
}

bool SevenZipArchive::IsEncrypted(uint32_t index) const {
  if (!state_ || index >= state_->db.NumFiles) return false;
  const UInt32 folderIndex = state_->db.FileToFolder[index];
  if (folderIndex == static_cast<UInt32>(-1)) return false;
  CSzFolder folder;
  const Byte* coderData = nullptr;
  if (!state_->ReadFolder(folderIndex, &folder, &coderData)) return false;
  for (UInt32 c = 0; c < folder.NumCoders; ++c) {
    if (folder.Coders[c].MethodID == kMethodAes) return true;
  }
  return false;
}

uint64_t SevenZipArchive::BlockUnpackSize(uint32_t index) const {
  if (!state_ || index >= state_->db.NumFiles) return 0;
  const UInt32 folderIndex = state_->db.FileToFolder[index];
  if (folderIndex == static_cast<UInt32>(-1)) return 0;
  return SzAr_GetFolderUnpackSize(&state_->db.db, folderIndex);
}

bool SevenZipArchive::Extract(uint32_t index, const uint8_t** data, size_t* size) {
  return Decode(index, data, size) == DecodeResult::kOk;
}

DecodeResult SevenZipArchive::Decode(uint32_t index, const uint8_t** data, size_t* size) {
  if (!state_ || index >= state_->db.NumFiles || !data || !size) return DecodeResult::kDataError;
  const UInt32 folderIndex = state_->db.FileToFolder[index];
  if (folderIndex == static_cast<UInt32>(-1)) {
    // An empty file: nothing to decode, and the cached block stays (the SDK
    // would drop it here and decode the block again for the next file).
    *data = nullptr;
    *size = 0;
    return DecodeResult::kOk;
  }
  DecodeResult served = state_->PrepareBlock(folderIndex, false);
  if (served != DecodeResult::kOk) return served;
  if (state_->ServeDecoded(folderIndex, index, &served, data, size)) {
    // A block with a damaged file is not served again (as below).
    if (served != DecodeResult::kOk) state_->DropCachedBlock();
    return served;
  }
  // The SDK decodes (or serves) the block itself from here on.
  return state_->DecodeWithSdk(index, data, size);
}

DecodeResult SevenZipArchive::DecodeToSink(uint32_t index, const DecodeSink& sink) {
  if (!state_ || index >= state_->db.NumFiles) return DecodeResult::kDataError;
  const UInt32 folderIndex = state_->db.FileToFolder[index];
  if (folderIndex == static_cast<UInt32>(-1)) return DecodeResult::kOk;  // an empty file, as in Decode
  // A block being streamed goes on as a stream.
  if (state_->stream && state_->stream->folderIndex() == folderIndex) {
    return state_->StreamItem(folderIndex, index, sink);
  }
  DecodeResult served = state_->PrepareBlock(folderIndex, true);
  if (served != DecodeResult::kOk) return served;
  size_t handed = 0;
  if (state_->StreamDecoded(folderIndex, index, sink, &served, &handed)) {
    if (served == DecodeResult::kCrcError || served == DecodeResult::kDataError) state_->DropCachedBlock();
    return served;
  }
  if (!state_->HasBlock(folderIndex) && state_->StreamsBlock(folderIndex)) {
    return handed == 0 ? state_->StreamItem(folderIndex, index, sink) : DecodeResult::kDataError;
  }
  const uint8_t* data = nullptr;
  size_t size = 0;
  const DecodeResult decoded = state_->DecodeWithSdk(index, &data, &size);
  // A whole block that does not fit is decoded as a stream instead.
  if (decoded == DecodeResult::kNoMemory && handed == 0) return state_->StreamItem(folderIndex, index, sink);
  if (decoded != DecodeResult::kOk) return decoded;
  if (handed > size) return DecodeResult::kDataError;  // the same item decoded shorter: not sound
  if (size > handed && !sink(data + handed, size - handed)) return DecodeResult::kStopped;
  return DecodeResult::kOk;
}

bool SevenZipArchive::AwaitsBlockCheck(uint32_t index) const {
  if (!state_ || index >= state_->db.NumFiles) return false;
  const UInt32 folderIndex = state_->db.FileToFolder[index];
  const archive::BlockStream* stream = state_->stream.get();
  return stream && stream->folderIndex() == folderIndex && stream->hasCrc() && stream->position() < stream->size();
}

DecodeResult SevenZipArchive::FinishBlock() { return state_ ? state_->FinishStream() : DecodeResult::kOk; }

uint32_t SevenZipArchive::ItemBlock(uint32_t index) const {
  if (!state_ || index >= state_->db.NumFiles) return kNoBlock;
  const UInt32 folderIndex = state_->db.FileToFolder[index];
  return folderIndex == static_cast<UInt32>(-1) ? kNoBlock : folderIndex;
}

void SetWholeBlockLimitForTest(uint64_t maxBytes) { g_wholeBlockMaxBytes = maxBytes; }
