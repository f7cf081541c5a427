// play's statistics: the start record <InstallFolder>\ini\GetPelInfo.dat
// [INFO], the start report and the failure report, both GET requests on the
// statistics host (StatUrl) through the download library's request sender.
#pragma once

#include <string>

// Writes each non-empty value into [INFO] (StartTime, EndTime, update,
// AverageSpeed) and leaves the others as they are. True.
bool WritePelInfo(const std::wstring& startTime, const std::wstring& endTime, const std::wstring& update,
                  const std::wstring& averageSpeed);
struct PelInfo {
  std::wstring startTime, endTime, update, averageSpeed;  // empty when missing
};
PelInfo ReadPelInfo();

// <StatUrl>/p2p/en_tk_pel_info.php?starttime=..&startexetime=..&update=..&averagespeed=..
// Sent as a hook call: its own failed tries start no failure report.
void ReportStartInfo();
// <StatUrl>/p2p/qnby_info.php?servername=..&port=..&url=..&timeouts=..&file=..&hash=..&type=..&msg=..
// from the failure record. Precondition: the failure-record lock is held and
// the thread is inside a hook call (the library's hook call, or a
// down::FailureHookScope). Installed as the download library's failure hook.
void ReportDownFailure();

// Empties the failure record's texts and zeroes its numbers (the dialog does
// this when it is created).
void ClearDownFailureInfo();

// The address of the client installer: <InstallerUrl>/ar_pel/Quenby.exe.
std::wstring InstallerAddress();

// Percent-encodes every byte but A-Z a-z 0-9 - . _ ~ : / (a query value).
std::string PercentEncode(const std::string& text);
