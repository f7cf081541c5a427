// Test-only settings (not exported): the shipped values are the defaults.
// They let tests run the connect time-outs, tries and restart delays in
// milliseconds instead of minutes.
#pragma once

namespace down {

struct TestSettings {
  int connectTimeoutMs = -1;     // -1: the caller's seconds * 1000
  int connectTries = -1;         // -1: the caller's count
  int partRestartDelayMs = 5000; // list job: pause before a failed part restarts
  int partStartPauseMs = 500;    // list part thread: pause before connecting
  int threadStartGapMs = 100;    // list job: gap between starting part threads
  int waitLoopPauseMs = 100;     // list job: pause before each wait for a part thread's end
  int recvTimeoutMs = -1;        // -1: the caller's seconds * 1000
  int answerDeadlineMs = -1;     // -1: kAnswerDeadlineMs (a whole head's limit, a body's pace span)
  int mirrorHttpRestartDelayMs = 5000;  // mirror job: start delay of a restarted http part
  int mirrorFtpRestartDelayMs = 10000;  // mirror job: start delay of a restarted ftp part
  int takeoverPauseMs = 5000;           // mirror job: pause after a takeover
  bool takeovers = true;                // mirror job: a finished part's mirror may take over a slow part
  int ftpSizeConnectSeconds = 100;      // ftp size query: seconds per connect try
};

TestSettings& MutableTestSettings();
const TestSettings& CurrentTestSettings();

// The millisecond values tests and test children run the list job with:
// short connects, two tries, no part pause, short restart delays and gaps.
// The connect and receive limits only keep a dead peer from holding a test
// long: hangFactor (the suite's time factor) stretches them where the tests
// run many times slower.
inline void UseFastListSettings(TestSettings& s, int hangFactor) {
  s.connectTimeoutMs = 300 * hangFactor;
  s.connectTries = 2;
  s.partRestartDelayMs = 20;
  s.partStartPauseMs = 0;
  s.threadStartGapMs = 5;
  s.recvTimeoutMs = 3000 * hangFactor;
}

}  // namespace down
