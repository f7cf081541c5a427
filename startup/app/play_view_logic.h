// What the control dialog and the message box compute, free of windows so it
// can be tested without a display: where the status label goes, the waiting
// percentage, the progress text, the average speed and the button pictures.
#pragma once

#include <cstdint>
#include <string>

namespace playview {

struct Place {
  int x, y, width, height;
  bool operator==(const Place& other) const {
    return x == other.x && y == other.y && width == other.width && height == other.height;
  }
};

// Moments at which the control dialog places its status label.
enum class LabelMoment { kDialogStart, kDotsTick, kNothingToDownload, kProgress, kUnpack, kDownloadStart, kClientStart };

// The status label's place at moment for languageIndex; false when the label
// keeps its current place.
bool StatusLabelPlace(LabelMoment moment, int32_t languageIndex, Place* place);
// Where an unpack message moves the label when the package text holds a '-'.
constexpr Place kUnpackNamePlace = {366, 331, 444, 39};

// The waiting percentage after one more tick of the 1000 ms timer.
int NextDisplayedPercent(int percent);

// The progress text: format (the DownloadKb text, conversions %d %f %f %f in
// that order) filled with the percent, the megabytes done and of the total
// (bytes / 1024 in whole numbers, then * 1/1024) and the speed. A format with
// other conversions is replaced by the English one, so a damaged table can
// never read arguments that are not there.
std::wstring FormatProgressText(const std::wstring& format, int percent, int64_t done, int64_t total, double speed);
constexpr wchar_t kEnglishProgressFormat[] = L"Downloaded:%d%% (%.2fM/%.2fM) Download Speed:%.2fK/S";

// The running average of the download speed: each average uses the speed of
// the previous message.
struct AverageSpeed {
  double last = 0;
  double average = 0;
  // Takes one message's speed.
  void Add(double speed);
  int Whole() const { return static_cast<int>(average); }
};

// The four pictures of a message-box button (normal, hover, pressed, background).
struct ButtonImages {
  int normal, hover, pressed, background;
};
enum class BoxButton { kConfirm, kDownload, kCancel };
ButtonImages BoxButtonImages(BoxButton button, int32_t languageIndex);

}  // namespace playview
