// fennick's export of the network resource control. Its request-queue object
// comes from osprel's CreateNetResDown, bound at load time through osprel's
// import library: fennick does not load without osprel.dll.
#include <new>

#include "IQ7NetResControl.h"
#include "NetResControlImpl.h"
#include "lumisk.h"

extern "C" IQ7NetResDown* CreateNetResDown();

namespace {

// The control's lines go to lumisk's error log, as an argument (never a format).
class EngineLog final : public INetResLog {
 public:
  void LogMsg(const char* line) override { ::LogMsg("%s", line); }
};

EngineLog g_netResLog;

}  // namespace

extern "C" IQ7NetResControl* CreateResNetControl() {
  return new (std::nothrow) CNetResControlImpl(CreateNetResDown, &g_netResLog);
}
