// Platform-free pieces of the mirror download and the FTP client: the resume
// log's bytes, the takeover rule, ftp URLs, replies and PASV answers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ftp_reply.h"
#include "ftp_url.h"
#include "resume_log.h"
#include "resume_log_bytes.h"
#include "takeover.h"

namespace {

using logtest::LogBytes;

// SerialiseLog takes the records by pointer and writes each record's offset in the image back into
// it, and the parse at the end must reproduce those offsets.
TEST(ResumeLog, SerialiserWritesTheLayoutFieldByFieldWithoutThePassword) {
  std::vector<down::LogRecord> records(2);
  records[0].protocol = 1;
  records[0].fileNumber = 1;
  records[0].partNumber = 7;
  records[0].start = 0;
  records[0].length = 500;
  records[0].done = 500;
  records[0].host = "127.0.0.1";
  records[0].path = "/f.bin";
  records[0].port = 80;
  records[0].blockSize = 204800;
  records[1] = records[0];
  records[1].protocol = 2;
  records[1].start = 500;
  records[1].done = 0;
  records[1].user = "u";
  records[1].password = "secret";
  const std::string image = down::SerialiseLog(&records);
  LogBytes expected;
  // LogBytes builds the first record field by field; Finish(2) then puts an eight-byte head in
  // front that claims two records, though only one follows.
  expected.Record(-1, 1, 0, 500, 500);
  // The second record by hand: user "u", password field empty.
  const std::string first = expected.Finish(2);
  // The first record starts right after the eight-byte head, and the second right after the first,
  // so its offset equals the length of the one-record image.
  EXPECT_EQ(records[0].offset, 8);
  EXPECT_EQ(records[1].offset, static_cast<int32_t>(first.size()));
  // Bytes 0 to 7 are skipped because the head's byte count in the one-record image is smaller than
  // the full image's; everything after the head must match exactly.
  EXPECT_EQ(image.substr(0, first.size()).substr(8), first.substr(8));
  EXPECT_EQ(image.find("secret"), std::string::npos);
  EXPECT_EQ(image.size(), first.size() + 56 + 9 + 6 + 1);  // 56 bytes plus the texts
  std::vector<down::LogRecord> parsed;
  // 1000 is the file size the records must tile: record 0 covers 0 to 500, and record 1, copied
  // from it and moved, covers 500 to 1000.
  ASSERT_EQ(down::LogCheck::kOk, down::ParseLog(image, 1000, &parsed));
  ASSERT_EQ(parsed.size(), 2u);
  EXPECT_EQ(parsed[1].user, "u");
  // No password is stored, so it comes back empty even though the serialised record held one.
  EXPECT_EQ(parsed[1].password, "");
  EXPECT_EQ(parsed[1].offset, records[1].offset);
}

// Each case is a hand-built image that ParseLog must answer with one specific check; Record's
// first five numbers are state, protocol, start, length and done, and Finish's second argument
// shifts the stored byte count by that much.
TEST(ResumeLog, LoaderRefusesEveryInconsistentLog) {
  struct Case {
    const char* what;
    std::string bytes;
    down::LogCheck want;
  };
  // Every case is checked against a 1000-byte file, so a single record of 2000 bytes cannot tile
  // it and fails as another file's size.
  const int64_t size = 1000;
  const std::vector<Case> cases = {
      {"good, stored password", LogBytes().Record(-1, 1, 0, 500, 10, "h", "pw").Record(-1, 2, 500, 500, 500).Finish(2),
       down::LogCheck::kOk},
      {"no records", LogBytes().Finish(0), down::LogCheck::kNoRecords},
      {"byte count too small", LogBytes().Record(-1, 1, 0, 1000, 0).Finish(1, -1), down::LogCheck::kBadLength},
      {"byte count too large", LogBytes().Record(-1, 1, 0, 1000, 0).Finish(1, 1), down::LogCheck::kBadLength},
      {"count beyond the records", LogBytes().Record(-1, 1, 0, 1000, 0).Finish(2), down::LogCheck::kBadRecord},
      {"record off its offset", LogBytes().Record(-1, 1, 0, 1000, 0, "h", "", 4).Finish(1),
       down::LogCheck::kBadRecord},
      {"state 0", LogBytes().Record(0, 1, 0, 1000, 0).Finish(1), down::LogCheck::kBadRecord},
      {"protocol 3", LogBytes().Record(-1, 3, 0, 1000, 0).Finish(1), down::LogCheck::kBadRecord},
      {"done beyond length", LogBytes().Record(-1, 1, 0, 1000, 1001).Finish(1), down::LogCheck::kBadProgress},
      {"done negative", LogBytes().Record(-1, 1, 0, 1000, -1).Finish(1), down::LogCheck::kBadProgress},
      {"gap", LogBytes().Record(-1, 1, 0, 400, 0).Record(-1, 1, 500, 500, 0).Finish(2), down::LogCheck::kBadTiling},
      {"overlap", LogBytes().Record(-1, 1, 0, 600, 0).Record(-1, 1, 500, 500, 0).Finish(2),
       down::LogCheck::kBadTiling},
      {"another file's size", LogBytes().Record(-1, 1, 0, 2000, 0).Finish(1), down::LogCheck::kBadTiling},
      {"trailing bytes", LogBytes().Record(-1, 1, 0, 1000, 0).I32(0).Finish(1), down::LogCheck::kTrailing},
      {"too short", std::string("\x04\0\0\0", 4), down::LogCheck::kBadLength},
  };
  for (const Case& c : cases) {
    std::vector<down::LogRecord> records;
    EXPECT_EQ(c.want, down::ParseLog(c.bytes, size, &records)) << c.what;
    // A refused log must leave the output vector empty, so a caller never resumes from a partly
    // read list.
    if (c.want != down::LogCheck::kOk) {
      EXPECT_TRUE(records.empty()) << c.what;
    }
  }
  // Texts that run past the end: cut the good log anywhere inside its last record.
  const std::string good = LogBytes().Record(-1, 1, 0, 1000, 0).Finish(1);
  // Cuts run from 8, just past the head, to one byte short of the end, so each one falls inside
  // the single record's fixed fields or texts.
  for (size_t cut = 8; cut < good.size(); ++cut) {
    std::string shortLog = good.substr(0, cut);
    // The first four bytes count what follows them, so the count is rewritten to match the cut
    // (cut 20 stores 16); the length check then passes and the parser must notice on its own that
    // the record runs past the end.
    const int32_t byteCount = static_cast<int32_t>(cut) - 4;
    std::memcpy(&shortLog[0], &byteCount, 4);
    std::vector<down::LogRecord> records;
    EXPECT_NE(down::LogCheck::kOk, down::ParseLog(shortLog, 1000, &records)) << cut;
  }
}

// The last argument picks among the candidates: given their count it returns an index, so first
// takes the earliest candidate and last takes the latest.
TEST(Takeover, CandidatesAreSlowAndHaveMoreThan20480BytesLeft) {
  auto first = [](uint32_t) { return 0u; };
  auto last = [](uint32_t bound) { return bound - 1; };
  // Finisher speed 10: sp = 6.
  const std::vector<down::PartView> parts = {
      {1000, 1000, 10},        // the finisher
      {0, 20480, 0},           // exactly 20480 left: not a candidate
      {0, 20481, 5.9},         // candidate
      {0, 100000, 6.0},        // not slower than sp
      {50000, 100000, 0},      // candidate
      {0, 100000, 0, false},   // still connecting: no speed yet, not a candidate
      {0, 100000, 0, true, true},  // given up on the finisher's mirror: not a candidate
  };
  // Parts 2 and 4 are the only candidates, so the chooser gets bound 2; first returns 0, which
  // gives part 2, and last returns 1, which gives part 4.
  EXPECT_EQ(2, down::ChooseTakeover(parts, 10, first));
  EXPECT_EQ(4, down::ChooseTakeover(parts, 10, last));
  // A part that is still connecting cannot be taken over, even with 100000 bytes left.
  EXPECT_EQ(-1, down::ChooseTakeover({parts[0], parts[5]}, 10, first));
  // A part that has given up on the finisher's mirror is not taken over either.
  EXPECT_EQ(-1, down::ChooseTakeover({parts[0], parts[6]}, 10, first));
  EXPECT_EQ(-1, down::ChooseTakeover({parts[0]}, 10, first));  // a single part
  // Exactly 20480 bytes left falls on the wrong side of the limit, so nothing qualifies.
  EXPECT_EQ(-1, down::ChooseTakeover({parts[0], parts[1]}, 10, first));
  EXPECT_EQ(-1, down::ChooseTakeover(parts, 0, first));  // a finisher without speed takes nothing
}

// SplitUrl fills fixed buffers and returns 0 or -1; without credentials the user is anonymous with
// a fixed password, while an empty password after the colon stays empty, and the scheme is matched
// without regard to case.
TEST(FtpUrl, SplitsServerCredentialsAndPath) {
  struct Case {
    const char* url;
    int result;
    const char* host;
    int port;
    const char* path;
    const char* user;
    const char* password;
  };
  // Refused: no path after the host, a port of 0 or not a number, an empty host, a CR or LF in the
  // path or user, so that no URL text can start a second command line, and any scheme but ftp.
  const Case cases[] = {
      {"ftp://host/dir/f.bin", 0, "host", 21, "/dir/f.bin", "anonymous", "GuestQ@"},
      {"FTP://u:p@host:2121/f", 0, "host", 2121, "/f", "u", "p"},
      {"ftp://u@host/f", 0, "host", 21, "/f", "u", "GuestQ@"},
      {"ftp://u:@host/f", 0, "host", 21, "/f", "u", ""},
      {"ftp://host", -1, "", 0, "", "", ""},
      {"ftp://host:0/f", -1, "", 0, "", "", ""},
      {"ftp://host:x/f", -1, "", 0, "", "", ""},
      {"ftp://:21/f", -1, "", 0, "", "", ""},
      {"ftp://host/f\r\nDELE x", -1, "", 0, "", "", ""},
      {"ftp://u\n:p@host/f", -1, "", 0, "", "", ""},
      {"http://host/f", -1, "", 0, "", "", ""},
  };
  for (const Case& c : cases) {
    char host[down::kHostMax];
    char path[down::kPathMax];
    char user[down::kFtpCredentialMax];
    char password[down::kFtpCredentialMax];
    int port = 0;
    ASSERT_EQ(c.result, down::SplitUrl(c.url, host, &port, path, user, password)) << c.url;
    if (c.result != 0) continue;
    EXPECT_STREQ(host, c.host) << c.url;
    EXPECT_EQ(port, c.port) << c.url;
    EXPECT_STREQ(path, c.path) << c.url;
    EXPECT_STREQ(user, c.user) << c.url;
    EXPECT_STREQ(password, c.password) << c.url;
  }
  // Limits: the URL 1023 bytes, user and password 259.
  char host[down::kHostMax];
  char path[down::kPathMax];
  char user[down::kFtpCredentialMax];
  char password[down::kFtpCredentialMax];
  int port = 0;
  const std::string head = "ftp://h/";
  // A URL of exactly 1023 bytes is split, and one of 1024 is refused.
  EXPECT_EQ(0, down::SplitUrl((head + std::string(1023 - head.size(), 'a')).c_str(), host, &port, path, user,
                              password));
  EXPECT_EQ(-1, down::SplitUrl((head + std::string(1024 - head.size(), 'a')).c_str(), host, &port, path, user,
                               password));
  // A user of 259 bytes fits; 260 is refused instead of being cut.
  EXPECT_EQ(0, down::SplitUrl(("ftp://" + std::string(259, 'u') + "@h/f").c_str(), host, &port, path, user, password));
  EXPECT_EQ(-1, down::SplitUrl(("ftp://" + std::string(260, 'u') + "@h/f").c_str(), host, &port, path, user, password));
}

// Only the text between the user's colon and the '@' that ends the server part becomes stars; an
// '@' in the path, a URL without a password and other schemes pass unchanged.
TEST(FtpUrl, TracesShowThePasswordAsStars) {
  EXPECT_EQ(down::UrlForTrace("ftp://u:secret@h:21/f"), "ftp://u:***@h:21/f");
  EXPECT_EQ(down::UrlForTrace("ftp://u@h/f"), "ftp://u@h/f");
  EXPECT_EQ(down::UrlForTrace("ftp://h/a:b@c"), "ftp://h/a:b@c");
  EXPECT_EQ(down::UrlForTrace("http://h/f"), "http://h/f");
}

// The reader keeps unconsumed bytes between Feed calls; Next hands out one whole reply at a time
// and says kNeedMore until the final line of the next reply has arrived.
TEST(FtpReply, LinesAreReadUpToTheFinalLineAndTheRestIsKept) {
  down::FtpReplyReader reader;
  down::FtpReply reply;
  // A reply split over two receives, then two replies in one.
  reader.Feed("22", 2);
  EXPECT_EQ(down::ReplyRead::kNeedMore, reader.Next(&reply));
  const char rest[] = "0 hello\r\n125 open\r\n226 done\r\n";
  reader.Feed(rest, sizeof rest - 1);
  // The code joins the two receives: "22" plus "0" gives 220, and the text is what follows the
  // space, without the CRLF.
  ASSERT_EQ(down::ReplyRead::kReady, reader.Next(&reply));
  EXPECT_EQ(reply.code, 220);
  EXPECT_EQ(reply.text, "hello");
  ASSERT_EQ(down::ReplyRead::kReady, reader.Next(&reply));
  EXPECT_EQ(reply.code, 125);
  ASSERT_EQ(down::ReplyRead::kReady, reader.Next(&reply));
  EXPECT_EQ(reply.code, 226);
  // Both later replies came from the one Feed; once every byte is consumed the reader waits again.
  EXPECT_EQ(down::ReplyRead::kNeedMore, reader.Next(&reply));
  // A multi-line reply whose inner lines look like other codes.
  const char multi[] = "230-Welcome\r\n331 not the end\r\n230-still\r\n230 end\r\n200 next\r\n";
  reader.Feed(multi, sizeof multi - 1);
  ASSERT_EQ(down::ReplyRead::kReady, reader.Next(&reply));
  EXPECT_EQ(reply.code, 230);
  EXPECT_EQ(reply.text, "Welcome");
  ASSERT_EQ(down::ReplyRead::kReady, reader.Next(&reply));
  // The 200 line fed along with it stays buffered and comes out as the next reply.
  EXPECT_EQ(reply.code, 200);
  // Not a reply; an endless one.
  down::FtpReplyReader bad;
  // A line that does not start with a three-digit code is refused at once.
  bad.Feed("hello\r\n", 7);
  EXPECT_EQ(down::ReplyRead::kBad, bad.Next(&reply));
  down::FtpReplyReader endless;
  endless.Feed("220-a\r\n", 7);
  const std::string filler(1000, 'x');
  // About 20000 bytes of an unfinished multi-line reply make the reader give up instead of
  // buffering without end.
  for (int i = 0; i < 20; ++i) endless.Feed((filler + "\r\n").c_str(), filler.size() + 2);
  EXPECT_EQ(down::ReplyRead::kBad, endless.Next(&reply));
}

// A null command stands for the server's greeting; each command accepts only its own codes, so
// RETR takes 150 or 125 but not 226, and ABOR takes 226 or 426 but not 225.
TEST(FtpReply, AcceptedCodesPerCommand) {
  struct Case {
    const char* command;
    int code;
    bool accepted;
  };
  const Case cases[] = {
      {nullptr, 220, true},  {nullptr, 421, true},  {nullptr, 500, false}, {"USER", 230, true},
      {"USER", 331, true},   {"USER", 332, false},  {"PASS", 230, true},   {"PASS", 202, false},
      {"TYPE", 200, true},   {"PASV", 227, true},   {"SIZE", 213, true},   {"SIZE", 550, false},
      {"REST", 350, true},   {"RETR", 150, true},   {"RETR", 125, true},   {"RETR", 226, false},
      {"ABOR", 226, true},   {"ABOR", 426, true},   {"ABOR", 225, false},  {"QUIT", 221, true},
      {"NOOP", 200, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.accepted, down::FtpReplyAccepted(c.command, c.code)) << (c.command ? c.command : "none") << " " << c.code;
  }
}

// The port is the fifth number times 256 plus the sixth: 4*256+1 = 1025 and 200*256+10 = 51210,
// while 3*256+255 = 1023 is refused; six numbers from 0 to 255 inside parentheses are needed, and
// text before the parenthesis is skipped.
TEST(FtpReply, PasvAndSizeAnswers) {
  struct Case {
    const char* text;
    int port;  // 0: refused
  };
  const Case cases[] = {
      {"Entering Passive Mode (127,0,0,1,4,1).", 1025},
      {"Entering Passive Mode (10,1,2,3,200,10)", 51210},
      {"=(127,0,0,1,3,255)", 0},   // port 1023
      {"(127,0,1,4,1)", 0},        // three address numbers
      {"(127,0,0,1,4)", 0},
      {"(127,0,0,1,4,256)", 0},
      {"(127,0,0,x,4,1)", 0},
      {"127,0,0,1,4,1", 0},        // no parentheses
      {"(1,2,3,4,5,6", 0},
  };
  for (const Case& c : cases) {
    int port = 0;
    EXPECT_EQ(c.port != 0, down::ParsePasvPort(c.text, &port)) << c.text;
    if (c.port) {
      EXPECT_EQ(port, c.port) << c.text;
    }
  }
  int64_t size = 0;
  // The size is read into 64 bits, so 5000000000 is kept whole; empty text and a trailing
  // non-digit are refused.
  EXPECT_TRUE(down::ParseFtpSize("5000000000", &size));
  EXPECT_EQ(size, 5000000000LL);
  EXPECT_FALSE(down::ParseFtpSize("", &size));
  EXPECT_FALSE(down::ParseFtpSize("12a", &size));
  struct Named {
    const char* text;  // a 150 reply's
    int64_t size;      // -1: names none
  };
  // ParseTransferSize takes the number from a parenthesised "N bytes" group and skips an earlier
  // group such as "(a)"; another unit, a missing number or a negative number names no size.
  const Named named[] = {
      {"Opening BINARY mode data connection for f.bin (310000 bytes).", 310000},
      {"Opening data connection for (a) b (5000000000 bytes)", 5000000000LL},
      {"Opening BINARY mode data connection for f.bin", -1},
      {"Opening for f.bin (12 KB)", -1},
      {"Opening for f.bin ( bytes)", -1},
      {"Opening for f.bin (-5 bytes)", -1},
  };
  for (const Named& n : named) {
    // got starts at -1 and must stay so when no size is named, so the function leaves its output
    // alone on failure.
    int64_t got = -1;
    EXPECT_EQ(n.size >= 0, down::ParseTransferSize(n.text, &got)) << n.text;
    EXPECT_EQ(n.size, got) << n.text;
  }
}

}  // namespace
