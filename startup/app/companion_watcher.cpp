/*
 * Starts a companion program from the executable's folder, with its standard input and output on
 * anonymous pipes. A reader thread then reads the output in five-byte pieces, pausing between
 * reads. When a piece is the quit message, the reader ends the first p2p.exe it finds and
 * terminates this process. CUpdate keeps non-inheritable copies of its own pipe ends. Its
 * destructor ends the reader and closes those ends.
 */
#include "companion_watcher.h"

#include <tlhelp32.h>

#include <cstring>
#include <cwchar>

#include "base/handles.h"
#include "startup/play_process.h"

namespace {

constexpr DWORD kModulePathChars = 259;  // longest module path taken
constexpr wchar_t kCompanionName[] = L"Update.exe";
constexpr wchar_t kP2pName[] = L"p2p.exe";

struct PipeEnds {
  HANDLE outputRead;
  HANDLE inputWrite;
};

DWORD WINAPI UpdatePipeReader(void* parameter) {
  // The ends are copied out before the block is freed; the constructor allocates the block and
  // leaves its freeing to this thread.
  const PipeEnds ends = *static_cast<PipeEnds*>(parameter);
  delete static_cast<PipeEnds*>(parameter);
  for (;;) {
    char piece[kQuitPieceBytes] = {};
    DWORD got = 0;
    // A failed read, as on a pipe whose writers are all closed, ends the thread without a quit.
    if (!ReadFile(ends.outputRead, piece, sizeof piece, &got, nullptr)) return 0;
    if (IsQuitPiece(piece, got)) {
      CloseHandle(ends.outputRead);
      CloseHandle(ends.inputWrite);
      KillP2pProcess();
      TerminateProcess(GetCurrentProcess(), 0);
    }
    Sleep(kQuitPollMs);
  }
}

}  // namespace

bool IsQuitPiece(const char* bytes, size_t count) {
  // Only the bytes actually read count: "Quit\0" is the quit message, while "Quitx" (no zero byte)
  // and "Qui\0x" are not.
  const void* zero = std::memchr(bytes, '\0', count);
  if (!zero) return false;
  const size_t length = static_cast<size_t>(static_cast<const char*>(zero) - bytes);
  return length == 4 && std::memcmp(bytes, "Quit", 4) == 0;
}

bool IsPlainStart(const std::wstring& commandLine, const std::wstring& modulePath) {
  if (commandLine.size() < 2) return false;
  // A command line that is the module path in quotes matches; one with anything after the closing
  // quote does not, and the companion is started.
  return commandLine.compare(1, commandLine.size() - 2, modulePath) == 0;
}

void KillP2pProcess() {
  EnablePrivilege(L"SeDebugPrivilege");
  base::OwnedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot.valid()) return;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  // Only the first match is ended: the loop breaks after it, whether or not the process could be
  // opened.
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
    if (_wcsicmp(entry.szExeFile, kP2pName) != 0) continue;
    Sleep(kP2pEndPauseMs);
    base::OwnedHandle process(OpenProcess(PROCESS_TERMINATE, FALSE, entry.th32ProcessID));
    if (process.valid()) TerminateProcess(process.get(), 0);
    break;
  }
}

CUpdate::CUpdate() {
  wchar_t module[kModulePathChars + 1] = {};
  const DWORD n = GetModuleFileNameW(nullptr, module, kModulePathChars);
  // A length that reaches the buffer limit may be a cut-off path, so the companion is not started
  // then.
  if (n == 0 || n >= kModulePathChars) return;
  if (IsPlainStart(GetCommandLineW(), module)) return;
  std::wstring folder(module);
  // The trailing backslash is kept. With no backslash, npos + 1 wraps to zero and the folder is
  // empty.
  folder.resize(folder.find_last_of(L'\\') + 1);

  // Both pipes are made inheritable so the child can take its ends. The ends kept here are then
  // duplicated as non-inheritable and the originals closed, so the companion inherits only its own
  // ends.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE inputRead = nullptr, inputWriteInheritable = nullptr;
  HANDLE outputReadInheritable = nullptr, outputWrite = nullptr;
  if (!CreatePipe(&inputRead, &inputWriteInheritable, &inherit, 0)) return;
  if (!CreatePipe(&outputReadInheritable, &outputWrite, &inherit, 0)) {
    CloseHandle(inputRead);
    CloseHandle(inputWriteInheritable);
    return;
  }
  HANDLE self = GetCurrentProcess();
  const bool copied =
      DuplicateHandle(self, inputWriteInheritable, self, &inputWrite_, 0, FALSE, DUPLICATE_SAME_ACCESS) &&
      DuplicateHandle(self, outputReadInheritable, self, &outputRead_, 0, FALSE, DUPLICATE_SAME_ACCESS);
  CloseHandle(inputWriteInheritable);
  CloseHandle(outputReadInheritable);
  // On a failed copy, every handle is closed, including a copy already made, and pipesCreated_
  // stays false.
  if (!copied) {
    for (HANDLE h : {inputRead, outputWrite, inputWrite_, outputRead_})
      if (h) CloseHandle(h);
    inputWrite_ = outputRead_ = nullptr;
    return;
  }
  pipesCreated_ = true;

  // The companion's full path as application name and quoted on its command
  // line: a folder with spaces never starts another program.
  const std::wstring application = folder + kCompanionName;
  std::wstring commandLine = L"\"" + application + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOW;
  startup.hStdInput = inputRead;
  startup.hStdOutput = outputWrite;
  startup.hStdError = outputWrite;
  PROCESS_INFORMATION info{};
  if (CreateProcessW(application.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                     &info)) {
    base::OwnedHandle thread(info.hThread), process(info.hProcess);  // not waited for
  }
  // The ends handed to the companion stay open here too, so the companion's
  // end alone never ends the reader.
  auto* ends = new PipeEnds{outputRead_, inputWrite_};
  reader_ = CreateThread(nullptr, 0, &UpdatePipeReader, ends, 0, nullptr);
  // When the thread cannot be made, the block is freed here, since no reader will free it.
  if (!reader_) delete ends;
}

CUpdate::~CUpdate() {
  if (reader_) {
    // The reader may be blocked in ReadFile, so it is ended outright rather than waited for.
    TerminateThread(reader_, 0);
    CloseHandle(reader_);
  }
  if (pipesCreated_) {
    CloseHandle(outputRead_);
    CloseHandle(inputWrite_);
  }
}
