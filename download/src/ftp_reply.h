// FTP control-connection replies: a line reader that keeps what it received
// past one reply, the accepted codes per command, and the PASV and SIZE
// answers. Platform-free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace down {

constexpr size_t kFtpReplyMax = 16 * 1024;  // longest reply (all its lines) the reader keeps

struct FtpReply {
  int code = 0;
  std::string text;  // behind the code and its separator on the first line
};

enum class ReplyRead {
  kReady,     // *reply holds the next reply
  kNeedMore,  // no complete reply yet
  kBad,       // not a reply, or longer than kFtpReplyMax
};

// Splits the bytes of one control connection into replies. A reply is one
// line "ddd text", or lines from "ddd-text" to the final line "ddd text" with
// the same code. Lines end with "\r\n" (a bare "\n" is taken too).
class FtpReplyReader {
 public:
  void Feed(const char* data, size_t length) { buffer_.append(data, length); }
  ReplyRead Next(FtpReply* reply);
  size_t Pending() const { return buffer_.size(); }

 private:
  std::string buffer_;
};

// Whether code answers command as expected (command null: the greeting or
// the reply that follows an ABOR). Any code of 500 or more fails.
bool FtpReplyAccepted(const char* command, int code);

// The port of a 227 reply's "(h1,h2,h3,h4,p1,p2)": above 1023; the address
// must have four numbers. False for any other form.
bool ParsePasvPort(const std::string& text, int* port);

// A SIZE reply's text as a decimal size; false when it is not one.
bool ParseFtpSize(const std::string& text, int64_t* size);

// The file size a 150 reply names as "(N bytes)" (the last such group);
// false when it names none.
bool ParseTransferSize(const std::string& text, int64_t* size);

}  // namespace down
