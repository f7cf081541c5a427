/*
 * Loads PNG pictures from the module's resources into GDI+ images and holds the program's shared
 * pictures: the frame, the label backdrop, and the logo and spinner frame sequences. Load copies a
 * resource into a movable global block, decodes it through a stream over that block, and keeps the
 * block until Release. PremultipliedPixels caches a premultiplied 32-bit copy of the image on
 * first use.
 */
#include "png_image.h"

#include <cstring>

#include "play_resource_ids.h"

std::unique_ptr<CGdiPlusPngResource> FrameImage;
std::unique_ptr<CGdiPlusPngResource> LabelBackImage;
std::map<int, std::unique_ptr<CGdiPlusPngResource>> LogoFrames;
std::map<int, std::unique_ptr<CGdiPlusPngResource>> SpinnerFrames;

namespace {

constexpr int kLogoFrameCount = 26;
constexpr int kSpinnerFrameCount = 12;

// A stream over a global block that leaves the block to its owner.
class ScopedStream {
 public:
  explicit ScopedStream(HGLOBAL block) {
    // FALSE keeps the block when the stream is released; Release frees it.
    if (FAILED(CreateStreamOnHGlobal(block, FALSE, &stream_))) stream_ = nullptr;
  }
  ~ScopedStream() {
    if (stream_) stream_->Release();
  }
  ScopedStream(const ScopedStream&) = delete;
  ScopedStream& operator=(const ScopedStream&) = delete;
  IStream* get() const { return stream_; }

 private:
  IStream* stream_ = nullptr;
};

}  // namespace

bool CGdiPlusPngResource::Load(int id, const wchar_t* type, HMODULE module) {
  Release();
  if (!module) module = GetModuleHandleW(nullptr);
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), type);
  if (!found) return false;
  const DWORD size = SizeofResource(module, found);
  HGLOBAL loaded = size ? LoadResource(module, found) : nullptr;
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes) return false;
  // The stream needs a global memory handle, so the resource bytes are copied into a movable block
  // of their own.
  block_ = GlobalAlloc(GMEM_MOVEABLE, size);
  if (!block_) return false;
  void* copy = GlobalLock(block_);
  if (!copy) {
    GlobalFree(block_);
    block_ = nullptr;
    return false;
  }
  std::memcpy(copy, bytes, size);
  {
    ScopedStream stream(block_);
    if (stream.get()) image_ = Gdiplus::Image::FromStream(stream.get());
  }
  // Any failure releases everything, leaving an empty picture.
  if (image_ && image_->GetLastStatus() == Gdiplus::Ok) return true;
  Release();
  return false;
}

const std::vector<BYTE>& CGdiPlusPngResource::PremultipliedPixels() const {
  // The pixels are computed once; later calls return the cached copy.
  if (!premultiplied_.empty() || !image_) return premultiplied_;
  const int w = width();
  const int h = height();
  if (w <= 0 || h <= 0) return premultiplied_;
  std::vector<BYTE> pixels(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0);
  bool drawn = false;
  {
    // The bitmap writes straight into pixels, with a stride of w * 4, and its scope ends before
    // the vector is moved.
    Gdiplus::Bitmap canvas(w, h, w * 4, PixelFormat32bppPARGB, pixels.data());
    Gdiplus::Graphics graphics(&canvas);
    drawn = graphics.DrawImage(image_, 0, 0, w, h) == Gdiplus::Ok;
  }
  // A failed draw leaves the cache empty, so the next call tries again.
  if (drawn) premultiplied_ = std::move(pixels);
  return premultiplied_;
}

void CGdiPlusPngResource::Release() {
  premultiplied_.clear();
  premultiplied_.shrink_to_fit();
  // The image is deleted before the block it was decoded from is freed.
  delete image_;
  image_ = nullptr;
  if (block_) {
    GlobalUnlock(block_);
    GlobalFree(block_);
    block_ = nullptr;
  }
}

int LoadFrameImages() {
  FrameImage = std::make_unique<CGdiPlusPngResource>(IDP_FRAME);
  LabelBackImage = std::make_unique<CGdiPlusPngResource>(IDP_LABEL_BACK);
  return 1;
}

int LoadFrameMaps() {
  for (int key = 1; key <= kLogoFrameCount; ++key)
    LogoFrames[key] = std::make_unique<CGdiPlusPngResource>(IDP_LOGO_FIRST + key - 1);
  for (int key = 1; key <= kSpinnerFrameCount; ++key)
    SpinnerFrames[key] = std::make_unique<CGdiPlusPngResource>(IDP_SPINNER_FIRST + key - 1);
  return 1;
}

void FreeFrameMaps() {
  LogoFrames.clear();
  SpinnerFrames.clear();
}
