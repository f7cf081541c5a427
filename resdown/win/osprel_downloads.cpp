/*
 * Binds the download entry points to the shared download runner, each with a fixed policy. The
 * check list goes through down::RunListDownload with kListPolicy, which names files after the last
 * slash. The package list goes through the same runner with kPackagePolicy, which names files from
 * the base address and reports progress through ReportToContext. The mirror job goes through
 * down::RunMirrorDownload with kPackagePolicy. DownloadUrlList wraps a single URL as a one-line
 * check list.
 */
#include "osprel_downloads.h"

#include <cstdint>
#include <string>

#include "download/down_api.h"
#include "download/policy.h"
#include "entry_core.h"
#include "progress_context.h"

namespace resdown {

namespace {

constexpr UINT kCheckListPeriodMs = 500;

// The runner hands back the context that DownloadPackageList gave it, so here the context must
// point to a DownloadProgressContext.
void ReportToContext(void* context, const char* localName, int64_t done, int64_t total) {
  static_cast<const DownloadProgressContext*>(context)->ReportDownloadProgress(localName, static_cast<uint64_t>(done),
                                                                               static_cast<uint64_t>(total));
}

constexpr down::DownPolicy kListPolicy{down::NamingRule::kLastSlash, false, down::MirrorUrlRefusal::kEndMirrors,
                                       false, nullptr, "down_nn input szUrl error\n"};
constexpr down::DownPolicy kPackagePolicy{down::NamingRule::kBaseUrl, false, down::MirrorUrlRefusal::kEndMirrors, true,
                                          ReportToContext};

}  // namespace

int DownloadList(const char* urls, const char* folder, HWND progressWindow, int id, UINT periodMs) {
  return down::RunListDownload(urls, folder, progressWindow, id, periodMs, kListPolicy);
}

int DownloadPackageList(void* progressContext, const char* urls, const char* folder, HWND progressWindow, int id,
                        UINT periodMs, const char* topFolder) {
  const int result =
      down::RunListDownload(urls, folder, progressWindow, id, periodMs, kPackagePolicy, progressContext, topFolder);
  // A data file that cannot be created is a failure like any other here.
  return result == kDownDataFileError ? kDownFailed : result;
}

int DownloadMirrored(const char* urls, const char* folder, HWND progressWindow, int id, UINT periodMs) {
  // Mirror jobs share the package policy. A data-file error is returned as it is here, unlike in
  // DownloadPackageList.
  return down::RunMirrorDownload(urls, folder, progressWindow, id, periodMs, kPackagePolicy);
}

int StopDownload(int id) { return down::StopRegisteredJob(id, 1); }

int DownloadUrlList(const char* urls, const char* folder) {
  // A null or empty text returns -1 before any download is tried.
  if (urls == nullptr || folder == nullptr || urls[0] == '\0' || folder[0] == '\0') return -1;
  // The single URL becomes a one-line list ending in CRLF: "a/b.dat" is passed on as
  // "a/b.dat\r\n".
  const std::string list = std::string(urls) + "\r\n";
  return DownloadList(list.c_str(), folder, nullptr, 0, kCheckListPeriodMs);
}

}  // namespace resdown
