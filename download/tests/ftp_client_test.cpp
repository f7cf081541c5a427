// The FTP client against scripted replies (testing/peers/fake_ftp.py): the
// size query's exchange and one part's exact command bytes.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fake_ftp_support.h"
#include "ftp_client.h"
#include "job.h"
#include "list_test_support.h"
#include "module.h"
#include "time_factor.h"

namespace {

using listtest::TraceCapture;

template <size_t N>
void SetText(char (&to)[N], const char* from) {
  snprintf(to, N, "%s", from);
}

using fakeftp::AskAdmin;
using fakeftp::StartScript;

std::string RecordedCommands(int port) {
  // The peer records until the client has closed; give it the moment it needs.
  std::string log;
  for (int i = 0; i < 40; ++i) {
    log = AskAdmin("LOG " + std::to_string(port) + "\n");
    if (log.find("QUIT\r\n") != std::string::npos) break;
    Sleep(25);
  }
  return log;
}

std::string FtpUrl(int port, const std::string& rest) { return "ftp://127.0.0.1:" + std::to_string(port) + rest; }

class FtpClientTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testpeers::Available());
    ASSERT_TRUE(down::DownLibInitialised());  // the sockets this test opens itself need it too
    listtest::UseFastSettings();
  }
};

TEST_F(FtpClientTest, SizeQueryReadsEveryReplyForm) {
  const std::vector<std::string> login = {"expect", "send 331 pw\\r\\n", "expect", "send 230 ok\\r\\n", "expect",
                                          "send 200 binary\\r\\n", "expect"};
  struct Case {
    const char* what;
    std::vector<std::string> greeting;
    std::vector<std::string> sizeReply;
    int64_t size;
  };
  const std::vector<Case> cases = {
      {"one line", {"send 220 hi\\r\\n"}, {"send 213 1234\\r\\n"}, 1234},
      {"multi-line greeting", {"send 220-hello\\r\\n220-there\\r\\n220 end\\r\\n"}, {"send 213 77\\r\\n"}, 77},
      {"split reply", {"send 220 hi\\r\\n"}, {"send 21", "pause 150", "send 3 4096\\r\\n"}, 4096},
      {"5xx", {"send 220 hi\\r\\n"}, {"send 550 not in ascii\\r\\n"}, -1},
      {"greeting 421", {"send 521 busy\\r\\n"}, {}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> script = c.greeting;
    if (!c.sizeReply.empty()) {
      script.insert(script.end(), login.begin(), login.end());
      script.insert(script.end(), c.sizeReply.begin(), c.sizeReply.end());
      script.push_back("expect");
      script.push_back("send 221 bye\\r\\n");
    }
    const int port = StartScript(script);
    down::StopFlag stop{0};
    EXPECT_EQ(c.size, down::FtpGetSize(FtpUrl(port, "/f.bin").c_str(), &stop));
    if (c.size >= 0) {
      // TYPE I goes before SIZE: in ASCII mode a server may refuse SIZE.
      EXPECT_EQ(RecordedCommands(port),
                "USER anonymous\r\nPASS GuestQ@\r\nTYPE I\r\nSIZE /f.bin\r\nQUIT\r\n");
    }
  }
}

// One ftp part fetched by FtpWorker into a scratch file.
class FtpPartTest : public FtpClientTest {
 protected:
  void SetUp() override {
    FtpClientTest::SetUp();
    path_ = listtest::FreshFolder("ftppart") + "out.bin";
    ASSERT_TRUE(listtest::WriteFileBytes(path_, std::string(3000, 'S')));
    file_.size = 3000;  // as the job's size query found it
    file_.dataFile.Reset(CreateFileA(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr));
    ASSERT_TRUE(file_.dataFile.valid());
  }
  void TearDown() override { file_.dataFile.Reset(); }

  // Runs a part [1000, 1000 + length) with 500 done against the script;
  // returns its state. stopOnceDone >= 0 raises the part's stop flag once the
  // part's done has passed it (the transfer is under way), noting when in
  // stopTick_ and whether the transfer was under way in stoppedInTransfer_.
  int RunPart(int port, const char* user, const char* password, int64_t length = 1500,
              int64_t stopOnceDone = -1) {
    down::PartRecord part(file_, &stop_, &counters_);
    part.partStop = &partStop_;
    part.protocol = down::kProtoFtp;
    SetText(part.host, "127.0.0.1");
    SetText(part.path, "/f.bin");
    SetText(part.user, user);
    SetText(part.password, password);
    part.port = port;
    part.start = 1000;
    part.length = length;
    part.done = 500;
    if (stopOnceDone < 0) return static_cast<int>(down::FtpWorker(&part));
    // A stop raised at a fixed time may come before the transfer (under
    // emulation the client may not have sent RETR yet): wait for the bytes.
    std::atomic<bool> ended{false};
    std::thread stopper([&] {
      const DWORD begin = GetTickCount();
      while (!ended.load() && down::ReadPartProgress(&part).done <= stopOnceDone &&
             GetTickCount() - begin < testtime::Scaled(20000)) {
        Sleep(1);
      }
      stoppedInTransfer_ = !ended.load() && down::ReadPartProgress(&part).done > stopOnceDone;
      partStop_.fetch_add(1);
      stopTick_ = GetTickCount();
    });
    const int state = static_cast<int>(down::FtpWorker(&part));
    ended.store(true);
    stopper.join();
    return state;
  }

  std::string Output() {
    file_.dataFile.Reset();
    return ReadFileBytes(path_);
  }

  static std::string Pattern(size_t offset, size_t count) {
    std::string bytes;
    for (size_t i = 0; i < count; ++i) bytes.push_back(static_cast<char>((offset + i) % 251));
    return bytes;
  }

  static std::string ReadFileBytes(const std::string& path) { return listtest::ReadFileBytes(path); }

  down::FileRecord file_;
  down::StopFlag stop_{0};
  down::StopFlag partStop_{0};
  DWORD stopTick_ = 0;
  bool stoppedInTransfer_ = false;
  down::LockedProgress counters_;
  std::string path_;
};

TEST_F(FtpPartTest, OnePartSendsExactlyItsCommandsAndFetchesFromStartPlusDone) {
  struct Case {
    const char* what;
    const char* userReply;
    const char* retrReply;  // with what else the server sends in the same segment
    int state;
    const char* sizeReply = "213 3000";
  };
  const std::vector<Case> cases = {
      // pyftpdlib's form: 125 once the passive connection is open, 226 in the same segment.
      {"125 and 226 together", "331 pw", "125 open\\r\\n226 done\\r\\n", 0},
      {"150", "331 pw", "150 opening\\r\\n", 0},
      {"USER 230 still sends PASS", "230 no password needed", "150 opening\\r\\n", 0},
      // A server without SIZE: the size the RETR reply names shows the version.
      {"SIZE refused, RETR names the size", "331 pw", "150 opening f.bin (3000 bytes)\\r\\n", 0, "502 no SIZE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The PASV reply names another host: the data goes to the control peer.
    const int port = StartScript({"send 220 hi\\r\\n", "expect", std::string("send ") + c.userReply + "\\r\\n",
                                  "expect", "send 230 ok\\r\\n", "expect", "send 200 binary\\r\\n", "expect",
                                  std::string("send ") + c.sizeReply + "\\r\\n", "expect",
                                  "send 227 Entering Passive Mode (10,9,8,7,{p1},{p2})\\r\\n", "expect",
                                  "send 350 rest\\r\\n", "expect", std::string("send ") + c.retrReply, "serve 1000",
                                  "expect", "send 226 aborted\\r\\n225 no transfer\\r\\n", "expect",
                                  "send 221 bye\\r\\n"});
    TraceCapture trace;
    const DWORD begin = GetTickCount();
    EXPECT_EQ(c.state, RunPart(port, "anonymous", "GuestQ@")) << trace.All();
    EXPECT_LT(GetTickCount() - begin, 4000u);
    EXPECT_EQ(RecordedCommands(port),
              "USER anonymous\r\nPASS GuestQ@\r\nTYPE I\r\nSIZE /f.bin\r\nPASV\r\nREST 1500\r\nRETR /f.bin\r\n"
              "ABOR\r\nQUIT\r\n");
    const std::string out = Output();
    EXPECT_TRUE(out.substr(1500, 1000) == Pattern(1500, 1000));
    EXPECT_EQ(out.substr(0, 1500), std::string(1500, 'S'));
    SetUp();
  }
}

TEST_F(FtpPartTest, RefusedStepsEndTheAttemptWithTheirText) {
  struct Case {
    std::vector<std::string> script;
    const char* text;
  };
  const std::vector<std::string> toSize = {"send 220 hi\\r\\n", "expect", "send 331 pw\\r\\n", "expect",
                                           "send 230 ok\\r\\n", "expect", "send 200 binary\\r\\n", "expect"};
  const std::vector<std::string> toPasv = [&] {
    std::vector<std::string> s = toSize;
    s.insert(s.end(), {"send 213 3000\\r\\n", "expect"});
    return s;
  }();
  auto with = [&](std::vector<std::string> tail, const std::vector<std::string>& head) {
    std::vector<std::string> s = head;
    s.insert(s.end(), tail.begin(), tail.end());
    return s;
  };
  const std::vector<Case> cases = {
      {{"send 530 no\\r\\n"}, "ftp cmd fail"},
      {{"send 220 hi\\r\\n", "expect", "send 530 no\\r\\n"}, "ftp user fail"},
      {with({"send 227 Entering Passive Mode (127,0,0,1,3,255)\\r\\n"}, toPasv), "ftp pasv fail"},
      {with({"send 227 Entering Passive Mode (127,0,1,4,1)\\r\\n"}, toPasv), "ftp pasv fail"},
      {with({"send 227 Entering Passive Mode (127,0,0,1,{p1},{p2})\\r\\n", "expect", "send 350 rest\\r\\n",
             "expect", "send 550 no such file\\r\\n"}, toPasv),
       "ftp retr fail"},
      // Another version of the file since the job measured it: nothing is fetched.
      {with({"send 213 3100\\r\\n"}, toSize), "ftp size fail: 3100"},
      {with({"send 213 2999\\r\\n"}, toSize), "ftp size fail: 2999"},
      // A server without SIZE whose RETR reply names no size: the version is unknown.
      {with({"send 502 no SIZE\\r\\n", "expect", "send 227 Entering Passive Mode (127,0,0,1,{p1},{p2})\\r\\n",
             "expect", "send 350 rest\\r\\n", "expect", "send 150 opening\\r\\n"}, toSize),
       "ftp size fail: -1"},
      {with({"send 502 no SIZE\\r\\n", "expect", "send 227 Entering Passive Mode (127,0,0,1,{p1},{p2})\\r\\n",
             "expect", "send 350 rest\\r\\n", "expect", "send 150 opening f.bin (3100 bytes)\\r\\n"}, toSize),
       "ftp size fail: 3100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const int port = StartScript(c.script);
    TraceCapture trace;
    EXPECT_EQ(-1, RunPart(port, "anonymous", "GuestQ@"));
    EXPECT_TRUE(trace.Contains(c.text)) << trace.All();
  }
}

// A stopped part closes its data connection before ABOR: a server that does
// not read the control connection while it sends answers the ABOR at once.
TEST_F(FtpPartTest, AStoppedPartClosesTheDataBeforeAbortAndEndsWithinASecond) {
  const int port = StartScript({"send 220 hi\\r\\n", "expect", "send 331 pw\\r\\n", "expect", "send 230 ok\\r\\n",
                                "expect", "send 200 binary\\r\\n", "expect", "send 213 3000\\r\\n", "expect",
                                "send 227 Entering Passive Mode (127,0,0,1,{p1},{p2})\\r\\n", "expect",
                                "send 350 rest\\r\\n", "expect", "send 150 opening\\r\\n", "serve 4000000000", "expect",
                                "send 426 aborted\\r\\n226 abor done\\r\\n", "expect", "send 221 bye\\r\\n"});
  TraceCapture trace;
  EXPECT_EQ(-1, RunPart(port, "anonymous", "GuestQ@", 3000000000LL, 500 + 64 * 1024));
  const DWORD afterStop = GetTickCount() - stopTick_;
  EXPECT_TRUE(stoppedInTransfer_) << trace.All();
  EXPECT_LT(afterStop, 1500u) << trace.All();
  EXPECT_FALSE(trace.Contains("ftp abor fail")) << trace.All() << RecordedCommands(port);
  const std::string commands = RecordedCommands(port);
  EXPECT_NE(commands.find("RETR /f.bin\r\nABOR\r\nQUIT\r\n"), std::string::npos) << commands;
}

// The closing exchange has one deadline: a server that answers ABOR with 426
// and then falls silent holds the part about a second, not a second per reply.
TEST_F(FtpPartTest, ASilentServerAfterAbortHoldsThePartAtMostASecond) {
  const int port = StartScript({"send 220 hi\\r\\n", "expect", "send 331 pw\\r\\n", "expect", "send 230 ok\\r\\n",
                                "expect", "send 200 binary\\r\\n", "expect", "send 213 3000\\r\\n", "expect",
                                "send 227 Entering Passive Mode (127,0,0,1,{p1},{p2})\\r\\n", "expect",
                                "send 350 rest\\r\\n", "expect", "send 150 opening\\r\\n", "serve 4000000000", "expect",
                                "send 426 aborted\\r\\n", "pause 4000"});
  TraceCapture trace;
  EXPECT_EQ(-1, RunPart(port, "anonymous", "GuestQ@", 3000000000LL, 100));
  EXPECT_LT(GetTickCount() - stopTick_, 1200u) << trace.All();
}

}  // namespace
