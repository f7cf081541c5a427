// URL split, request bytes and response heads: plain functions over bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "download/http_client.h"
#include "http_request.h"
#include "http_response.h"

namespace {

using down::HeadParse;
using down::ResponseHead;

// The scheme prefix alone decides the result, compared without regard to case. https, a scheme
// with one slash, the empty string, a string too short for any scheme and a null pointer all yield
// kProtoNone.
TEST(JudgeProtocol, SchemesInEitherCase) {
  struct Case {
    const char* url;
    int expected;
  } cases[] = {
      {"http://a/b", down::kProtoHttp}, {"HTTP://a/b", down::kProtoHttp}, {"hTtP://a", down::kProtoHttp},
      {"ftp://a/b", down::kProtoFtp},   {"FTP://a/b", down::kProtoFtp},   {"https://a/b", down::kProtoNone},
      {"http:/a/b", down::kProtoNone},  {"", down::kProtoNone},           {"ht", down::kProtoNone},
  };
  // Each failure streams its URL, so the message names the case that broke.
  for (const Case& c : cases) EXPECT_EQ(c.expected, down::JudgeProtocol(c.url)) << c.url;
  EXPECT_EQ(down::kProtoNone, down::JudgeProtocol(nullptr));
}

TEST(SplitHttpUrl, HostPortAndPath) {
  struct Case {
    const char* url;
    const char* host;
    int port;
    const char* path;
  } cases[] = {
      {"HTTP://Host:8080/a/b?x=1", "Host", 8080, "/a/b?x=1"},
      {"http://example.com/", "example.com", 80, "/"},
      {"http://10.1.2.3/x/y.7z", "10.1.2.3", 80, "/x/y.7z"},
      {"http://h:65535/p:q", "h", 65535, "/p:q"},
      {"http://h/a%20b c", "h", 80, "/a%20b c"},
  };
  for (const Case& c : cases) {
    // The buffers are sized at the library's maxima, the most SplitHttpUrl may write into them.
    char host[down::kHostMax];
    char path[down::kPathMax];
    // Port starts at -1, so the default 80 in the cases without a port has to be written by the
    // call.
    int port = -1;
    // A return of 1 means success. ASSERT ends the case before unset buffers are read. The host
    // keeps its case, a colon after the first slash stays in the path, and the blank stays
    // unencoded.
    ASSERT_EQ(1, down::SplitHttpUrl(c.url, host, &port, path)) << c.url;
    EXPECT_STREQ(c.host, host) << c.url;
    EXPECT_EQ(c.port, port) << c.url;
    EXPECT_STREQ(c.path, path) << c.url;
  }
}

TEST(SplitHttpUrl, RefusedUrls) {
  // A host of kHostMax bytes needs kHostMax + 1 with its terminating zero. The path "/" plus
  // kPathMax bytes is longer still, so both must be refused.
  const std::string longHost = "http://" + std::string(down::kHostMax, 'h') + "/p";
  const std::string longPath = "http://h/" + std::string(down::kPathMax, 'p');
  const char* cases[] = {
      "http://hostonly",      // no slash behind the host
      "http:///path",         // empty host
      "http://h:/p",          // empty port
      "http://h:0/p",         // port out of range
      "http://h:70000/p",     // port out of range
      "http://h:8x/p",        // port not decimal
      "ftp://h/p",            // not http
      "http://h/a\r\nX: y",   // CR LF would inject a header
      "http://h/a\tb",        // other control bytes
      "http://h\n/p",
      longHost.c_str(),
      longPath.c_str(),
  };
  for (const char* url : cases) {
    char host[down::kHostMax];
    char path[down::kPathMax];
    // Only the return value is checked here. The buffers' contents after a refusal are not.
    int port = 0;
    EXPECT_EQ(0, down::SplitHttpUrl(url, host, &port, path)) << url;
  }
}

// Bytes already valid in a request target, including an existing %41, pass unchanged. Blanks and
// bytes at or above 0x80 become %XX with upper-case hex digits. CR, LF and DEL make the call fail
// instead of being encoded.
TEST(EncodeRequestPath, BlanksAndHighBytesEncoded) {
  struct Case {
    const char* path;
    const char* encoded;
  } cases[] = {
      {"/a/b?x=1&y=%41", "/a/b?x=1&y=%41"},
      {"/my file.7z", "/my%20file.7z"},
      {"/\xd6\xd0\xce\xc4.dat", "/%D6%D0%CE%C4.dat"},
      {"/", "/"},
  };
  for (const Case& c : cases) {
    std::string out;
    ASSERT_TRUE(down::EncodeRequestPath(c.path, &out)) << c.path;
    EXPECT_EQ(c.encoded, out);
  }
  std::string out;
  EXPECT_FALSE(down::EncodeRequestPath("/a\r\nHost: evil", &out));
  EXPECT_FALSE(down::EncodeRequestPath("/a\x7f", &out));
}

// Every built request carries this fixed line, so the expected texts below splice it in.
constexpr char kUserAgent[] = "User-Agent: Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 5.1; Mozilla/4.0\r\n";

// A count of 0 means no Range line. Otherwise the last byte is first + count - 1, inclusive: 1200
// and 300 give 1200-1499. The last case needs offsets beyond 32 bits.
TEST(RequestBytes, GetWithAndWithoutRange) {
  struct Case {
    int64_t first;
    int64_t count;
    std::string rangeLine;
  } cases[] = {
      {0, 0, ""},
      {1200, 300, "Range: bytes=1200-1499\r\n"},
      {0, 1, "Range: bytes=0-0\r\n"},
      {5000000000LL, 3000000000LL, "Range: bytes=5000000000-7999999999\r\n"},
  };
  for (const Case& c : cases) {
    std::string request;
    ASSERT_TRUE(down::BuildGetRequest("127.0.0.1:81", "/d/f.bin", c.first, c.count, &request));
    // The header order is fixed: Accept, Accept-Language, Range if any, User-Agent, Host,
    // Connection, then the blank line.
    EXPECT_EQ("GET /d/f.bin HTTP/1.1\r\nAccept: */*\r\nAccept-Language: zh-cn\r\n" + c.rangeLine + kUserAgent +
                  "Host: 127.0.0.1:81\r\nConnection: Keep-Alive\r\n\r\n",
              request);
  }
}

TEST(RequestBytes, PostCarriesContentLengthAndBody) {
  std::string request;
  ASSERT_TRUE(down::BuildPostRequest("h", "/p.php", "a=1&b=2", &request));
  // Content-Length counts the body's bytes ("a=1&b=2" is 7) and sits between Accept-Language and
  // User-Agent.
  EXPECT_EQ(std::string("POST /p.php HTTP/1.1\r\nAccept: */*\r\nAccept-Language: zh-cn\r\nContent-Length: 7\r\n") +
                kUserAgent + "Host: h\r\nConnection: Keep-Alive\r\n\r\na=1&b=2",
            request);
}

TEST(RequestBytes, RequestsOver4095BytesRefused) {
  std::string head;
  // The empty body gives the smallest POST, with "Content-Length: 0", the baseline for the room
  // left.
  ASSERT_TRUE(down::BuildPostRequest("h", "/p", "", &head));
  const size_t room = down::kRequestMax - head.size();
  // The Content-Length line grows with the body's digits; find the largest
  // body that fits and check one more byte is refused.
  std::string request;
  size_t fits = 0;
  // A body of n bytes with d digits adds n + d - 1 bytes to the baseline, so the largest body that
  // fits is room - d + 1. If room were 3900, d = 4 and fits = 3897; the scan over the last eight
  // sizes covers that.
  for (size_t n = room - 8; n <= room; ++n) {
    if (down::BuildPostRequest("h", "/p", std::string(n, 'b').c_str(), &request)) fits = n;
  }
  ASSERT_GT(fits, 0u);
  ASSERT_TRUE(down::BuildPostRequest("h", "/p", std::string(fits, 'b').c_str(), &request));
  // The largest accepted request fills kRequestMax exactly, so the limit is inclusive.
  EXPECT_EQ(down::kRequestMax, request.size());
  EXPECT_FALSE(down::BuildPostRequest("h", "/p", std::string(fits + 1, 'b').c_str(), &request));
  // A 4001-byte path alone leaves no room for the fixed lines.
  EXPECT_FALSE(down::BuildGetRequest("h", ("/" + std::string(4000, 'p')).c_str(), 0, 0, &request));
}

TEST(RequestBytes, ControlBytesRefused) {
  std::string request;
  EXPECT_FALSE(down::BuildGetRequest("h\r\nX: 1", "/p", 0, 0, &request));
  EXPECT_FALSE(down::BuildGetRequest("h", "/p\nX", 0, 0, &request));
  // A negative first offset is refused even with a positive count.
  EXPECT_FALSE(down::BuildGetRequest("h", "/p", -1, 10, &request));
}

// The length is passed explicitly, so the parser reads only text.size() bytes.
HeadParse Parse(const std::string& text, ResponseHead* head) {
  return down::ParseResponseHead(text.data(), text.size(), head);
}

// Header names match without case, and blanks around a value are dropped. A missing Content-Length
// or Location leaves its has flag false. A status line without a reason phrase still parses.
TEST(ResponseHead, StatusLengthLocationAndRange) {
  struct Case {
    std::string text;
    int status;
    int64_t contentLength;  // -1: absent
    const char* location;   // nullptr: absent
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 1234\r\n\r\n", 200, 1234, nullptr},
      {"HTTP/1.1 200 OK\r\ncontent-length:1234\r\n\r\n", 200, 1234, nullptr},
      {"HTTP/1.0 200 OK\r\nCONTENT-LENGTH:   77 \r\n\r\n", 200, 77, nullptr},
      {"HTTP/1.1 200 OK\r\nContent-Length: 5000000000\r\n\r\n", 200, 5000000000LL, nullptr},
      {"HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775807\r\n\r\n", 200, INT64_MAX, nullptr},
      {"HTTP/1.1 200 OK\r\nServer: x\r\n\r\n", 200, -1, nullptr},
      {"HTTP/1.1 301 Moved\r\nlocation: http://h/n\r\n\r\n", 301, -1, "http://h/n"},
      {"HTTP/1.1 302 Found\r\nLocation: http://h/n\r\nContent-Length: 0\r\n\r\n", 302, 0, "http://h/n"},
      {"HTTP/1.1 404\r\n\r\n", 404, -1, nullptr},
  };
  for (const Case& c : cases) {
    ResponseHead head;
    ASSERT_EQ(HeadParse::kComplete, Parse(c.text, &head)) << c.text;
    EXPECT_EQ(c.status, head.status) << c.text;
    EXPECT_EQ(c.contentLength >= 0, head.hasContentLength) << c.text;
    if (c.contentLength >= 0) {
      EXPECT_EQ(c.contentLength, head.contentLength) << c.text;
    }
    EXPECT_EQ(c.location != nullptr, head.hasLocation) << c.text;
    if (c.location) {
      EXPECT_EQ(c.location, head.location);
    }
    // No body follows these heads, so headLength must cover the whole text through the blank line.
    EXPECT_EQ(c.text.size(), head.headLength);
  }
}

TEST(ResponseHead, BadContentLengthRefused) {
  // The values are refused for a sign, an overflow just past INT64_MAX, non-digits, emptiness, hex
  // and an inner blank.
  const char* values[] = {"-5", "99999999999999999999", "9223372036854775808", "12a", "", "+5", "0x10", "1 2"};
  for (const char* value : values) {
    ResponseHead head;
    EXPECT_EQ(HeadParse::kMalformed, Parse(std::string("HTTP/1.1 200 OK\r\nContent-Length: ") + value + "\r\n\r\n",
                                           &head))
        << value;
  }
  ResponseHead head;
  // A second Content-Length with another value also makes the head malformed.
  EXPECT_EQ(HeadParse::kMalformed,
            Parse("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n", &head));
}

TEST(ResponseHead, IncompleteTooLongAndNotHttp) {
  ResponseHead head;
  // kIncomplete means more bytes may still finish the head, as with a cut header line or a prefix
  // of "HTTP".
  EXPECT_EQ(HeadParse::kIncomplete, Parse("HTTP/1.1 200 OK\r\nContent-Len", &head));
  EXPECT_EQ(HeadParse::kIncomplete, Parse("HTT", &head));
  // A start that cannot be an HTTP status line is kMalformed at once, even without a blank line,
  // as "<html>" shows.
  EXPECT_EQ(HeadParse::kMalformed, Parse("SSH-2.0-x\r\n\r\n", &head));
  EXPECT_EQ(HeadParse::kMalformed, Parse("<html>", &head));
  EXPECT_EQ(HeadParse::kMalformed, Parse("HTTP/1.1 2x0 OK\r\n\r\n", &head));
  const std::string longHead = "HTTP/1.1 200 OK\r\nX-Pad: " + std::string(down::kHeadMax, 'p') + "\r\n\r\n";
  EXPECT_EQ(HeadParse::kTooLong, Parse(longHead, &head));
  // A head that ends just inside the window is read; body bytes follow it.
  std::string fits = "HTTP/1.1 200 OK\r\nX-Pad: ";
  // The 4 is the closing CR LF CR LF. The padding brings the head to exactly kHeadMax bytes.
  fits += std::string(down::kHeadMax - fits.size() - 4, 'p') + "\r\n\r\n";
  ASSERT_EQ(down::kHeadMax, fits.size());
  // Bytes after the blank line do not count toward the window, and headLength stops at the blank
  // line.
  EXPECT_EQ(HeadParse::kComplete, Parse(fits + "body", &head));
  EXPECT_EQ(down::kHeadMax, head.headLength);
}

// The unit matches without case, and a total of "*" reads as -1. A first byte after the last byte,
// a missing first byte or another unit leaves hasContentRange false.
TEST(ResponseHead, ContentRange) {
  struct Case {
    const char* value;
    bool valid;
    int64_t first, last, total;
  } cases[] = {
      {"bytes 1200-1499/5000", true, 1200, 1499, 5000},
      {"bytes 0-0/*", true, 0, 0, -1},
      {"BYTES 5-9/10", true, 5, 9, 10},
      {"bytes 9-5/10", false, 0, 0, 0},
      {"bytes -5/10", false, 0, 0, 0},
      {"items 1-2/3", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    ResponseHead head;
    // A rejected Content-Range still lets the head parse as kComplete.
    ASSERT_EQ(HeadParse::kComplete,
              Parse(std::string("HTTP/1.1 206 Partial\r\nContent-Range: ") + c.value + "\r\n\r\n", &head));
    EXPECT_EQ(c.valid, head.hasContentRange) << c.value;
    if (c.valid) {
      EXPECT_EQ(c.first, head.rangeFirst);
      EXPECT_EQ(c.last, head.rangeLast);
      EXPECT_EQ(c.total, head.rangeTotal);
    }
  }
}

// Only identity, in any case and with blanks around it, counts as no coding. Any other value, a
// list, or a later chunked header after identity sets hasTransferCoding.
TEST(ResponseHead, TransferCodingOtherThanIdentity) {
  struct Case {
    const char* headers;
    bool coded;
  } cases[] = {
      {"", false},
      {"Transfer-Encoding: identity\r\n", false},
      {"transfer-encoding:  Identity \r\n", false},
      {"Transfer-Encoding: chunked\r\n", true},
      {"TRANSFER-ENCODING: gzip, chunked\r\n", true},
      {"Transfer-Encoding: identity\r\nTransfer-Encoding: chunked\r\n", true},
  };
  for (const Case& c : cases) {
    ResponseHead head;
    ASSERT_EQ(HeadParse::kComplete, Parse(std::string("HTTP/1.1 200 OK\r\n") + c.headers + "\r\n", &head));
    EXPECT_EQ(c.coded, head.hasTransferCoding) << c.headers;
  }
}

TEST(ResponseHead, OverlongLocationIgnored) {
  ResponseHead head;
  const std::string text =
      "HTTP/1.1 301 Moved\r\nLocation: http://h/" + std::string(down::kLocationMax, 'x') + "\r\n\r\n";
  ASSERT_EQ(HeadParse::kComplete, Parse(text, &head));
  EXPECT_FALSE(head.hasLocation);
}

}  // namespace
