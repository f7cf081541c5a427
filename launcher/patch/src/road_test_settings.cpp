/*
 * Holds one process-wide settings object, handed out writable or read-only, and calls its optional
 * hook with the stored context at each road point.
 */
#include "launcher/patch/road_test_settings.h"

namespace launcher {

namespace {
RoadTestSettings g_settings;
}  // namespace

RoadTestSettings& MutableRoadTestSettings() { return g_settings; }
const RoadTestSettings& CurrentRoadTestSettings() { return g_settings; }

void RoadHookAt(RoadPoint point) {
  const RoadTestSettings& s = CurrentRoadTestSettings();
  if (s.hook) s.hook(point, s.hookContext);
}

}  // namespace launcher
