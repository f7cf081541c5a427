// Fuzz targets drop the data-base layer's log lines.
#include "gamedb/db_log.h"

namespace gamedb {
void DbLog(LogKind, const char*) {}
}  // namespace gamedb
