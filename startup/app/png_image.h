// PNG pictures from play's resources as GDI+ images, and the process-wide
// pictures of the frame and the labels.
#pragma once

// clang-format off
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>
// clang-format on

#include <map>
#include <memory>
#include <vector>

// One GDI+ image (none when nothing is loaded).
class CGdiPlusPng {
 public:
  CGdiPlusPng() = default;
  virtual ~CGdiPlusPng() { delete image_; }
  CGdiPlusPng(const CGdiPlusPng&) = delete;
  CGdiPlusPng& operator=(const CGdiPlusPng&) = delete;

  Gdiplus::Image* image() const { return image_; }
  bool empty() const { return image_ == nullptr; }
  int width() const { return image_ ? static_cast<int>(image_->GetWidth()) : 0; }
  int height() const { return image_ ? static_cast<int>(image_->GetHeight()) : 0; }

 protected:
  Gdiplus::Image* image_ = nullptr;
};

// A picture loaded from a resource; the picture's bytes stay in a movable
// global block for as long as the image exists (GDI+ reads them lazily).
class CGdiPlusPngResource : public CGdiPlusPng {
 public:
  CGdiPlusPngResource() = default;
  CGdiPlusPngResource(int id, const wchar_t* type = L"PNG", HMODULE module = nullptr) { Load(id, type, module); }
  ~CGdiPlusPngResource() override { Release(); }

  // Replaces any earlier picture by resource id of type in module (null: the
  // program); false (and empty) when it is missing, empty or not a picture.
  bool Load(int id, const wchar_t* type = L"PNG", HMODULE module = nullptr);
  void Release();

  // The picture as drawn onto a fully transparent premultiplied-ARGB canvas
  // of its own size (top-down rows of width() * 4 bytes): drawn once, at the
  // first call, and kept until the picture is released, so a frame shown 40
  // times a second copies it instead of converting and blending it again.
  // Empty when there is no picture or it cannot be drawn. Used from one
  // thread (the window's).
  const std::vector<BYTE>& PremultipliedPixels() const;

 private:
  HGLOBAL block_ = nullptr;
  mutable std::vector<BYTE> premultiplied_;
};

// The frame's background (PNG 1036) and the labels' background (PNG 1222).
extern std::unique_ptr<CGdiPlusPngResource> FrameImage;
extern std::unique_ptr<CGdiPlusPngResource> LabelBackImage;
// Logo frames (keys 1..26: PNG 1041..1066) and spinner frames (1..12: 1236..1247).
extern std::map<int, std::unique_ptr<CGdiPlusPngResource>> LogoFrames;
extern std::map<int, std::unique_ptr<CGdiPlusPngResource>> SpinnerFrames;

int LoadFrameImages();
int LoadFrameMaps();
void FreeFrameMaps();
