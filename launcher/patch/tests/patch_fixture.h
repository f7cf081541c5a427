// What the patch tests share: the patch-server peer's control port, a
// launcher folder with the patcher's SocketConfig.ini and version.dat, and
// the short time-outs the queries run with.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "temp_folder.h"

namespace patchtest {

// A patch server for one table (see testing/peers/patch_server.py); 0 when
// the peer did not answer.
int StartPatchServer(const std::string& tableJson);
// The table "below last: UPDATE <host> <path> <next>.exe; last: READY; above: FAIL"
// plus extra entries (a JSON object body, "" for none).
std::string RuleTable(int last, const std::string& host, const std::string& path, const std::string& entries = "");
// The raw requests the server on port received, in order.
std::vector<std::string> Requests(int port);

using ServerList = std::vector<std::pair<std::string, int>>;  // address, port

// A launcher folder: the program folder of the road (SetProgramFolderForTest)
// and the current folder, with Morrowgate\ and ini\ made.
class LauncherFolder {
 public:
  // parent: where the folder is made (empty: the temp folder).
  explicit LauncherFolder(const std::wstring& parent = std::wstring());
  ~LauncherFolder();
  const std::wstring& path() const { return folder_.Wide(); }
  std::wstring operator/(const std::wstring& rest) const { return folder_.Wide(rest); }
  // Writes Morrowgate\SocketConfig.ini with [Group1] and [Server].
  void WriteServers(const ServerList& group1, const ServerList& server) const;
  void WriteVersion(int version) const;
  void WriteVersionText(const std::string& text) const;
  std::string ReadVersionText() const;

 private:
  testfs::TempFolder folder_;
  std::wstring previousCurrent_;
};

// Short connect and answer waits (what the 5 s waits become in tests).
constexpr int kTestConnectMs = 300;
constexpr int kTestAnswerMs = 1500;
void UseShortQueryWaits();

// Starts the socket library for the test's own sockets (once per process).
void StartSockets();

// The UTF-16 text as UTF-8 (for messages).
std::string Utf8(const std::wstring& text);

}  // namespace patchtest
