// The FTP client: the command exchange on a control connection, the size
// query and (in job.h) the mirror download's ftp part thread FtpWorker.
#pragma once

#include <winsock2.h>

#include <cstdint>
#include <string>

#include "download/stop_flag.h"
#include "ftp_reply.h"
#include "socket_layer.h"

namespace down {

// One control connection: commands out, replies in through a reader that
// keeps bytes received past a reply for the next one.
class FtpControl {
 public:
  FtpControl(const StopFlag* stop, const StopFlag* partStop) : stop_(stop), partStop_(partStop) {}

  ScopedSocket& socket() { return socket_; }
  // Later reads no longer watch the stop flags: the closing exchange of a
  // stopped part still needs its replies (each read stays bounded by its wait).
  void IgnoreStops() { stop_ = partStop_ = nullptr; }

  // Sends command (and " argument" when not empty) with "\r\n" in one send,
  // then reads its reply within timeoutMs. command null: only reads a reply.
  // True when the reply arrived and FtpReplyAccepted says so.
  bool Exchange(const char* command, const std::string& argument, FtpReply* reply, int timeoutMs);
  // Reads the next reply within timeoutMs; false on time-out, stop or a bad reply.
  bool ReadReply(FtpReply* reply, int timeoutMs);

 private:
  ScopedSocket socket_;
  FtpReplyReader reader_;
  const StopFlag* stop_;
  const StopFlag* partStop_;
};

// Size of the file of an ftp URL, or -1.
int64_t FtpGetSize(const char* url, const StopFlag* stop);

}  // namespace down
