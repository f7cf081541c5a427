// The patch unpack job: extracts each downloaded patch archive whole into the
// staging folder PATCHDATE of the program folder and only then moves it into
// the program folder, reports progress to a window, deletes the archive and
// records the patch's version in version.dat. It stops at the first patch that
// cannot be placed.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/write_folder.h"
#include "download/down_api.h"
#include "launcher/sevenzip_callback.h"

// Sent before each archive, wParam an UnpackFileBlock, lParam kUnpackFileTag.
constexpr UINT WM_UNPACK_FILE = WM_USER + 301;  // 0x52D
constexpr LPARAM kUnpackFileTag = 888;
// WM_UNPACK_PROGRESS (down_api.h) carries an UnpackProgressBlock with this lParam.
constexpr LPARAM kUnpackProgressTag = 5665;

constexpr size_t kUnpackPathMax = 260;  // the file block's 8-bit path

// Read by the receiver only while it handles the message.
struct UnpackProgressBlock {
  uint64_t total;  // bytes of the extraction
  uint64_t done;
};
static_assert(sizeof(UnpackProgressBlock) == 16, "two uint64 fields");

struct UnpackFileBlock {
  int32_t percent;              // of the archives begun: i * 100 / N
  char path[kUnpackPathMax];    // the archive path, 8-bit (ANSI code page)
  int32_t id;                   // the job id
};
static_assert(sizeof(UnpackFileBlock) == 268, "int32, char[260], int32");

// Reports an extraction's progress to a window with WM_UNPACK_PROGRESS.
class CDeCompressProgress : public ISevenZipCallback {
 public:
  explicit CDeCompressProgress(HWND window);
  ~CDeCompressProgress() override;
  CDeCompressProgress(const CDeCompressProgress&) = delete;
  CDeCompressProgress& operator=(const CDeCompressProgress&) = delete;

  void SetTotal(uint64_t total) override;
  // Sends the block synchronously; returns the window's answer.
  intptr_t SetCompleted(const uint64_t* done) override;

 private:
  uint64_t m_nTotal = 0;
  uint64_t m_nDone = 0;
  HWND m_hWnd;
  std::unique_ptr<UnpackProgressBlock> m_pBlock;
};

class CMyUnrar {
 public:
  // files: the archive paths in patch order; folder: the program folder;
  // window: receives WM_UNPACK_FILE and WM_UNPACK_PROGRESS (sent); id: the job id.
  CMyUnrar(std::vector<std::wstring> files, std::wstring folder, HWND window, int id);
  virtual ~CMyUnrar();
  CMyUnrar(const CMyUnrar&) = delete;
  CMyUnrar& operator=(const CMyUnrar&) = delete;

  // Unpacks the archives in order up to the first that fails (nothing after
  // it is unpacked, version.dat names the last patch placed). The failed one
  // is deleted when its own bytes failed (the next road downloads it again),
  // else it stays in the download folder. 1 when every archive was unpacked;
  // 0 when one failed or the list is empty. Empties the archive list before
  // it returns. Runs on the caller's thread.
  int Unpack();

 private:
  // Extracts the archive whole into the (emptied) staging folder, then moves
  // it into the program folder; the staging folder is left empty. False when
  // it cannot be opened or extracted, when an item would put a file where the
  // program folder has a folder or a folder where it has a file or a link,
  // or when an item's first path part is the staging folder's name (the
  // program folder untouched in these cases), or when the move fails;
  // *damaged then tells whether the archive's own bytes failed. program and
  // staging are held by the caller for the whole job.
  bool PlacePatch(const std::string& archive8, const base::WriteFolder& program, const base::WriteFolder& staging,
                  const std::string& folder8, ISevenZipCallback* progress, bool* damaged);

  std::vector<std::wstring> m_arrFiles;
  std::wstring m_strFolder;
  HWND m_hWnd;
  int32_t m_nId;
};

// "<g_szDownloadFolder>\<id>\<text behind the URL's last '/'>": where the
// launcher's list download stores a patch.
std::wstring PatchArchivePath(std::wstring_view url, int id);

// The pause after each archive's announcement (800 ms); tests shrink it.
void SetUnpackAnnouncePauseForTest(DWORD milliseconds);
