/*
 * Runs the message box. The owner sets the type, the owner rectangle and the text before the
 * window exists. OnInitDialog then centres the box over that rectangle and lays out and skins the
 * controls for the chosen type. Every WM_PAINT goes through Draw, which fills the box, draws the
 * loaded picture and writes the prompt. Confirm, Cancel and Close end the dialog with IDOK or
 * IDCANCEL, while the download button opens the installer address and ends the whole process.
 */
#include "message_box_dialog.h"

#include <shellapi.h>

#include "base/bounded_copy.h"
#include "dialogs/scoped_gdi.h"
#include "play_resource_ids.h"
#include "play_view_logic.h"
#include "startup/play_engine.h"
#include "startup/play_reports.h"
#include "startup/play_state.h"
#include "startup/play_ui.h"

namespace {

constexpr wchar_t kYaHei[] = L"\x5FAE\x8F6F\x96C5\x9ED1";  // 微软雅黑
constexpr int kButtonWidth = 99;
constexpr int kButtonHeight = 37;
constexpr COLORREF kBoxFill = RGB(35, 35, 77);

// A null handle is skipped, so a control missing from the template is left alone.
void Place(HWND window, int x, int y, int width, int height) {
  if (window) MoveWindow(window, x, y, width, height, TRUE);
}

void ApplyImages(CTButton& button, playview::BoxButton which) {
  const playview::ButtonImages images = playview::BoxButtonImages(which, LanguageIndex);
  button.SetImages(images.normal, images.hover, images.pressed, images.background, 0, 0, 0, 0);
}

}  // namespace

CDlgMessageBox::CDlgMessageBox(HWND parent) : Dialog(IDD_MESSAGE_BOX, parent) { background_.Load(IDP_BOX_BACK); }

// True only for an Enter or Escape keydown; every other message returns false and goes on as
// usual.
bool CDlgMessageBox::PreTranslateMessage(MSG& message) {
  return message.message == WM_KEYDOWN && (message.wParam == VK_RETURN || message.wParam == VK_ESCAPE);
}

// The language box needs only Confirm's images, while the retry box also skins download and
// cancel. Other box types never call this and apply Confirm's images themselves.
void CDlgMessageBox::SetUpButtonImages() {
  ApplyImages(confirm_, playview::BoxButton::kConfirm);
  if (boxType_ == kRetryBox) {
    ApplyImages(download_, playview::BoxButton::kDownload);
    ApplyImages(cancel_, playview::BoxButton::kCancel);
  }
}

BOOL CDlgMessageBox::OnInitDialog() {
  language_.Attach(hwnd_, IDC_BOX_LANGUAGE);
  confirm_.Attach(hwnd_, IDC_BOX_CONFIRM);
  cancel_.Attach(hwnd_, IDC_BOX_CANCEL);
  close_.Attach(hwnd_, IDC_BOX_CLOSE);
  download_.Attach(hwnd_, IDC_BOX_DOWNLOAD);
  const int width = background_.width(), height = background_.height();
  const auto ownerWidth = static_cast<unsigned>(ownerRect_.right - ownerRect_.left);
  const auto ownerHeight = static_cast<unsigned>(ownerRect_.bottom - ownerRect_.top);
  // Centres over the owner: an owner 800 wide at x 100 and a picture 400 wide give left = 100 +
  // (800 - 400) / 2 = 300.
  const int left = ownerRect_.left + static_cast<int>((ownerWidth - static_cast<unsigned>(width)) / 2);
  const int top = ownerRect_.top + static_cast<int>((ownerHeight - static_cast<unsigned>(height)) / 2);
  MoveWindow(hwnd_, left, top, width, height, FALSE);
  const std::wstring ok = ReadLanguageText(kTextOk);
  if (boxType_ == kLanguageBox) {
    Place(confirm_.hwnd(), 142, 180, kButtonWidth, kButtonHeight);
    confirm_.SetTextStyle(0, 0, kYaHei, 18, true);
    confirm_.SetText(ok);
    ShowWindow(download_.hwnd(), SW_HIDE);
    language_.AddItem(LanguageNames[kNameEnglish], 0, RGB(255, 255, 255));
    language_.AddItem(LanguageNames[kNameArabic], 0, RGB(255, 255, 255));
    language_.SetItemFont(20, kYaHei, true, 0);
    language_.SetArrowImages(IDP_ARROW_PRESSED, IDP_ARROW);
    // Index 0 is the first item added above, so the combo opens on English.
    SendMessageW(language_.hwnd(), CB_SETCURSEL, 0, 0);
    Place(language_.hwnd(), 42, 98, 297, 83);
    ShowWindow(cancel_.hwnd(), SW_HIDE);
    ShowWindow(close_.hwnd(), SW_HIDE);
    SetUpButtonImages();
  } else if (boxType_ == kRetryBox) {
    Place(confirm_.hwnd(), 41, 180, kButtonWidth, kButtonHeight);
    Place(download_.hwnd(), 144, 180, kButtonWidth, kButtonHeight);
    Place(cancel_.hwnd(), 247, 180, kButtonWidth, kButtonHeight);
    for (CTButton* button : {&confirm_, &download_, &cancel_}) button->SetTextStyle(0, 0, kYaHei, 14, true);
    confirm_.SetText(ok);
    download_.SetText(ok);
    cancel_.SetText(ReadLanguageText(kTextCancle));
    ShowWindow(language_.hwnd(), SW_HIDE);
    ShowWindow(close_.hwnd(), SW_HIDE);
    SetUpButtonImages();
  } else {
    // Other boxes (the kit's own) show the prompt and Confirm only.
    Place(confirm_.hwnd(), 142, 180, kButtonWidth, kButtonHeight);
    ApplyImages(confirm_, playview::BoxButton::kConfirm);
    for (HWND hidden : {language_.hwnd(), cancel_.hwnd(), close_.hwnd(), download_.hwnd()}) ShowWindow(hidden, SW_HIDE);
  }
  // Runs last, after every control is attached, placed and skinned, so the callback sees the
  // finished layout.
  if (onCreated_) onCreated_(hwnd_);
  return TRUE;
}

void CDlgMessageBox::Draw(HDC dc, int width, int height) const {
  {
    // The braces end the canvas, brush and graphics before the prompt is drawn straight onto dc.
    // Where the picture is transparent or was never loaded, kBoxFill shows through, and the whole
    // face reaches dc in one BitBlt.
    dlg::MemoryCanvas canvas(dc, width, height);
    if (!canvas.valid()) return;
    dlg::ScopedBrush fill(CreateSolidBrush(kBoxFill));
    RECT client{0, 0, width, height};
    FillRect(canvas.get(), &client, fill.get());
    if (!background_.empty()) {
      Gdiplus::Graphics graphics(canvas.get());
      graphics.DrawImage(background_.image(), Gdiplus::Rect(0, 0, width, height), 0, 0, width, height,
                         Gdiplus::UnitPixel);
    }
    BitBlt(dc, 0, 0, width, height, canvas.get(), 0, 0, SRCCOPY);
  }
  const bool language = boxType_ == kLanguageBox;
  LOGFONTW logFont{};
  logFont.lfHeight = language ? 19 : 18;
  logFont.lfWeight = FW_BOLD;
  logFont.lfCharSet = DEFAULT_CHARSET;
  base::CopyText(logFont.lfFaceName, kYaHei);
  dlg::ScopedFont font(CreateFontIndirectW(&logFont));
  dlg::ScopedSelect select(dc, font.get());
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, language ? RGB(225, 216, 207) : RGB(255, 255, 255));
  // The language box writes its prompt in a short band above the combo; every other type gets the
  // larger area above the buttons.
  RECT rect = language ? RECT{39, 45, 370, 90} : RECT{50, 75, 370, 210};
  DrawTextW(dc, text_.c_str(), static_cast<int>(text_.size()), &rect, DT_WORDBREAK | DT_LEFT | DT_TOP);
}

bool CDlgMessageBox::OnMessage(UINT message, WPARAM, LPARAM, LRESULT& result) {
  // Reporting the background as erased leaves it uncleared, since WM_PAINT repaints the whole
  // client area anyway.
  if (message == WM_ERASEBKGND) {
    result = TRUE;
    return true;
  }
  if (message != WM_PAINT) return false;
  dlg::ScopedPaint paint(hwnd_);
  RECT client{};
  GetClientRect(hwnd_, &client);
  Draw(paint.get(), client.right, client.bottom);
  result = 0;
  return true;
}

bool CDlgMessageBox::OnCommand(WORD id, WORD code, HWND control) {
  switch (id) {
    case IDC_BOX_CONFIRM:
      OnConfirm();
      return true;
    case IDC_BOX_CANCEL:
    case IDC_BOX_CLOSE:
      EndDialog(IDCANCEL);
      return true;
    case IDC_BOX_DOWNLOAD:
      OnDownloadInstaller();
      return true;
    default:
      return Dialog::OnCommand(id, code, control);
  }
}

void CDlgMessageBox::OnConfirm() {
  if (boxType_ == kLanguageBox && language_.hwnd()) {
    // When nothing is selected the combo returns CB_ERR (-1), and that value is passed on as it
    // is.
    SaveLanguageChoice(static_cast<int>(SendMessageW(language_.hwnd(), CB_GETCURSEL, 0, 0)));
  }
  EndDialog(IDOK);
}

void CDlgMessageBox::OnDownloadInstaller() {
  ShellExecuteW(nullptr, L"open", InstallerAddress().c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  // The process ends straight after the launch request, so the dialog never returns and no
  // destructor or EndDialog runs.
  TerminateProcess(GetCurrentProcess(), 0);
}
