// The harness itself: the peers are up and a Windows program under wine reaches them.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include "peers.h"

namespace {

// Connect result of a blocking connect to 127.0.0.1:port: 0 or the WSA error.
int ConnectLoopback(int port) {
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return WSAGetLastError();
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<u_short>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int rc = connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 ? 0 : WSAGetLastError();
  closesocket(s);
  return rc;
}

class PeersTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  }
};

TEST_F(PeersTest, ListeningPeersAcceptAndClosedPortRefuses) {
  ASSERT_TRUE(testpeers::Available()) << "peers file missing";
  EXPECT_EQ(0, ConnectLoopback(testpeers::Port("NGINX_PORT")));
  EXPECT_EQ(0, ConnectLoopback(testpeers::Port("FAULT_PORT")));
  EXPECT_EQ(WSAECONNREFUSED, ConnectLoopback(testpeers::Port("CLOSED_PORT")));
}

TEST(PeersPaths, UnixPathsMapToDriveZ) {
  EXPECT_EQ("Z:\\tmp\\a b\\c", testpeers::UnixToWinePath("/tmp/a b/c"));
  EXPECT_EQ("rel/x", testpeers::UnixToWinePath("rel/x"));
}

}  // namespace
