/*
 * Ends running game clients before an update with two passes over process snapshots. The first
 * pass asks the user once, at the first process whose name matches. On OK it terminates every
 * match in that same snapshot. After a pause, the second pass takes a fresh snapshot and asks
 * again for each match still listed. Names are compared after lowercasing both sides.
 */
#include "client_processes.h"

#include <windows.h>
#include <tlhelp32.h>

#include "base/handles.h"
#include "launcher/patch/update_host.h"
#include "launcher/patch/update_threads.h"

namespace launcher {

namespace {

// An ended client may take a moment to leave the process list; the second
// pass should not ask about a process that is already going.
constexpr DWORD kEndedClientWaitMs = 2000;

// The empty check keeps a zero-length buffer away from CharLowerBuffW; the copy is lowercased in
// place with the system's case mapping.
std::wstring Lower(std::wstring text) {
  if (!text.empty()) CharLowerBuffW(&text[0], static_cast<DWORD>(text.size()));
  return text;
}

bool Matches(const PROCESSENTRY32W& entry, const std::wstring& lowerName) {
  return Lower(entry.szExeFile) == lowerName;
}

// SYNCHRONIZE is requested so the wait can follow the kill. A process that cannot be opened is
// skipped without a word. The wait of at most kEndedClientWaitMs happens only when
// TerminateProcess succeeded.
void EndProcess(DWORD pid) {
  base::OwnedHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
  if (!process.valid()) return;
  if (TerminateProcess(process.get(), 0)) WaitForSingleObject(process.get(), kEndedClientWaitMs);
}

}  // namespace

ClientPass EndRunningClients(IUpdateHost& host, const std::wstring& processName, int pauseMs) {
  const std::wstring lowerName = Lower(processName);
  {
    // This snapshot lives only inside the block, so it is closed before the pause and the second
    // snapshot.
    base::OwnedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.valid()) return ClientPass::kNoSnapshot;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
      if (!Matches(entry, lowerName)) continue;
      // Any answer other than IDOK declines the whole update at once, with nothing ended.
      if (host.AskUser(kClientRunningText, kClientRunningCaption) != IDOK) return ClientPass::kDeclined;
      host.EnableDebugPrivilege();
      PROCESSENTRY32W victim{};
      victim.dwSize = sizeof victim;
      // Walks the same snapshot again from its start, so matches listed before the first one found
      // are ended too.
      for (BOOL again = Process32FirstW(snapshot.get(), &victim); again;
           again = Process32NextW(snapshot.get(), &victim)) {
        if (Matches(victim, lowerName)) EndProcess(victim.th32ProcessID);
      }
      break;
    }
  }
  if (pauseMs > 0) Sleep(static_cast<DWORD>(pauseMs));
  base::OwnedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot.valid()) return ClientPass::kNoSnapshot;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  // OK here only lets the loop go on without ending anything. For example, two clients still
  // running answered OK and OK give kClear; a Cancel at either gives kDeclined.
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
    if (Matches(entry, lowerName) && host.AskUser(kClientRunningText, kClientRunningCaption) != IDOK) {
      return ClientPass::kDeclined;
    }
  }
  return ClientPass::kClear;
}

}  // namespace launcher
