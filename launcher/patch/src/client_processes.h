// The update road's passes over running game clients.
#pragma once

#include <string>

namespace launcher {

class IUpdateHost;

enum class ClientPass {
  kClear,      // no client left that the user wants ended, go on
  kDeclined,   // the user kept a client running
  kNoSnapshot, // the process list could not be taken
};

// First pass: at the first running client named processName (compared
// without case) asks the user once; OK ends every such client. Second pass
// after pauseMs: asks once per client still running; Cancel declines.
ClientPass EndRunningClients(IUpdateHost& host, const std::wstring& processName, int pauseMs);

}  // namespace launcher
