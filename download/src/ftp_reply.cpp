/*
 * Cuts the bytes of one FTP control connection into replies and reads what the client needs from
 * their text. FtpReplyReader::Next scans its buffer from the start on every call and removes bytes
 * only when a whole reply is there, so the caller can Feed more data after kNeedMore and call
 * again. The other functions work on a finished reply: FtpReplyAccepted judges its code against
 * the command sent, and the three parsers pull the data port, the SIZE answer or the "(N bytes)"
 * size out of its first-line text.
 */
#include "ftp_reply.h"

#include <cstring>
#include <vector>

namespace down {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Code of a line that starts with three digits; -1 otherwise.
int LineCode(const std::string& line) {
  if (line.size() < 3 || !IsDigit(line[0]) || !IsDigit(line[1]) || !IsDigit(line[2])) return -1;
  return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

// Decimal number 0..max of text; false for anything else.
bool ParseSmall(const std::string& text, int max, int* value) {
  // At most five digits, so v stays below 100000 and cannot overflow an int before the max test.
  if (text.empty() || text.size() > 5) return false;
  int v = 0;
  for (char c : text) {
    if (!IsDigit(c)) return false;
    v = v * 10 + (c - '0');
  }
  if (v > max) return false;
  *value = v;
  return true;
}

std::string Trimmed(const std::string& text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && text[first] == ' ') ++first;
  while (last > first && text[last - 1] == ' ') --last;
  return text.substr(first, last - first);
}

}  // namespace

ReplyRead FtpReplyReader::Next(FtpReply* reply) {
  size_t at = 0;
  int code = -1;
  std::string firstText;
  for (;;) {
    const size_t newline = buffer_.find('\n', at);
    if (newline == std::string::npos) {
      // Nothing is erased here: the next call scans the same lines again once more bytes have been
      // fed.
      return buffer_.size() > kFtpReplyMax ? ReplyRead::kBad : ReplyRead::kNeedMore;
    }
    // A newline that lies beyond the kFtpReplyMax limit still makes the reply bad, even though the
    // line is complete.
    if (newline + 1 > kFtpReplyMax) return ReplyRead::kBad;
    std::string line = buffer_.substr(at, newline - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    at = newline + 1;
    const int lineCode = LineCode(line);
    if (code < 0) {
      // The first line names the code: "ddd text" ends the reply, "ddd-text" opens a multi-line one.
      if (lineCode < 0 || (line.size() > 3 && line[3] != ' ' && line[3] != '-')) return ReplyRead::kBad;
      code = lineCode;
      // For "213 1024" the text is "1024"; a first line of exactly "213" or "213 " gives empty
      // text.
      firstText = line.size() > 4 ? line.substr(4) : std::string();
      if (line.size() <= 3 || line[3] == ' ') break;
      continue;
    }
    // Inner lines of a multi-line reply are skipped, including "230-..." lines with the same code;
    // only "230" alone or "230 ..." ends it.
    if (lineCode == code && (line.size() == 3 || line[3] == ' ')) break;
  }
  // Only the bytes of this reply go; anything after it stays for the next call.
  buffer_.erase(0, at);
  reply->code = code;
  reply->text = firstText;
  return ReplyRead::kReady;
}

bool FtpReplyAccepted(const char* command, int code) {
  // With no command, any code below 500 passes, for example a 220 greeting.
  if (code < 0 || code >= 500) return false;
  if (!command) return true;
  struct Rule {
    const char* command;
    int codes[2];
  };
  static const Rule kRules[] = {
      {"USER", {230, 331}}, {"PASS", {230, 230}}, {"TYPE", {200, 200}}, {"PASV", {227, 227}},
      {"SIZE", {213, 213}}, {"REST", {350, 350}},
      // 125: the data connection is already open (passive mode), as pyftpdlib answers.
      {"RETR", {150, 125}}, {"ABOR", {226, 426}}, {"QUIT", {221, 221}},
  };
  for (const Rule& rule : kRules) {
    // A pair holding one code twice accepts just that code (PASS: only 230); a command not in the
    // table is never accepted.
    if (std::strcmp(rule.command, command) == 0) return code == rule.codes[0] || code == rule.codes[1];
  }
  return false;
}

bool ParsePasvPort(const std::string& text, int* port) {
  const size_t open = text.find('(');
  const size_t close = open == std::string::npos ? std::string::npos : text.find(')', open);
  if (close == std::string::npos) return false;
  const std::string inner = text.substr(open + 1, close - open - 1);
  if (inner.size() <= 9) return false;
  std::vector<std::string> fields;
  size_t from = 0;
  for (;;) {
    const size_t comma = inner.find(',', from);
    fields.push_back(Trimmed(inner.substr(from, comma == std::string::npos ? std::string::npos : comma - from)));
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  if (fields.size() != 6) return false;
  int value = 0;
  // The four address numbers are only range-checked; their values are discarded.
  for (size_t i = 0; i < 4; ++i) {
    if (!ParseSmall(fields[i], 255, &value)) return false;
  }
  int high = 0;
  int low = 0;
  if (!ParseSmall(fields[4], 255, &high) || !ParseSmall(fields[5], 255, &low)) return false;
  // Example: fields 19 and 137 give 19 * 256 + 137 = 5001; a result of 1023 or less is refused.
  const int p = high * 256 + low;
  if (p <= 1023) return false;
  *port = p;
  return true;
}

bool ParseFtpSize(const std::string& text, int64_t* size) {
  const std::string digits = Trimmed(text);
  // Eighteen digits keep v below 10^18, inside int64_t.
  if (digits.empty() || digits.size() > 18) return false;
  int64_t v = 0;
  for (char c : digits) {
    if (!IsDigit(c)) return false;
    v = v * 10 + (c - '0');
  }
  *size = v;
  return true;
}

bool ParseTransferSize(const std::string& text, int64_t* size) {
  constexpr char kUnit[] = " bytes)";
  bool found = false;
  // Every '(' is tried and a later match overwrites *size, so "(12 bytes) (34 bytes)" yields 34.
  for (size_t open = text.find('('); open != std::string::npos; open = text.find('(', open + 1)) {
    size_t end = open + 1;
    while (end < text.size() && IsDigit(text[end])) ++end;
    int64_t value = 0;
    if (end > open + 1 && text.compare(end, sizeof kUnit - 1, kUnit) == 0 &&
        ParseFtpSize(text.substr(open + 1, end - open - 1), &value)) {
      *size = value;
      found = true;
    }
  }
  return found;
}

}  // namespace down
