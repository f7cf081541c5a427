/*
 * Keeps one lazily built PlayTestSettings that both accessors share, writable through one and
 * read-only through the other.
 */
#include "startup/play_test_settings.h"

namespace {
PlayTestSettings& Settings() {
  static PlayTestSettings settings;
  return settings;
}
}  // namespace

PlayTestSettings& MutablePlayTestSettings() { return Settings(); }
const PlayTestSettings& CurrentPlayTestSettings() { return Settings(); }
