/*
 * Reads the client version of the first game record and shows it, asks the patch servers, then
 * shows the client and server versions again. When the two versions are equal, the server version
 * is hidden. The query stop flag is cleared first, so a cancel from an earlier road does not end
 * this query at once.
 */
#include <windows.h>

#include "base/text.h"
#include "launcher/patch/game_update.h"
#include "launcher/patch/patch_query.h"
#include "launcher/patch/update_host.h"
#include "launcher/patch/update_threads.h"

namespace launcher {

DWORD WINAPI VersionCheckThreadProc(LPVOID param) {
  auto* host = static_cast<IUpdateHost*>(param);
  if (!host) return 0;
  g_bStopPatchQuery.store(0);
  const std::wstring folder = base::NarrowToWide(host->FirstGameRecord().ProgramFolder(), CP_ACP);
  CGameUpdate update;
  update.ReadClientVersion(folder);
  host->ShowClientVersion(update.m_nCurVersion);
  update.QueryPatches(folder, false);
  host->ShowClientVersion(update.m_nCurVersion);
  host->ShowServerVersion(update.m_nLastVersion);
  if (update.m_nCurVersion != update.m_nLastVersion) {
    host->ShowServerVersion(update.m_nLastVersion);
  } else {
    host->HideServerVersion();
  }
  return 1;
}

}  // namespace launcher
