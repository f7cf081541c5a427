// play's message box: a picture dialog in two layouts, the language box (type
// 1: prompt, language combo, Confirm) and the retry box (type 2: prompt,
// Confirm, download, Cancel). Enter and Escape never close it.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "dialogs/dialog.h"
#include "play_controls.h"

class CDlgMessageBox : public dlg::Dialog {
 public:
  explicit CDlgMessageBox(HWND parent = nullptr);

  void SetBoxType(int type) { boxType_ = type; }
  void SetOwnerRect(const RECT& rect) { ownerRect_ = rect; }
  void SetText(const std::wstring& text) { text_ = text; }
  // Called on the box's thread once its window exists.
  void SetOnCreated(std::function<void(HWND)> onCreated) { onCreated_ = std::move(onCreated); }

  bool PreTranslateMessage(MSG& message) override;
  // Draws the box's face (background and prompt) into dc.
  void Draw(HDC dc, int width, int height) const;

  CTButton& confirmButton() { return confirm_; }
  CTButton& cancelButton() { return cancel_; }
  CTButton& downloadButton() { return download_; }

 protected:
  BOOL OnInitDialog() override;
  bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  bool OnCommand(WORD id, WORD code, HWND control) override;

 private:
  void OnConfirm();
  void OnDownloadInstaller();
  void SetUpButtonImages();

  CGdiPlusPngResource background_;
  int boxType_ = 0;
  RECT ownerRect_{};
  CPngComboBox language_;
  std::wstring text_;
  CTButton confirm_;
  CTButton cancel_;
  CTButton close_;
  CTButton download_;
  std::function<void(HWND)> onCreated_;
};
