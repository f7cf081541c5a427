// The control dialog's and the message box's computations, and the controls'
// drawings on memory contexts (no visible window needed but for the button).
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "control_dialog.h"
#include "download/down_api.h"
#include "frame_dialog.h"
#include "play_controls.h"
#include "play_resource_ids.h"
#include "play_view_logic.h"
#include "png_image.h"
#include "startup/language_tables.h"
#include "startup/play_reports.h"
#include "startup/play_state.h"
#include "test_support.h"

namespace {

using playview::LabelMoment;
using playview::Place;

// Colours make_images.py paints where these tests look.
constexpr COLORREF kFillColour = RGB(230, 180, 40);
constexpr COLORREF kProgressBack = RGB(60, 60, 90);
constexpr COLORREF kSpark = RGB(255, 255, 255);
// Filling the whole canvas with this colour lets a test tell pixels a drawing left untouched from
// pixels it painted; the sixth-combo-item test relies on it.
constexpr COLORREF kCanvasMarker = RGB(1, 2, 3);

// Starts GDI+ on construction and shuts it down on destruction; PlayDrawing holds one as a member,
// so each drawing test runs between the two calls.
class GdiPlusSession {
 public:
  GdiPlusSession() {
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&token_, &input, nullptr);
  }
  ~GdiPlusSession() { Gdiplus::GdiplusShutdown(token_); }

 private:
  // Filled by GdiplusStartup and handed back to GdiplusShutdown.
  ULONG_PTR token_ = 0;
};

// A 32-bit memory context of width x height filled with kCanvasMarker.
class Canvas {
 public:
  Canvas(int width, int height) : dc_(CreateCompatibleDC(nullptr)) {
    BITMAPINFO info{};
    // The negative height makes a top-down DIB, so row 0 is the top and at(x, y) reads the same
    // coordinates the drawing code used.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    // The old bitmap is kept so the destructor can select it back before deleting the section,
    // which cannot be deleted while selected.
    previous_ = SelectObject(dc_, bitmap_);
    HBRUSH brush = CreateSolidBrush(kCanvasMarker);
    RECT all{0, 0, width, height};
    FillRect(dc_, &all, brush);
    DeleteObject(brush);
  }
  ~Canvas() {
    SelectObject(dc_, previous_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  HDC dc() const { return dc_; }
  // GetPixel returns a COLORREF in the same layout RGB() builds, so results compare directly with
  // the colour constants.
  COLORREF at(int x, int y) const { return GetPixel(dc_, x, y); }

 private:
  HDC dc_;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ previous_ = nullptr;
};

TEST(PlayView, StatusLabelPlaces) {
  struct Row {
    LabelMoment moment;
    int index;
    bool moves;
    Place place;
  };
  // Each row gives a moment and an index, whether StatusLabelPlace reports a move, and the place
  // it must write; indexes -1 and 3 make some moments report no move.
  const Row rows[] = {
      {LabelMoment::kDialogStart, -1, true, {368, 311, 190, 29}},
      {LabelMoment::kDotsTick, 0, true, {368, 311, 190, 29}},
      {LabelMoment::kDotsTick, 1, true, {368, 311, 190, 29}},
      {LabelMoment::kDotsTick, 2, true, {398, 311, 160, 29}},
      {LabelMoment::kDotsTick, 3, false, {}},
      {LabelMoment::kNothingToDownload, 0, true, {328, 331, 382, 39}},
      {LabelMoment::kNothingToDownload, 2, true, {376, 331, 434, 39}},
      {LabelMoment::kNothingToDownload, -1, false, {}},
      {LabelMoment::kProgress, 0, true, {195, 331, 615, 39}},
      {LabelMoment::kProgress, 1, true, {255, 331, 555, 39}},
      {LabelMoment::kProgress, 3, false, {}},
      {LabelMoment::kUnpack, 0, true, {328, 331, 382, 39}},
      {LabelMoment::kUnpack, 1, true, {376, 331, 434, 39}},
      {LabelMoment::kUnpack, 3, false, {}},
      {LabelMoment::kDownloadStart, 0, true, {356, 331, 454, 39}},
      {LabelMoment::kDownloadStart, 2, true, {376, 331, 434, 39}},
      {LabelMoment::kDownloadStart, -1, false, {}},
      {LabelMoment::kClientStart, 0, true, {366, 331, 444, 39}},
      {LabelMoment::kClientStart, 1, true, {376, 331, 434, 39}},
      {LabelMoment::kClientStart, 3, false, {}},
  };
  for (const Row& row : rows) {
    // Pre-filled with -9 so a call that reports a move but leaves the place unwritten fails the
    // comparison.
    Place place{-9, -9, -9, -9};
    EXPECT_EQ(playview::StatusLabelPlace(row.moment, row.index, &place), row.moves)
        << static_cast<int>(row.moment) << " index " << row.index;
    if (row.moves) {
      EXPECT_TRUE(place == row.place) << static_cast<int>(row.moment) << " index " << row.index;
    }
  }
}

// Steps from 0 for 40 ticks: 98 at tick 33, then 100 from tick 34 on, so the value must hold at
// 100 once reached.
TEST(PlayView, DisplayedPercentReaches100After34TicksAndStays) {
  int percent = 0;
  for (int tick = 1; tick <= 40; ++tick) {
    percent = playview::NextDisplayedPercent(percent);
    if (tick == 33) {
      EXPECT_EQ(percent, 98);
    }
    if (tick >= 34) {
      EXPECT_EQ(percent, 100) << tick;
    }
  }
}

TEST(PlayView, ProgressTextMegabytesAreWholeKilobytesFirst) {
  struct Row {
    int percent;
    int64_t done;
    const wchar_t* expected;
  };
  // Row one: 5243 bytes of 1048576 would round to 0.01M if divided directly (0.0050); taken as 5
  // whole KiB first, 5 / 1024 = 0.0049 shows 0.00M.
  const Row rows[] = {
      {0, 5243, L"Downloaded:0% (0.00M/1.00M) Download Speed:2.50K/S"},
      {100, 1048576, L"Downloaded:100% (1.00M/1.00M) Download Speed:2.50K/S"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(playview::FormatProgressText(playview::kEnglishProgressFormat, row.percent, row.done, 1048576, 2.5),
              row.expected);
  // A table whose text asks for other arguments falls back to the English form.
  EXPECT_EQ(playview::FormatProgressText(L"%s%n", 1, 0, 0, 0), L"Downloaded:1% (0.00M/0.00M) Download Speed:0.00K/S");
}

// The expectations fit a sum that lags one message: after 300 it is 0 / 1 = 0, after 100 it is 300
// / 2 = 150.
TEST(PlayView, AverageUsesThePreviousMessagesSpeed) {
  playview::AverageSpeed average;
  average.Add(300.0);
  EXPECT_EQ(average.Whole(), 0);
  average.Add(100.0);
  EXPECT_EQ(average.Whole(), 150);
}

TEST(PlayView, ButtonImagesByLanguage) {
  using playview::BoxButton;
  struct Row {
    BoxButton button;
    int index;
    playview::ButtonImages images;
  };
  // Each entry lists normal, hover, pressed and background picture ids; only kConfirm at index 3
  // has a background (1271) that differs from its normal picture.
  const Row rows[] = {
      {BoxButton::kCancel, 3, {1274, 1273, 1275, 1274}},  {BoxButton::kConfirm, 3, {1280, 1279, 1281, 1271}},
      {BoxButton::kConfirm, -1, {1250, 1249, 1251, 1250}}, {BoxButton::kCancel, -1, {1253, 1252, 1254, 1253}},
      {BoxButton::kDownload, -1, {1265, 1264, 1266, 1265}}, {BoxButton::kDownload, 1, {1268, 1267, 1269, 1268}},
      {BoxButton::kConfirm, 2, {1271, 1270, 1272, 1271}},
  };
  for (const Row& row : rows) {
    const playview::ButtonImages got = playview::BoxButtonImages(row.button, row.index);
    EXPECT_EQ(got.normal, row.images.normal);
    EXPECT_EQ(got.hover, row.images.hover);
    EXPECT_EQ(got.pressed, row.images.pressed);
    EXPECT_EQ(got.background, row.images.background);
  }
}

TEST(PlayView, AnimationNeverShowsTheLastKey) {
  // 26 and 12 are the logo and spinner frame counts; over 100 ticks the index stays in 1..count-1,
  // so the key equal to count is never shown.
  for (int count : {26, 12}) {
    int index = 0;
    for (int tick = 0; tick < 100; ++tick) {
      index = NextFrameIndex(index, count);
      ASSERT_GE(index, 1);
      ASSERT_LT(index, count);
    }
  }
}

// The progress handler without a window: which messages change the text.
TEST(PlayView, ProgressMessagesOutsideTheirRangeAreIgnored) {
  starttest::TempFolder folder;
  // Pointing InstallFolder at a temporary folder with an ini subfolder keeps the language table
  // load and the dialog's writes out of any real install.
  InstallFolder = folder.path();
  CreateDirectoryW((folder / L"ini").c_str(), nullptr);
  LanguageIndex = 0;
  ASSERT_EQ(LoadLanguageTable(0), 1);
  // Built with a null parent and never created as a window; the handler is called directly.
  CTarvekStartupDlg dialog(nullptr);
  DownProgress block{};
  block.percent = 0;
  block.done = 5243;
  block.total = 1048576;
  block.speed = 8;
  dialog.OnDownProgress(reinterpret_cast<WPARAM>(&block), kDownProgressTag);
  EXPECT_EQ(dialog.statusLabel().text().rfind(L"Downloaded:0%", 0), 0u) << dialog.statusLabel().text();
  const std::wstring before = dialog.statusLabel().text();
  // Percentages outside 0..100, here 101 and -1, must leave the label's text as it was.
  for (int percent : {101, -1}) {
    block.percent = percent;
    dialog.OnDownProgress(reinterpret_cast<WPARAM>(&block), kDownProgressTag);
    EXPECT_EQ(dialog.statusLabel().text(), before) << percent;
  }
  // A call with kNothingToDownload and 998 as its second argument must not change the text either.
  dialog.OnDownProgress(kNothingToDownload, 998);
  EXPECT_EQ(dialog.statusLabel().text(), before);
  // A pointer that cannot be read is ignored, not a crash.
  dialog.OnDownProgress(static_cast<WPARAM>(0x10), kDownProgressTag);
  EXPECT_EQ(dialog.statusLabel().text(), before);
  block.percent = 50;
  dialog.OnDownProgress(reinterpret_cast<WPARAM>(&block), kDownProgressTag);
  // The average counts only the two accepted messages, each at speed 8: (0 + 8) / 2 = 4, and
  // ReadPelInfo reports it as "4KB/S".
  EXPECT_EQ(dialog.GetAverageSpeed(), 4);
  EXPECT_EQ(ReadPelInfo().averageSpeed, L"4KB/S");
}

class PlayDrawing : public ::testing::Test {
 protected:
  GdiPlusSession gdiplus_;
};

TEST_F(PlayDrawing, ProgressFillAndSpark) {
  CBmpProgCtrl bar;
  bar.SetRange(0, 100);
  // lastFill / firstBack: the last fill pixel and the first background pixel
  // on row y 70 outside the spark (the spark covers y 49..84).
  struct Row {
    int position;
    int fill;
    int lastFill;
    int firstBack;
  };
  // Fill widths follow position * 302 / 100 with the remainder dropped: 1 gives 3, 50 gives 151,
  // 100 gives 302.
  for (const Row& row : {Row{1, 3, 4, 5}, Row{50, 151, 120, 172}, Row{100, 302, 299, 300}}) {
    ASSERT_TRUE(bar.SetPos(row.position, L""));
    EXPECT_EQ(bar.FillWidth(), row.fill);
    Canvas canvas(304, 96);
    bar.Draw(canvas.dc(), 304, 96);
    EXPECT_EQ(canvas.at(row.lastFill, 70), kFillColour) << row.position;
    EXPECT_EQ(canvas.at(row.firstBack, 70), kProgressBack) << row.position;
    if (row.position == 1) {
      // The spark's last 3 pixels at x 21..23.
      EXPECT_EQ(canvas.at(20, 50), kProgressBack);
      EXPECT_EQ(canvas.at(21, 50), kSpark);
      EXPECT_EQ(canvas.at(23, 50), kSpark);
      EXPECT_EQ(canvas.at(24, 50), kProgressBack);
    }
    if (row.position == 50) {
      // The spark ends with the fill: x 21 + 151 - 36 = 136 to 171.
      EXPECT_EQ(canvas.at(135, 50), kProgressBack);
      EXPECT_EQ(canvas.at(136, 50), kSpark);
      EXPECT_EQ(canvas.at(171, 50), kSpark);
    }
    // At full position row 50 shows only the background, sampled every 7 pixels: no spark is
    // drawn.
    if (row.position == 100) {
      for (int x = 0; x < 304; x += 7) ASSERT_EQ(canvas.at(x, 50), kProgressBack) << x;
    }
  }
  // A position past the range is refused and the bar keeps 100.
  EXPECT_FALSE(bar.SetPos(101, L""));
  EXPECT_EQ(bar.position(), 100);
}

TEST_F(PlayDrawing, FrameDrawsTheSpinnerOnlyWhenVisible) {
  // The frame pictures are process-wide, so each test loads them and releases them at its end.
  LoadFrameImages();
  LoadFrameMaps();
  // Spinner key 1 lights the dot right of its centre: (378 + 90, 321 + 60).
  const POINT dot{kSpinnerOrigin.x + 90, kSpinnerOrigin.y + 60};
  Canvas without(866, 517), with(866, 517);
  // The two compositions differ only in the last argument: the pixel at the spinner's dot must
  // differ and the background band at (100, 465) must match.
  ComposeFrame(without.dc(), 1, 1, false);
  ComposeFrame(with.dc(), 1, 1, true);
  EXPECT_NE(without.at(dot.x, dot.y), with.at(dot.x, dot.y));
  EXPECT_EQ(without.at(100, 465), with.at(100, 465));  // the background's band
  EXPECT_EQ(with.at(100, 465), RGB(32, 96, 160));
  // Releasing the maps and both pictures lets a later test load them afresh, so its first
  // PremultipliedPixels call builds the kept pixels again.
  FreeFrameMaps();
  FrameImage.reset();
  LabelBackImage.reset();
}

// A frame composed over the kept premultiplied background, at its first use
// and after, is pixel for pixel the frame drawn from the picture itself.
TEST_F(PlayDrawing, TheKeptBackgroundComposesTheSameFrameAsDrawingIt) {
  LoadFrameImages();
  LoadFrameMaps();
  const int width = FrameImage->width();
  const int height = FrameImage->height();
  const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
  std::vector<BYTE> drawn(bytes, 0);
  {
    // The bitmap draws straight into the vector at a stride of width * 4; the block ends first so
    // the Graphics and the Bitmap are gone before the bytes are compared.
    Gdiplus::Bitmap pixels(width, height, width * 4, PixelFormat32bppPARGB, drawn.data());
    Gdiplus::Graphics graphics(&pixels);
    ComposeFrame(graphics, 5, 3, true);
  }
  // The first pass builds the kept background and the second reuses it; both must equal the
  // directly drawn frame byte for byte.
  for (const char* use : {"first", "again"}) {
    SCOPED_TRACE(use);
    std::vector<BYTE> composed(bytes, 0);
    ComposeFramePixels(composed.data(), width, height, 5, 3, true);
    // The kept pixels hold exactly four bytes for each pixel of the frame picture.
    EXPECT_EQ(bytes, FrameImage->PremultipliedPixels().size());
    EXPECT_TRUE(composed == drawn);
  }
  FreeFrameMaps();
  FrameImage.reset();
  LabelBackImage.reset();
}

TEST_F(PlayDrawing, SixthComboItemDrawsNoFace) {
  CPngComboBox combo;
  // With six items, index 0 draws a face and returns true, while index 5 returns false and leaves
  // row 15 in the marker colour.
  for (int i = 0; i < 6; ++i) combo.AddItem(L"item " + std::to_wstring(i), 0, RGB(255, 255, 255));
  Canvas first(297, 30), sixth(297, 30);
  EXPECT_TRUE(combo.Draw(first.dc(), 297, 30, 0));
  EXPECT_NE(first.at(0, 0), kCanvasMarker);
  EXPECT_FALSE(combo.Draw(sixth.dc(), 297, 30, 5));
  for (int x = 0; x < 297; x += 13) ASSERT_EQ(sixth.at(x, 15), kCanvasMarker) << x;
}

TEST_F(PlayDrawing, PressedButtonKeepsItsPictureUntilTheMouseLeaves) {
  // The button needs a real window: a hidden popup parent with a 99 x 37 BUTTON child of id 1032
  // that Attach finds by id.
  HWND parent = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(parent, nullptr);
  CreateWindowExW(0, L"BUTTON", L"", WS_CHILD | WS_VISIBLE, 0, 0, 99, 37, parent,
                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(1032)), nullptr, nullptr);
  {
    CTButton button;
    ASSERT_TRUE(button.Attach(parent, 1032));
    // The same normal, hover, pressed and background ids that BoxButtonImages gives kConfirm at
    // index -1.
    button.SetImages(1250, 1249, 1251, 1250, 0, 0, 0, 0);
    EXPECT_EQ(button.CurrentPictureId(false), 1250);
    button.OnHoverTick(true);
    EXPECT_EQ(button.CurrentPictureId(false), 1249);
    // The press and release are sent straight to the control; afterwards a hover tick with the
    // mouse still over it keeps kPressed, and only a tick with false returns to normal.
    SendMessageW(button.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, 0);
    SendMessageW(button.hwnd(), WM_LBUTTONUP, 0, 0);
    button.OnHoverTick(true);
    EXPECT_EQ(button.state(), CTButton::kPressed);
    EXPECT_EQ(button.CurrentPictureId(false), 1251);
    button.OnHoverTick(false);
    EXPECT_EQ(button.state(), CTButton::kNormal);
    EXPECT_EQ(button.CurrentPictureId(false), 1250);
    EXPECT_EQ(button.CurrentPictureId(true), 1251);  // drawn disabled: the pressed picture
  }
  DestroyWindow(parent);
}

}  // namespace
