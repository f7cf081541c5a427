/*
 * Computes, without any windows, the numbers and texts the play dialogs show: the status label's
 * rectangle for each moment and language, the simulated waiting percentage, the progress line, a
 * running speed average and the picture ids for the message-box buttons. All results depend only
 * on the arguments, apart from the state AverageSpeed carries from one call to the next.
 */
#include "play_view_logic.h"

#include <cwchar>

namespace playview {
namespace {

constexpr size_t kProgressTextChars = 260;  // the label's text buffer

// True when format's conversions are exactly %d then three %f (with flags,
// width or precision); "%%" is a plain percent sign.
bool IsProgressFormat(const std::wstring& format) {
  // The conversion letters must appear in exactly this order.
  static const wchar_t kExpected[] = {L'd', L'f', L'f', L'f'};
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != L'%') continue;
    ++i;
    if (i < format.size() && format[i] == L'%') continue;
    while (i < format.size() && (format[i] == L'.' || (format[i] >= L'0' && format[i] <= L'9'))) ++i;
    // Fails on a fifth conversion, a wrong letter, or a '%' at the end of the string.
    if (i >= format.size() || next >= 4 || format[i] != kExpected[next]) return false;
    ++next;
  }
  return next == 4;
}

}  // namespace

bool StatusLabelPlace(LabelMoment moment, int32_t languageIndex, Place* place) {
  const bool english = languageIndex == 0;
  // Indices 1 and 2 share one layout for the later moments.
  const bool arabicOrTraditional = languageIndex == 1 || languageIndex == 2;
  if (moment == LabelMoment::kDialogStart) {
    *place = {368, 311, 190, 29};
    return true;
  }
  if (moment == LabelMoment::kDotsTick) {
    if (languageIndex == 0 || languageIndex == 1) *place = {368, 311, 190, 29};
    else if (languageIndex == 2) *place = {398, 311, 160, 29};
    else return false;
    return true;
  }
  // Any other language keeps the label where it is, except at dialog start.
  if (!english && !arabicOrTraditional) return false;
  switch (moment) {
    case LabelMoment::kNothingToDownload:
    case LabelMoment::kUnpack:
      *place = english ? Place{328, 331, 382, 39} : Place{376, 331, 434, 39};
      return true;
    case LabelMoment::kProgress:
      *place = english ? Place{195, 331, 615, 39} : Place{255, 331, 555, 39};
      return true;
    case LabelMoment::kDownloadStart:
      *place = english ? Place{356, 331, 454, 39} : Place{376, 331, 434, 39};
      return true;
    case LabelMoment::kClientStart:
      *place = english ? Place{366, 331, 444, 39} : Place{376, 331, 434, 39};
      return true;
    default:
      return false;
  }
}

int NextDisplayedPercent(int percent) {
  // From 94 the values run 97, then 99, then stay at 99. From 93 they run 96, 98, 100.
  if (percent < 95) return percent + 3;
  if (percent < 99) return percent + 2;
  return percent;
}

std::wstring FormatProgressText(const std::wstring& format, int percent, int64_t done, int64_t total, double speed) {
  const std::wstring& used = IsProgressFormat(format) ? format : std::wstring(kEnglishProgressFormat);
  // The bytes are divided by 1024 as whole numbers before scaling: 1,000,000 bytes becomes 976,
  // then 976 / 1024 = 0.953125 megabytes.
  const double doneMb = static_cast<double>(done / 1024) * (1.0 / 1024);
  const double totalMb = static_cast<double>(total / 1024) * (1.0 / 1024);
  wchar_t text[kProgressTextChars] = {};
  const int n = std::swprintf(text, kProgressTextChars, used.c_str(), percent, doneMb, totalMb, speed);
  // A negative result, from an error or from text that does not fit in 260 characters, takes the
  // buffer up to its first null character.
  return n < 0 ? std::wstring(text) : std::wstring(text, static_cast<size_t>(n));
}

void AverageSpeed::Add(double speed) {
  // The whole part of the old average, taken modulo 2^32 as an unsigned number.
  const auto whole = static_cast<uint32_t>(static_cast<int64_t>(average));
  // The new speed counts only from the next call. With last 100 and an average of 50.7, the new
  // average is (100 + 50) * 0.5 = 75.
  average = (last + whole) * 0.5;
  last = speed;
}

ButtonImages BoxButtonImages(BoxButton button, int32_t languageIndex) {
  switch (button) {
    case BoxButton::kConfirm:
      // Any index other than 1 to 3 gets the last set of each case.
      if (languageIndex == 1) return {1259, 1258, 1260, 1259};
      if (languageIndex == 2) return {1271, 1270, 1272, 1271};
      if (languageIndex == 3) return {1280, 1279, 1281, 1271};
      return {1250, 1249, 1251, 1250};
    case BoxButton::kDownload:
      if (languageIndex == 1) return {1268, 1267, 1269, 1268};
      if (languageIndex == 2) return {1277, 1276, 1278, 1277};
      if (languageIndex == 3) return {1283, 1282, 1284, 1283};
      return {1265, 1264, 1266, 1265};
    case BoxButton::kCancel:
    default:
      if (languageIndex == 1) return {1262, 1261, 1263, 1262};
      if (languageIndex == 2 || languageIndex == 3) return {1274, 1273, 1275, 1274};
      return {1253, 1252, 1254, 1253};
  }
}

}  // namespace playview
