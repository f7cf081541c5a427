#include "block_stream.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "archive/bzip2_decoder.h"
#include "block_memory.h"

extern "C" {
#include "7zCrc.h"
#include "Bcj2.h"
#include "Bra.h"
#include "CpuArch.h"
#include "Delta.h"
#include "Lzma2Dec.h"
#include "LzmaDec.h"
#include "Ppmd7.h"
}

namespace archive {

constexpr UInt64 kMethodCopy = 0;
constexpr UInt64 kMethodLzma = 0x30101;
constexpr UInt64 kMethodLzma2 = 0x21;
constexpr UInt64 kMethodPpmd = 0x30401;
constexpr UInt64 kMethodBzip2 = 0x40202;
constexpr UInt64 kMethodBcj2 = 0x303011B;
constexpr UInt64 kMethodDelta = 3;
constexpr UInt64 kMethodBcj = 0x3030103;
constexpr UInt64 kMethodPpc = 0x3030205;
constexpr UInt64 kMethodIa64 = 0x3030401;
constexpr UInt64 kMethodArm = 0x3030501;
constexpr UInt64 kMethodArmThumb = 0x3030701;
constexpr UInt64 kMethodSparc = 0x3030805;
constexpr UInt64 kMethodArm64 = 0xA;
constexpr UInt64 kMethodRiscv = 0xB;

// The smallest LZMA window: the SDK's own least dictionary.
constexpr uint64_t kMinWindowBytes = uint64_t{1} << 12;

// One step of a block's decoding chain: gives its output a run at a time.
class BlockStage {
 public:
  virtual ~BlockStage() = default;
  // Decodes the next bytes (at most room) into into; *got is 0 only at the
  // stage's end, once the stage found its own end sound.
  virtual DecodeResult Next(uint8_t* into, size_t room, size_t* got) = 0;
};

namespace {

// A buffer from the reader's block memory.
struct BlockDeleter {
  void operator()(uint8_t* bytes) const { FreeBlock(bytes); }
};
using BlockBuffer = std::unique_ptr<uint8_t[], BlockDeleter>;

BlockBuffer NewBlockBuffer(size_t size) { return BlockBuffer(static_cast<uint8_t*>(AllocBlock(size))); }

// The SDK's answer for a coder's setup as a decoding result.
DecodeResult SetupResultOf(SRes res) {
  switch (res) {
    case SZ_OK: return DecodeResult::kOk;
    case SZ_ERROR_MEM: return DecodeResult::kNoMemory;
    case SZ_ERROR_UNSUPPORTED: return DecodeResult::kUnsupportedMethod;
    default: return DecodeResult::kDataError;
  }
}

// One packed stream of the block, read from the archive at its offset.
class PackedStage final : public BlockStage {
 public:
  PackedStage(ILookInStreamPtr look, uint64_t start, uint64_t size) : look_(look), next_(start), left_(size) {}

  DecodeResult Next(uint8_t* into, size_t room, size_t* got) override {
    *got = static_cast<size_t>(std::min<uint64_t>(room, left_));
    if (*got == 0) return DecodeResult::kOk;
    if (LookInStream_SeekTo(look_, next_) != SZ_OK || LookInStream_Read(look_, into, *got) != SZ_OK) {
      *got = 0;
      left_ = 0;
      return DecodeResult::kDataError;  // a read error or the archive cut short
    }
    next_ += *got;
    left_ -= *got;
    return DecodeResult::kOk;
  }

  bool ended() const { return left_ == 0; }

 private:
  ILookInStreamPtr look_;
  uint64_t next_;
  uint64_t left_;
};

// A coder's packed input, read through one buffer.
class PackedInput {
 public:
  explicit PackedInput(std::unique_ptr<PackedStage> stage)
      : stage_(std::move(stage)), buffer_(NewBlockBuffer(kStreamBufferBytes)) {}
  bool ready() const { return buffer_ != nullptr; }

  // Reads more once every buffered byte is taken; false on a read error.
  bool Refill() {
    if (pos_ < size_ || stage_->ended()) return true;
    pos_ = 0;
    return stage_->Next(buffer_.get(), kStreamBufferBytes, &size_) == DecodeResult::kOk;
  }
  // Every packed byte taken.
  bool AllTaken() const { return pos_ == size_ && stage_->ended(); }

  const uint8_t* data() const { return buffer_.get() + pos_; }
  size_t available() const { return size_ - pos_; }
  void Take(size_t count) { pos_ += count; }

 private:
  std::unique_ptr<PackedStage> stage_;
  BlockBuffer buffer_;
  size_t pos_ = 0;
  size_t size_ = 0;
};

// An LZMA or LZMA2 coder decoding through a window of its dictionary's size
// (or the output's, when smaller).
class LzmaStage final : public BlockStage {
 public:
  LzmaStage(bool lzma2, uint64_t size, std::unique_ptr<PackedStage> input)
      : lzma2_(lzma2), outLeft_(size), input_(std::move(input)) {
    Lzma2Dec_CONSTRUCT(&lzma2State_);
    LzmaDec_CONSTRUCT(&lzmaState_);
  }
  ~LzmaStage() override {
    state().dic = nullptr;  // the window is ours
    if (lzma2_) {
      Lzma2Dec_FreeProbs(&lzma2State_, &kBlockAlloc);
    } else {
      LzmaDec_FreeProbs(&lzmaState_, &kBlockAlloc);
    }
  }

  DecodeResult Setup(const Byte* props, unsigned propsSize) {
    if (!input_.ready()) return DecodeResult::kNoMemory;
    SRes res = SZ_OK;
    if (lzma2_) {
      if (propsSize != 1) return DecodeResult::kDataError;  // as the SDK reports it
      res = Lzma2Dec_AllocateProbs(&lzma2State_, props[0], &kBlockAlloc);
    } else {
      res = LzmaDec_AllocateProbs(&lzmaState_, props, propsSize, &kBlockAlloc);
    }
    if (res != SZ_OK) return SetupResultOf(res);
    CLzmaDec& lzma = state();
    const uint64_t windowBytes = std::max(kMinWindowBytes, std::min<uint64_t>(lzma.prop.dicSize, outLeft_));
    if (windowBytes != static_cast<size_t>(windowBytes)) return DecodeResult::kNoMemory;
    window_ = NewBlockBuffer(static_cast<size_t>(windowBytes));
    if (!window_) return DecodeResult::kNoMemory;
    lzma.dic = window_.get();
    lzma.dicBufSize = static_cast<SizeT>(windowBytes);
    if (lzma2_) {
      Lzma2Dec_Init(&lzma2State_);
    } else {
      LzmaDec_Init(&lzmaState_);
    }
    return DecodeResult::kOk;
  }

  DecodeResult Next(uint8_t* into, size_t room, size_t* got) override {
    *got = 0;
    CLzmaDec& lzma = state();
    for (;;) {
      if (outLeft_ == 0 && finished_) {
        // The coder's stream ends where its packed stream does.
        return input_.AllTaken() ? DecodeResult::kOk : DecodeResult::kDataError;
      }
      if (lzma.dicPos == lzma.dicBufSize) lzma.dicPos = 0;
      const SizeT start = lzma.dicPos;
      const SizeT step =
          static_cast<SizeT>(std::min<uint64_t>(std::min<uint64_t>(lzma.dicBufSize - start, room), outLeft_));
      if (!input_.Refill()) return DecodeResult::kDataError;
      SizeT taken = input_.available();
      ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
      const ELzmaFinishMode mode = step == outLeft_ ? LZMA_FINISH_END : LZMA_FINISH_ANY;
      const SRes res = lzma2_ ? Lzma2Dec_DecodeToDic(&lzma2State_, start + step, input_.data(), &taken, mode, &status)
                              : LzmaDec_DecodeToDic(&lzmaState_, start + step, input_.data(), &taken, mode, &status);
      input_.Take(taken);
      if (res != SZ_OK) return DecodeResult::kDataError;
      const SizeT made = lzma.dicPos - start;
      outLeft_ -= made;
      if (outLeft_ == 0) {
        finished_ = status == LZMA_STATUS_FINISHED_WITH_MARK ||
                    (!lzma2_ && status == LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK);
      } else if (status == LZMA_STATUS_FINISHED_WITH_MARK) {
        return DecodeResult::kDataError;  // the stream ends before its output does
      }
      if (made > 0) {
        std::memcpy(into, window_.get() + start, made);
        *got = made;
        return DecodeResult::kOk;
      }
      // Nothing taken and nothing made: the input is cut short, or the
      // decoder would loop on it.
      if (taken == 0 && !finished_ && (input_.available() > 0 || input_.AllTaken())) return DecodeResult::kDataError;
    }
  }

 private:
  CLzmaDec& state() { return lzma2_ ? lzma2State_.decoder : lzmaState_; }

  const bool lzma2_;
  uint64_t outLeft_;
  PackedInput input_;
  CLzma2Dec lzma2State_;
  CLzmaDec lzmaState_;
  BlockBuffer window_;
  bool finished_ = false;
};

// A PPMd coder: the model, of the size its properties name, is its window.
class PpmdStage final : public BlockStage {
 public:
  PpmdStage(uint64_t size, std::unique_ptr<PackedStage> input) : outLeft_(size), input_(std::move(input)) {
    Ppmd7_Construct(&ppmd_);
    byteIn_.vt.Read = ReadByte;
    byteIn_.owner = this;
  }
  ~PpmdStage() override { Ppmd7_Free(&ppmd_, &kBlockAlloc); }

  DecodeResult Setup(const Byte* props, unsigned propsSize) {
    if (!input_.ready()) return DecodeResult::kNoMemory;
    if (propsSize != 5) return DecodeResult::kUnsupportedMethod;
    const unsigned order = props[0];
    const UInt32 memSize = GetUi32(props + 1);
    if (order < PPMD7_MIN_ORDER || order > PPMD7_MAX_ORDER || memSize < PPMD7_MIN_MEM_SIZE ||
        memSize > PPMD7_MAX_MEM_SIZE) {
      return DecodeResult::kUnsupportedMethod;
    }
    if (!Ppmd7_Alloc(&ppmd_, memSize, &kBlockAlloc)) return DecodeResult::kNoMemory;
    Ppmd7_Init(&ppmd_, order);
    ppmd_.rc.dec.Stream = &byteIn_.vt;
    return DecodeResult::kOk;
  }

  DecodeResult Next(uint8_t* into, size_t room, size_t* got) override {
    *got = 0;
    if (!started_) {
      started_ = true;
      if (!Ppmd7z_RangeDec_Init(&ppmd_.rc.dec) || overrun_) return DecodeResult::kDataError;
    }
    if (outLeft_ == 0) {
      return Ppmd7z_RangeDec_IsFinishedOK(&ppmd_.rc.dec) && input_.AllTaken() ? DecodeResult::kOk
                                                                               : DecodeResult::kDataError;
    }
    const size_t want = static_cast<size_t>(std::min<uint64_t>(room, outLeft_));
    for (size_t i = 0; i < want; ++i) {
      const int symbol = Ppmd7z_DecodeSymbol(&ppmd_);
      if (overrun_ || symbol < 0) return DecodeResult::kDataError;
      into[i] = static_cast<uint8_t>(symbol);
    }
    outLeft_ -= want;
    *got = want;
    return DecodeResult::kOk;
  }

 private:
  struct ByteIn {
    IByteIn vt;  // first member: the SDK passes &vt back to us
    PpmdStage* owner;
  };

  static Byte ReadByte(IByteInPtr p) {
    PpmdStage* self = reinterpret_cast<const ByteIn*>(p)->owner;
    if (self->input_.available() == 0 && (!self->input_.Refill() || self->input_.available() == 0)) {
      self->overrun_ = true;  // past the packed stream's end, or a read error
      return 0;
    }
    const Byte byte = *self->input_.data();
    self->input_.Take(1);
    return byte;
  }

  uint64_t outLeft_;
  PackedInput input_;
  CPpmd7 ppmd_;
  ByteIn byteIn_;
  bool started_ = false;
  bool overrun_ = false;
};

// A BZip2 coder on libbz2.
class Bzip2Stage final : public BlockStage {
 public:
  Bzip2Stage(uint64_t size, std::unique_ptr<PackedStage> input)
      : outLeft_(size),
        input_(std::move(input)),
        decoder_([this](uint8_t* buffer, size_t* size) {
          return input_->Next(buffer, *size, size) == DecodeResult::kOk;
        }) {}

  DecodeResult Next(uint8_t* into, size_t room, size_t* got) override {
    // One byte more than the output's size is asked at its end, so that
    // trailing output shows as damage.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(room, std::max<uint64_t>(outLeft_, 1)));
    const DecodeResult result = decoder_.Next(into, want, got);
    // A CRC inside the BZip2 stream is the coder's own: only the archive's
    // CRCs give a CRC error (as 7-Zip reports them).
    if (result == DecodeResult::kCrcError) return DecodeResult::kDataError;
    if (result != DecodeResult::kOk) return result;
    if (*got > outLeft_ || (*got == 0 && outLeft_ > 0)) return DecodeResult::kDataError;
    outLeft_ -= *got;
    return DecodeResult::kOk;
  }

 private:
  uint64_t outLeft_;
  std::unique_ptr<PackedStage> input_;
  Bzip2Decoder decoder_;
};

// A branch converter or Delta over its coder's output: converted in a
// buffer, the last few bytes a converter needs to see more of held back
// until the next run (at the end they pass as they are, as the whole-block
// decoder leaves them).
class FilterStage final : public BlockStage {
 public:
  FilterStage(UInt64 method, std::unique_ptr<BlockStage> input) : method_(method), input_(std::move(input)) {}

  DecodeResult Setup(const Byte* props, unsigned propsSize) {
    buffer_ = NewBlockBuffer(kStreamBufferBytes);
    if (!buffer_) return DecodeResult::kNoMemory;
    Delta_Init(deltaState_);
    switch (method_) {
      case kMethodDelta:
        if (propsSize != 1) return DecodeResult::kUnsupportedMethod;
        delta_ = static_cast<unsigned>(props[0]) + 1;
        return DecodeResult::kOk;
      case kMethodArm64:
      case kMethodRiscv:
        if (propsSize == 4) {
          pc_ = GetUi32(props);
          if (pc_ & (method_ == kMethodArm64 ? 3u : 1u)) return DecodeResult::kUnsupportedMethod;
        } else if (propsSize != 0) {
          return DecodeResult::kUnsupportedMethod;
        }
        return DecodeResult::kOk;
      case kMethodBcj:
      case kMethodPpc:
      case kMethodIa64:
      case kMethodArm:
      case kMethodArmThumb:
      case kMethodSparc:
        return propsSize == 0 ? DecodeResult::kOk : DecodeResult::kUnsupportedMethod;
      default:
        return DecodeResult::kUnsupportedMethod;
    }
  }

  DecodeResult Next(uint8_t* into, size_t room, size_t* got) override {
    *got = 0;
    for (;;) {
      if (given_ < converted_) {
        *got = std::min(room, converted_ - given_);
        std::memcpy(into, buffer_.get() + given_, *got);
        given_ += *got;
        return DecodeResult::kOk;
      }
      std::memmove(buffer_.get(), buffer_.get() + converted_, filled_ - converted_);
      filled_ -= converted_;
      converted_ = given_ = 0;
      if (inputEnded_ && filled_ == 0) return DecodeResult::kOk;
      while (filled_ < kStreamBufferBytes && !inputEnded_) {
        size_t read = 0;
        const DecodeResult result = input_->Next(buffer_.get() + filled_, kStreamBufferBytes - filled_, &read);
        if (result != DecodeResult::kOk) return result;
        inputEnded_ = read == 0;
        filled_ += read;
      }
      converted_ = Convert(buffer_.get(), filled_);
      if (inputEnded_) converted_ = filled_;
    }
  }

 private:
  // Converts from the front of data; gives the bytes converted.
  size_t Convert(Byte* data, size_t size) {
    Byte* end = data + size;
    switch (method_) {
      case kMethodDelta: Delta_Decode(deltaState_, delta_, data, size); break;
      case kMethodBcj: end = z7_BranchConvSt_X86_Dec(data, size, pc_, &x86State_); break;
      case kMethodPpc: end = Z7_BRANCH_CONV_DEC_2(BranchConv_PPC)(data, size, pc_); break;
      case kMethodIa64: end = Z7_BRANCH_CONV_DEC(IA64)(data, size, pc_); break;
      case kMethodArm: end = Z7_BRANCH_CONV_DEC(ARM)(data, size, pc_); break;
      case kMethodArmThumb: end = Z7_BRANCH_CONV_DEC(ARMT)(data, size, pc_); break;
      case kMethodSparc: end = Z7_BRANCH_CONV_DEC(SPARC)(data, size, pc_); break;
      case kMethodArm64: end = z7_BranchConv_ARM64_Dec(data, size, pc_); break;
      case kMethodRiscv: end = z7_BranchConv_RISCV_Dec(data, size, pc_); break;
      default: break;
    }
    const size_t converted = static_cast<size_t>(end - data);
    pc_ += static_cast<UInt32>(converted);
    return converted;
  }

  const UInt64 method_;
  std::unique_ptr<BlockStage> input_;
  BlockBuffer buffer_;
  size_t filled_ = 0;     // bytes in the buffer
  size_t converted_ = 0;  // of them, converted (at the front)
  size_t given_ = 0;      // of those, handed on
  bool inputEnded_ = false;
  UInt32 pc_ = 0;
  UInt32 x86State_ = Z7_BRANCH_CONV_ST_X86_STATE_INIT_VAL;
  Byte deltaState_[DELTA_STATE_SIZE];
  unsigned delta_ = 1;
};

// BCJ2 over its three coders' outputs and its packed range-coder stream.
class Bcj2Stage final : public BlockStage {
 public:
  // sources: the main, call and jump coders, then the range coder's stream.
  Bcj2Stage(uint64_t size, std::unique_ptr<BlockStage> sources[BCJ2_NUM_STREAMS]) : outLeft_(size) {
    for (unsigned s = 0; s < BCJ2_NUM_STREAMS; ++s) sources_[s] = std::move(sources[s]);
  }

  DecodeResult Setup() {
    for (unsigned s = 0; s < BCJ2_NUM_STREAMS; ++s) {
      buffers_[s] = NewBlockBuffer(kStreamBufferBytes);
      if (!buffers_[s]) return DecodeResult::kNoMemory;
      decoder_.bufs[s] = decoder_.lims[s] = buffers_[s].get();
    }
    Bcj2Dec_Init(&decoder_);
    return DecodeResult::kOk;
  }

  DecodeResult Next(uint8_t* into, size_t room, size_t* got) override {
    *got = 0;
    decoder_.dest = into;
    decoder_.destLim = into + static_cast<size_t>(std::min<uint64_t>(room, outLeft_));
    if (outLeft_ == 0) return Finish();
    for (;;) {
      if (Bcj2Dec_Decode(&decoder_) != SZ_OK) return DecodeResult::kDataError;
      if (decoder_.dest == decoder_.destLim) break;
      const unsigned wanted = decoder_.state;
      if (wanted >= BCJ2_NUM_STREAMS) return DecodeResult::kDataError;
      size_t read = 0;
      const DecodeResult result = Fill(wanted, &read);
      if (result != DecodeResult::kOk) return result;
      if (read == 0) return DecodeResult::kDataError;  // a stream ran dry before the output's end
    }
    *got = static_cast<size_t>(decoder_.dest - into);
    outLeft_ -= *got;
    return DecodeResult::kOk;
  }

 private:
  // Reads the next bytes of an emptied stream; the call and jump streams in
  // whole 4-byte addresses.
  DecodeResult Fill(unsigned s, size_t* read) {
    uint8_t* buffer = buffers_[s].get();
    *read = 0;
    for (;;) {
      size_t got = 0;
      const DecodeResult result = sources_[s]->Next(buffer + *read, kStreamBufferBytes - *read, &got);
      if (result != DecodeResult::kOk) return result;
      *read += got;
      if (!BCJ2_IS_32BIT_STREAM(s) || *read % 4 == 0) break;
      if (got == 0) return DecodeResult::kDataError;  // an address cut short
    }
    decoder_.bufs[s] = buffer;
    decoder_.lims[s] = buffer + *read;
    return DecodeResult::kOk;
  }

  // At the output's end: every stream must be used up and the range coder
  // done, as the whole-block decoder checks.
  DecodeResult Finish() {
    size_t read = 0;
    if (decoder_.bufs[BCJ2_STREAM_RC] == decoder_.lims[BCJ2_STREAM_RC]) {
      const DecodeResult result = Fill(BCJ2_STREAM_RC, &read);
      if (result != DecodeResult::kOk) return result;
    }
    if (Bcj2Dec_Decode(&decoder_) != SZ_OK) return DecodeResult::kDataError;
    for (unsigned s = 0; s < BCJ2_NUM_STREAMS; ++s) {
      if (decoder_.bufs[s] != decoder_.lims[s]) return DecodeResult::kDataError;
      const DecodeResult result = Fill(s, &read);
      if (result != DecodeResult::kOk) return result;
      if (read != 0) return DecodeResult::kDataError;
    }
    return Bcj2Dec_IsMaybeFinished(&decoder_) ? DecodeResult::kOk : DecodeResult::kDataError;
  }

  uint64_t outLeft_;
  std::unique_ptr<BlockStage> sources_[BCJ2_NUM_STREAMS];
  BlockBuffer buffers_[BCJ2_NUM_STREAMS];
  CBcj2Dec decoder_;
};

bool IsMainMethod(const CSzCoderInfo& coder) {
  if (coder.NumStreams != 1) return false;
  switch (coder.MethodID) {
    case kMethodCopy:
    case kMethodLzma:
    case kMethodLzma2:
    case kMethodPpmd:
    case kMethodBzip2: return true;
    default: return false;
  }
}

// The block's layout as the stream reads it.
struct BlockLayout {
  const CSzArEx& db;
  UInt32 folderIndex;
  ILookInStreamPtr look;
  const Byte* coderData;
  const UInt64* unpackSizes;    // each coder's output size
  const UInt64* packPositions;  // the block's packed streams, from the data's start
};

// A main coder over packed stream packStream, giving size bytes.
DecodeResult MakeMainStage(const BlockLayout& layout, const CSzCoderInfo& coder, UInt32 packStream, uint64_t size,
                           std::unique_ptr<BlockStage>* stage) {
  const uint64_t packSize = layout.packPositions[packStream + 1] - layout.packPositions[packStream];
  auto packed = std::make_unique<PackedStage>(layout.look, layout.db.dataPos + layout.packPositions[packStream],
                                              packSize);
  const Byte* props = layout.coderData + coder.PropsOffset;
  switch (coder.MethodID) {
    case kMethodCopy:
      if (packSize != size) return DecodeResult::kDataError;
      *stage = std::move(packed);
      return DecodeResult::kOk;
    case kMethodLzma:
    case kMethodLzma2: {
      auto lzma = std::make_unique<LzmaStage>(coder.MethodID == kMethodLzma2, size, std::move(packed));
      const DecodeResult result = lzma->Setup(props, coder.PropsSize);
      *stage = std::move(lzma);
      return result;
    }
    case kMethodPpmd: {
      auto ppmd = std::make_unique<PpmdStage>(size, std::move(packed));
      const DecodeResult result = ppmd->Setup(props, coder.PropsSize);
      *stage = std::move(ppmd);
      return result;
    }
    case kMethodBzip2: *stage = std::make_unique<Bzip2Stage>(size, std::move(packed)); return DecodeResult::kOk;
    default: return DecodeResult::kUnsupportedMethod;
  }
}

// The chain for the layouts the SDK's whole-block decoder takes: one main
// coder; a main coder and a filter behind it; BCJ2 over three main coders.
DecodeResult MakeChain(const BlockLayout& layout, const CSzFolder& folder, uint64_t size,
                       std::unique_ptr<BlockStage>* top) {
  if (folder.NumCoders < 1 || !IsMainMethod(folder.Coders[0])) return DecodeResult::kUnsupportedMethod;
  if (folder.NumCoders == 1) {
    if (folder.NumPackStreams != 1 || folder.PackStreams[0] != 0 || folder.NumBonds != 0) {
      return DecodeResult::kUnsupportedMethod;
    }
    return MakeMainStage(layout, folder.Coders[0], 0, size, top);
  }
  if (folder.NumCoders == 2) {
    const CSzCoderInfo& filter = folder.Coders[1];
    if (filter.NumStreams != 1 || folder.NumPackStreams != 1 || folder.PackStreams[0] != 0 ||
        folder.NumBonds != 1 || folder.Bonds[0].InIndex != 1 || folder.Bonds[0].OutIndex != 0) {
      return DecodeResult::kUnsupportedMethod;
    }
    std::unique_ptr<BlockStage> main;
    DecodeResult result = MakeMainStage(layout, folder.Coders[0], 0, size, &main);
    if (result != DecodeResult::kOk) return result;
    auto filterStage = std::make_unique<FilterStage>(filter.MethodID, std::move(main));
    result = filterStage->Setup(layout.coderData + filter.PropsOffset, filter.PropsSize);
    *top = std::move(filterStage);
    return result;
  }
  if (folder.NumCoders == 4) {
    const CSzCoderInfo& bcj2 = folder.Coders[3];
    if (!IsMainMethod(folder.Coders[1]) || !IsMainMethod(folder.Coders[2]) || bcj2.MethodID != kMethodBcj2 ||
        bcj2.NumStreams != 4 || folder.NumPackStreams != 4 || folder.PackStreams[0] != 2 ||
        folder.PackStreams[1] != 6 || folder.PackStreams[2] != 1 || folder.PackStreams[3] != 0 ||
        folder.NumBonds != 3 || folder.Bonds[0].InIndex != 5 || folder.Bonds[0].OutIndex != 0 ||
        folder.Bonds[1].InIndex != 4 || folder.Bonds[1].OutIndex != 1 || folder.Bonds[2].InIndex != 3 ||
        folder.Bonds[2].OutIndex != 2) {
      return DecodeResult::kUnsupportedMethod;
    }
    // Coder 2 gives the main stream (packed stream 0), coder 1 the call
    // stream (packed stream 2), coder 0 the jump stream (packed stream 3);
    // packed stream 1 is the range coder's.
    const uint64_t mainSize = layout.unpackSizes[2];
    const uint64_t callSize = layout.unpackSizes[1];
    const uint64_t jumpSize = layout.unpackSizes[0];
    if ((callSize & 3) != 0 || (jumpSize & 3) != 0 || mainSize > size || callSize > size - mainSize ||
        jumpSize != size - mainSize - callSize) {
      return DecodeResult::kDataError;
    }
    std::unique_ptr<BlockStage> sources[BCJ2_NUM_STREAMS];
    DecodeResult result = MakeMainStage(layout, folder.Coders[2], 0, mainSize, &sources[BCJ2_STREAM_MAIN]);
    if (result == DecodeResult::kOk) {
      result = MakeMainStage(layout, folder.Coders[1], 2, callSize, &sources[BCJ2_STREAM_CALL]);
    }
    if (result == DecodeResult::kOk) {
      result = MakeMainStage(layout, folder.Coders[0], 3, jumpSize, &sources[BCJ2_STREAM_JUMP]);
    }
    if (result != DecodeResult::kOk) return result;
    sources[BCJ2_STREAM_RC] = std::make_unique<PackedStage>(
        layout.look, layout.db.dataPos + layout.packPositions[1], layout.packPositions[2] - layout.packPositions[1]);
    auto stage = std::make_unique<Bcj2Stage>(size, sources);
    result = stage->Setup();
    *top = std::move(stage);
    return result;
  }
  return DecodeResult::kUnsupportedMethod;
}

}  // namespace

BlockStream::BlockStream(UInt32 folderIndex, uint64_t size, bool hasCrc, UInt32 crc, std::unique_ptr<BlockStage> top)
    : folderIndex_(folderIndex),
      size_(size),
      hasCrc_(hasCrc),
      expectedCrc_(crc),
      top_(std::move(top)),
      crc_(CRC_INIT_VAL) {}

BlockStream::~BlockStream() = default;

DecodeResult BlockStream::Open(const CSzArEx& db, UInt32 folderIndex, ILookInStreamPtr look,
                               std::unique_ptr<BlockStream>* stream) {
  const CSzAr& ar = db.db;
  CSzFolder folder;
  CSzData sd;
  const Byte* coderData = ar.CodersData + ar.FoCodersOffsets[folderIndex];
  sd.Data = coderData;
  sd.Size = ar.FoCodersOffsets[folderIndex + 1] - ar.FoCodersOffsets[folderIndex];
  if (SzGetNextFolderItem(&folder, &sd) != SZ_OK || sd.Size != 0) return DecodeResult::kDataError;
  const BlockLayout layout{db, folderIndex, look, coderData,
                           ar.CoderUnpackSizes + ar.FoToCoderUnpackSizes[folderIndex],
                           ar.PackPositions + ar.FoStartPackStreamIndex[folderIndex]};
  const uint64_t size = SzAr_GetFolderUnpackSize(&ar, folderIndex);
  std::unique_ptr<BlockStage> top;
  const DecodeResult made = MakeChain(layout, folder, size, &top);
  if (made != DecodeResult::kOk) return made;
  const bool hasCrc = SzBitWithVals_Check(&ar.FolderCRCs, folderIndex);
  stream->reset(new (std::nothrow) BlockStream(folderIndex, size, hasCrc, hasCrc ? ar.FolderCRCs.Vals[folderIndex] : 0,
                                               std::move(top)));
  return *stream ? DecodeResult::kOk : DecodeResult::kNoMemory;
}

DecodeResult BlockStream::Next(uint8_t* into, size_t room, size_t* got) {
  *got = 0;
  if (failed_) return DecodeResult::kDataError;
  DecodeResult result = top_->Next(into, room, got);
  if (result == DecodeResult::kOk && *got > size_ - position_) result = DecodeResult::kDataError;
  if (result == DecodeResult::kOk && *got == 0) {
    if (position_ != size_) {
      result = DecodeResult::kDataError;
    } else if (hasCrc_ && CRC_GET_DIGEST(crc_) != expectedCrc_) {
      result = DecodeResult::kCrcError;
    }
  }
  if (result != DecodeResult::kOk) {
    *got = 0;
    failed_ = true;
    return result;
  }
  crc_ = CrcUpdate(crc_, into, *got);
  position_ += *got;
  return DecodeResult::kOk;
}

}  // namespace archive
