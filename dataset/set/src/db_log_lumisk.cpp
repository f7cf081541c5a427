// The data-base layer's log lines go to lumisk's logs. The line is already
// formatted, so it is passed as an argument, never as a format.
#include "gamedb/db_log.h"
#include "lumisk.h"

namespace gamedb {

void DbLog(LogKind kind, const char* text) {
  if (kind == LogKind::kDebug) {
    DebugMsg("%s", text);
  } else {
    LogMsg("%s", text);
  }
}

}  // namespace gamedb
