#include "ftp_client.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <memory>

#include "download/test_settings.h"
#include "download/trace.h"
#include "ftp_url.h"
#include "job.h"
#include "part_writer.h"

namespace down {

namespace {

constexpr int kConnectSeconds = 8;   // part connects: 8-second tries
constexpr int kConnectTries = 15;
constexpr int kSizeConnectTries = 15;
constexpr int kReplySeconds = 8;     // wait for a reply
constexpr DWORD kAbortExchangeMs = 1000;  // the whole closing exchange: ABOR, its replies, QUIT
constexpr size_t kReceiveChunk = 4096;
constexpr char kCommandEnd[] = "\r\n";

// The control connection's peer address as dotted text: the data connection
// goes there, whatever host a PASV reply names.
bool PeerAddress(SOCKET s, char (&out)[INET_ADDRSTRLEN]) {
  sockaddr_in peer{};
  int length = sizeof peer;
  if (getpeername(s, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sin_family != AF_INET) return false;
  const unsigned char* b = reinterpret_cast<const unsigned char*>(&peer.sin_addr);
  snprintf(out, sizeof out, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  return true;
}

}  // namespace

bool FtpControl::ReadReply(FtpReply* reply, int timeoutMs) {
  const DWORD begin = GetTickCount();
  char chunk[kReceiveChunk];
  for (;;) {
    const ReplyRead read = reader_.Next(reply);
    if (read == ReplyRead::kReady) return true;
    if (read == ReplyRead::kBad) return false;
    const int left = timeoutMs - static_cast<int>(GetTickCount() - begin);
    if (left <= 0) return false;
    const int n = RecvSome(socket_.get(), chunk, sizeof chunk, left, stop_, partStop_);
    if (n <= 0) return false;
    reader_.Feed(chunk, static_cast<size_t>(n));
  }
}

bool FtpControl::Exchange(const char* command, const std::string& argument, FtpReply* reply, int timeoutMs) {
  if (command) {
    std::string line = command;
    if (!argument.empty()) line += " " + argument;
    line += kCommandEnd;
    if (!SendAll(socket_.get(), line.data(), static_cast<int>(line.size()))) return false;
  }
  return ReadReply(reply, timeoutMs) && FtpReplyAccepted(command, reply->code);
}

int64_t FtpGetSize(const char* url, const StopFlag* stop) {
  char host[kHostMax];
  char path[kPathMax];
  char user[kFtpCredentialMax];
  char password[kFtpCredentialMax];
  int port = 0;
  if (SplitUrl(url, host, &port, path, user, password) != 0) {
    DownloadLog("SplitUrl error\n");
    return -1;
  }
  FtpControl control(stop, nullptr);
  if (ConnWithTime(control.socket().out(), CurrentTestSettings().ftpSizeConnectSeconds, kSizeConnectTries, host,
                   port, stop) != 0) {
    DownloadLog("Ftp ConnWithTime error\n");
    return -1;
  }
  const int wait = RecvTimeoutMs(kReplySeconds);
  FtpReply reply;
  int64_t size = -1;
  // SIZE is refused in ASCII mode by some servers: the size asked for is the
  // binary one.
  if (control.Exchange(nullptr, "", &reply, wait) && control.Exchange("USER", user, &reply, wait) &&
      control.Exchange("PASS", password, &reply, wait) && control.Exchange("TYPE", "I", &reply, wait) &&
      control.Exchange("SIZE", path, &reply, wait) && ParseFtpSize(reply.text, &size)) {
    control.Exchange("QUIT", "", &reply, wait);
    return size;
  }
  return -1;
}

namespace {

// One attempt of an ftp part (steps 3 to 7), with the size asked again
// before the transfer.
class FtpAttempt {
 public:
  explicit FtpAttempt(PartRecord* part)
      : part_(part), control_(part->stop, part->partStop), writer_(part, true), wait_(RecvTimeoutMs(kReplySeconds)) {}

  void Run() {
    if (ConnWithTime(control_.socket().out(), kConnectSeconds, kConnectTries, part_->host, part_->port, part_->stop,
                     part_->partStop) != 0) {
      DownloadLog("conn fail");
      return;
    }
    if (!Step(nullptr, "", "ftp cmd fail") || !Step("USER", part_->user, "ftp user fail") ||
        !Step("PASS", part_->password, "ftp pass fail") || !Step("TYPE", "I", "ftp type fail")) {
      return;
    }
    // The size is asked on every attempt: bytes of another version of the
    // file (replaced on the server since the job measured it) must never be
    // joined to those already written.
    const SizeCheck size = AskSize();
    if (size == SizeCheck::kOther) return;
    int dataPort = 0;
    if (!Step("PASV", "", "ftp pasv fail")) return;
    if (!ParsePasvPort(reply_.text, &dataPort)) {
      DownloadLog("ftp pasv fail");
      return;
    }
    char dataHost[INET_ADDRSTRLEN];
    if (!PeerAddress(control_.socket().get(), dataHost) ||
        ConnWithTime(data_.out(), kConnectSeconds, kConnectTries, dataHost, dataPort, part_->stop, part_->partStop) !=
            0) {
      DownloadLog("conn2 fail");
      return;
    }
    char offset[24];
    snprintf(offset, sizeof offset, "%" PRId64, part_->start + part_->done);
    if (!Step("REST", offset, "ftp rest fail") || !Step("RETR", part_->path, "ftp retr fail")) return;
    if (size == SizeCheck::kUnknown && !TransferSizeMatches()) {
      Abort();
      return;
    }
    writer_.TransferBegins();
    if (!IsStopped(part_->stop)) ReceiveBody();
    writer_.RecordProgress();
    Abort();
  }

 private:
  enum class SizeCheck {
    kSame,     // SIZE answered the size the job recorded
    kUnknown,  // SIZE refused: the size the RETR reply names decides
    kOther,    // another size, or no usable answer: the attempt ends
  };

  SizeCheck AskSize() {
    reply_ = FtpReply{};
    int64_t size = -1;
    if (control_.Exchange("SIZE", part_->path, &reply_, wait_)) {
      if (ParseFtpSize(reply_.text, &size) && size == part_->fileSize) return SizeCheck::kSame;
    } else if (reply_.code >= 500) {
      return SizeCheck::kUnknown;
    }
    DownloadLog("ftp size fail: %" PRId64, size);
    return SizeCheck::kOther;
  }

  // For a server without SIZE: the "(N bytes)" of the RETR reply must be the
  // recorded size; a reply without one cannot show the version and is refused.
  bool TransferSizeMatches() {
    int64_t size = -1;
    if (ParseTransferSize(reply_.text, &size) && size == part_->fileSize) return true;
    DownloadLog("ftp size fail: %" PRId64, size);
    return false;
  }

  bool Step(const char* command, const std::string& argument, const char* failText) {
    if (control_.Exchange(command, argument, &reply_, wait_)) return true;
    DownloadLog("%s", failText);
    return false;
  }

  void ReceiveBody() {
    const int blockSize = std::clamp(part_->blockSize, 1, kBlockSize);
    std::unique_ptr<char[]> block(new char[static_cast<size_t>(blockSize)]);
    while (!IsStopped(part_->stop) && !IsStopped(part_->partStop) && part_->done < part_->length) {
      const int want = static_cast<int>(std::min<int64_t>(part_->length - part_->done, blockSize));
      const int n = RecvN(data_.get(), block.get(), want, 0, kReplySeconds, part_->stop, part_->partStop,
                          writer_.OnBytes(), writer_.OnBytesContext());
      // The bytes of a short block are kept too: the part resumes behind them.
      if (n > 0 && !writer_.Write(block.get(), static_cast<DWORD>(n))) {
        DownloadLog("ftp write fail");
        return;
      }
      if (n < want) {
        DownloadLog("ftp RecvN fail");
        return;
      }
    }
  }

  // Ends the transfer: the data connection closes first (many servers do not
  // read the control connection while a transfer runs, so an ABOR sent with
  // the data still flowing is answered only after the receive time-out), then
  // ABOR, the reply after it, and QUIT, all within one second: a server that
  // falls silent holds the part (and a takeover waiting for it) no longer.
  void Abort() {
    data_.Close();
    control_.IgnoreStops();
    const DWORD begin = GetTickCount();
    auto left = [begin] {
      const DWORD spent = GetTickCount() - begin;
      return spent >= kAbortExchangeMs ? 0 : static_cast<int>(kAbortExchangeMs - spent);
    };
    FtpReply reply;
    if (!control_.Exchange("ABOR", "", &reply, left())) {
      DownloadLog("ftp abor fail");
      return;
    }
    if (left() > 0) control_.ReadReply(&reply, left());
    control_.Exchange("QUIT", "", &reply, left());  // sent even when no time is left to wait for its reply
  }

  PartRecord* part_;
  FtpControl control_;
  ScopedSocket data_;
  FtpReply reply_;
  PartWriter writer_;
  const int wait_;
};

}  // namespace

DWORD WINAPI FtpWorker(void* param) {
  PartRecord* part = static_cast<PartRecord*>(param);
  if (!part) return static_cast<DWORD>(-1);
  if (PauseStartDelay(*part, std::max(part->startDelayMs, 0))) {
    return static_cast<DWORD>(part->state);
  }
  if (part->done >= part->length) {
    part->state = 0;
    return 0;
  }
  FtpAttempt attempt(part);
  attempt.Run();
  EndMirrorAttempt(part);
  return static_cast<DWORD>(part->state);
}

}  // namespace down
