// The launcher's main window "HV GMAE CENTER" built from platform.xml: game
// buttons, web page, version labels, game-mode options, update progress; the
// any-thread operations of IUpdateWindow; the settings window and message box
// it owns.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/handles.h"
#include "launcher/update_window.h"
#include "skin/duilib.h"

namespace launcher {

class CSettingDlg;
class CMsgTipDlg;

// The virtual window "mainpage": its handlers do nothing.
class CMainPage : public DuiLib::CNotifyPump {
 public:
  CMainPage();
  void SetPaintMgr(DuiLib::CPaintManagerUI* manager) { m_pPaintManager = manager; }

 private:
  DuiLib::CPaintManagerUI* m_pPaintManager = nullptr;
};

// The unpack job's progress block (0x52E, lParam 5665).
struct UnpackProgress {
  uint64_t total;
  uint64_t done;
};
static_assert(sizeof(UnpackProgress) == 16, "unpack progress block layout");

constexpr UINT WM_UNPACK_FILE = WM_USER + 301;     // 0x52D, not handled
constexpr LPARAM kUnpackProgressTag = 5665;
constexpr UINT kRunQueuedMessage = WM_APP + 20;    // drains the any-thread queue

class CEnTarvekPlatform : public DuiLib::WindowImplBase,
                          public DuiLib::CWebBrowserEventHandler,
                          public IUpdateWindow {
 public:
  CEnTarvekPlatform();
  ~CEnTarvekPlatform() override;

  // Before InitMainControls: the patch road's entry points (none: Tarvek's
  // start button starts no update).
  void SetPatchRoad(const PatchRoad& road) { m_patchRoad = road; }

  // Main thread only.
  void InitMainControls();
  void Notify(DuiLib::TNotifyUI& msg) override;
  void OnClick(DuiLib::CControlUI* sender);
  using DuiLib::WindowImplBase::OnClick;
  void ShowGamePage(int game);
  void UpdateGamePanel(int state);
  void ShowModeOptions(bool show);
  void ShowTipBox(const std::wstring& text);
  void OpenSettings();
  void ShowDownloadProgress(float doneMb, float totalMb, double speed);
  void PreparePaths();
  static int ReadCenterVersion(const std::wstring& folder);
  void StartUpdateThread();
  LRESULT OnDownProgress(WPARAM wParam, LPARAM lParam);
  LRESULT OnUnpackProgress(WPARAM wParam, LPARAM lParam);
  int GameMode() const { return m_nGameMode; }
  int ServerVersion() const { return m_nServerVersion; }
  int ClientVersion() const { return m_nClientVersion; }
  CMsgTipDlg* TipDialog() const { return m_pTipDlg.get(); }
  CSettingDlg* SettingDialog() const { return m_pSettingDlg.get(); }
  // How a game start is carried out (tests record instead of starting).
  using GameStarter = std::function<void(int game)>;
  void SetGameStarter(GameStarter starter) { m_startGame = std::move(starter); }
  void StartGame(int game);

  // IUpdateWindow: any thread.
  void ShowClientVersion(int version) override;
  void ShowServerVersion(int version) override;
  void HideServerVersion() override;
  void SetDownloadText(const wchar_t* text) override;
  void SetSpeedText(const wchar_t* text) override;
  void SetProgressValue(int percent) override;
  void BeginUpdateDisplay(const wchar_t* text) override;
  void HideUpdateControls() override;
  void RequestStartGame() override;
  int SelectedGame() const override { return m_nGame.load(); }
  bool IsUpdating() const override { return m_bUpdating.load(); }
  HWND Window() const override { return m_hWnd; }
  int DownloadId() const override { return m_nDownloadId; }

 protected:
  const wchar_t* GetWindowClassName() const override { return L"HV GMAE CENTER"; }
  std::wstring GetSkinFile() override { return L"platform.xml"; }
  LRESULT OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& handled) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& handled) override;

 private:
  // Performs op now on the main thread, else queues it for the main thread.
  void OnMainThread(std::function<void()> op);
  void DrainQueue();
  bool Gate() const { return m_nGame.load() == 1 && m_bUpdating.load(); }
  void SelectGame(int game);
  void Show(DuiLib::CControlUI* control, bool show);
  void SetText(DuiLib::CControlUI* control, const std::wstring& text);

  CMainPage m_MainPage;
  struct Controls {
    DuiLib::CControlUI *minbtn = nullptr, *closebtn = nullptr, *tarvekbtn = nullptr, *qnbybtn = nullptr,
                       *mtarvekbtn = nullptr, *qidaibtn = nullptr, *gamestartbtn = nullptr, *settingbtn = nullptr,
                       *cancelbtn = nullptr, *localversion = nullptr, *currentversion = nullptr,
                       *serverversion = nullptr, *download = nullptr, *speed = nullptr, *textHigh = nullptr,
                       *textStandard = nullptr, *textLow = nullptr;
    DuiLib::CWebBrowserUI* ieact = nullptr;
    DuiLib::CProgressUI* downprocess = nullptr;
    DuiLib::COptionUI *optionHigh = nullptr, *optionStandard = nullptr, *optionLow = nullptr;
  } m_c;
  std::unique_ptr<CSettingDlg> m_pSettingDlg;
  std::unique_ptr<CMsgTipDlg> m_pTipDlg;
  std::atomic<int> m_nGame{0};  // written on the main thread; the update thread reads it
  base::OwnedHandle m_hUpdateThread;
  int m_nServerVersion = 0;
  int m_nClientVersion = 0;
  const int m_nDownloadId = 0;
  int m_nGameMode = 2;
  std::wstring m_strGameSetUpIni;
  std::atomic<bool> m_bUpdating{false};
  PatchRoad m_patchRoad;
  GameStarter m_startGame;
  DWORD m_mainThread;
  std::mutex m_queueLock;  // guards m_queue
  std::deque<std::function<void()>> m_queue;
};

}  // namespace launcher
