// The exact-count receive: chunks, early close, time-out and stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "http_exchange.h"
#include "http_test_support.h"
#include "socket_layer.h"

namespace {

using httptest::FastSettings;
using httptest::TraceCollector;

struct Chunks {
  std::vector<int> sizes;
  int64_t total = 0;
};

void NoteChunk(int32_t amount, void* context) {
  Chunks* chunks = static_cast<Chunks*>(context);
  chunks->sizes.push_back(amount);
  chunks->total += amount;
}

class RecvTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(testpeers::Available()); }

  // Connects to a peer and sends a GET for path; the whole answer (head
  // included) is then left for RecvN.
  void Request(const char* portKey, const std::string& path) {
    ASSERT_EQ(0, down::ConnWithTime(socket_.out(), 8, 15, "127.0.0.1", testpeers::Port(portKey), &stop_));
    ASSERT_TRUE(down::SendGet(socket_.get(), "127.0.0.1", path.c_str(), 0, 0));
  }

  FastSettings settings_{300 * testtime::Factor(), 2, -1};  // the connect only guards a hang
  TraceCollector trace_;
  down::StopFlag stop_{0};
  down::ScopedSocket socket_;
};

// True once s has bytes to read (or was closed), within ms.
bool WaitReadable(SOCKET s, int ms) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(s, &readable);
  timeval wait{ms / 1000, (ms % 1000) * 1000};
  return select(0, &readable, nullptr, nullptr, &wait) == 1;
}

size_t BodyStart(const std::vector<char>& buffer, int received) {
  const std::string text(buffer.data(), static_cast<size_t>(received));
  const size_t end = text.find("\r\n\r\n");
  return end == std::string::npos ? std::string::npos : end + 4;
}

TEST_F(RecvTest, PeerClosingEarlyGivesTheBytesSoFar) {
  const std::string name = httptest::ServeFile("recv-drop.bin", httptest::MakeBytes(5000, 1));
  Request("FAULT_PORT", "/t-" + httptest::UniqueTag("recvdrop") + "/drop/1000/" + name);
  std::vector<char> buffer(100000);
  Chunks chunks;
  const int got = down::RecvN(socket_.get(), buffer.data(), static_cast<int>(buffer.size()), 0, 8, &stop_,
                              &NoteChunk, &chunks);
  const size_t body = BodyStart(buffer, got);
  ASSERT_NE(std::string::npos, body);
  EXPECT_EQ(1000u, static_cast<size_t>(got) - body);
  EXPECT_EQ(got, chunks.total);
  EXPECT_EQ(1, TraceCollector::Count("Failed recv\n"));
}

TEST_F(RecvTest, ReceivesLargeChunksUpToWhatIsWanted) {
  const std::string content = httptest::MakeBytes(600000, 2);
  const std::string name = httptest::ServeFile("recv-large.bin", content);
  Request("NGINX_PORT", "/" + name);
  std::vector<char> buffer(204800);
  Chunks chunks;
  const int want = 204800;  // one block of the list download, head included
  const int got = down::RecvN(socket_.get(), buffer.data(), want, 0, 8, &stop_, &NoteChunk, &chunks);
  EXPECT_EQ(want, got);
  EXPECT_EQ(want, chunks.total);
  const int largest = *std::max_element(chunks.sizes.begin(), chunks.sizes.end());
  EXPECT_GT(largest, 256) << "reads are capped at 256 bytes";
  EXPECT_LE(largest, down::kRecvChunkMax);
  EXPECT_LT(chunks.sizes.size(), 200u);
  EXPECT_EQ(0, TraceCollector::Count("Failed recv"));
}

TEST_F(RecvTest, SilentPeerEndsTheReceiveAfterTheWait) {
  down::MutableTestSettings().recvTimeoutMs = 200;
  const std::string name = httptest::ServeFile("recv-stall.bin", httptest::MakeBytes(3000, 3));
  Request("FAULT_PORT", "/t-" + httptest::UniqueTag("recvstall") + "/stall/3000/" + name);
  // The head is there before the receive starts, so a slow peer cannot make
  // the 200 ms wait end before anything arrived.
  ASSERT_TRUE(WaitReadable(socket_.get(), 5000));
  std::vector<char> buffer(10000);
  const DWORD begin = GetTickCount();
  const int got = down::RecvN(socket_.get(), buffer.data(), static_cast<int>(buffer.size()), 0, 8, &stop_, nullptr,
                              nullptr);
  EXPECT_LT(GetTickCount() - begin, 1500u);
  const size_t body = BodyStart(buffer, got);
  EXPECT_EQ(static_cast<size_t>(got), body) << "only the head arrived";
  EXPECT_EQ(0, TraceCollector::Count("Failed recv"));
}

TEST_F(RecvTest, StopWakesAWaitingReceive) {
  const std::string name = httptest::ServeFile("recv-stop.bin", httptest::MakeBytes(3000, 4));
  struct Case {
    bool partFlag;
  } cases[] = {{false}, {true}};
  for (const Case& c : cases) {
    stop_ = 0;
    down::StopFlag partStop{0};
    socket_.Close();
    Request("FAULT_PORT", "/t-" + httptest::UniqueTag("recvstop") + "/stall/4000/" + name);
    // The head is there before the receive starts: the stop lands in the wait
    // for a body that does not come, however slowly the peer answered.
    ASSERT_TRUE(WaitReadable(socket_.get(), 5000));
    down::StopFlag* raised = c.partFlag ? &partStop : &stop_;
    std::atomic<DWORD> raisedAt{0};
    std::thread stopper([raised, &raisedAt] {
      Sleep(150);
      raisedAt = GetTickCount();
      *raised = 1;
    });
    std::vector<char> buffer(10000);
    const int got = down::RecvN(socket_.get(), buffer.data(), static_cast<int>(buffer.size()), 0, 8, &stop_,
                                &partStop, nullptr, nullptr);
    const DWORD ended = GetTickCount();
    stopper.join();
    // Timed from the raise, so a slow thread start does not count.
    EXPECT_LT(ended - raisedAt.load(), 700u) << "a stop waited for the 8-second read";
    EXPECT_GT(got, 0);
  }
}

TEST_F(RecvTest, MissingBufferOrStopFlagReceivesNothing) {
  Request("NGINX_PORT", "/");
  char buffer[16];
  down::StopFlag partStop{0};
  EXPECT_EQ(0, down::RecvN(socket_.get(), nullptr, 16, 0, 8, &stop_, nullptr, nullptr));
  EXPECT_EQ(0, down::RecvN(socket_.get(), buffer, 16, 0, 8, nullptr, nullptr, nullptr));
  EXPECT_EQ(0, down::RecvN(socket_.get(), buffer, 16, 0, 8, &stop_, nullptr, nullptr, nullptr));
  EXPECT_EQ(0, down::RecvN(socket_.get(), buffer, 16, 0, 8, nullptr, &partStop, nullptr, nullptr));
}

}  // namespace
