/*
 * Builds caller-log text in fixed 64-byte lines, along with the names and records expected from
 * it. LogLine does the layout, and the other line builders pass it pieces with their columns.
 * CallerLogText joins whole calls in memory, while AppendToLog adds bytes to a file on disk.
 * LogLineReader goes the other way, from log bytes back to single lines.
 */
#include "tests/support/caller_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "tests/support/record_bytes.h"

namespace pel::test {
namespace {

constexpr int kLogLine = 62;  // then CR LF: 64 bytes

}  // namespace

std::string LogLine(const std::vector<LogPiece>& pieces) {
  std::string line(kLogLine, ' ');
  for (const LogPiece& p : pieces) {
    // Columns start at 1, so a piece must not use 0 or less. Five characters at column 60 fill
    // indexes 59 to 61 and lose the last two. A later piece overwrites an earlier one where they
    // overlap.
    for (size_t i = 0; i < p.text.size() && p.column - 1 + static_cast<int>(i) < kLogLine; ++i) {
      line[static_cast<size_t>(p.column - 1) + i] = p.text[i];
    }
  }
  return line + "\r\n";
}

std::string LogLine(std::string_view text) { return LogLine({{1, std::string(text)}}); }

std::string LogLines(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += LogLine(line);
  return bytes;
}

std::string SeparatorLine() { return LogLine({{1, "****************************************"}}); }

std::string OpeningLine(const Call& call) {
  // Time at column 10, node mark, name at 22, speed at 37 (the third "("),
  // "(G) " and the city after it.
  return LogLine({{1, call.date},
                  {10, "(" + call.time_on + ")"},
                  {18, "(1)"},
                  {22, call.name},
                  {37, "(9600)"},
                  {46, "(G) " + call.city}});
}

std::string DuringLine(std::string_view text) { return LogLine({{7, std::string(text)}}); }

std::string LogOffLines(const Call& call) {
  std::string minutes = std::to_string(call.minutes);
  // Right-aligns the minutes in four places: 7 becomes "   7", while 12345 stays whole.
  minutes.insert(0, minutes.size() < 4 ? 4 - minutes.size() : 0, ' ');
  return LogLine({{7, "Minutes Used:" + minutes}}) + LogLine({{1, call.date},
                                                              {10, "(" + call.time_on + ")"},
                                                              {18, "(1)"},
                                                              {22, call.name + " Off Normally"}});
}

std::string CallerLogText(const std::vector<Call>& calls) {
  std::string log = SeparatorLine();
  for (const Call& call : calls) log += OpeningLine(call) + LogOffLines(call);
  return log;
}

void AppendToLog(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
  struct stat st {};
  std::string text(bytes);
  // The size is read after opening, so a file just created counts as empty too. The separator
  // joins the same buffer as the bytes, so both go out in one write.
  if (::fstat(fd, &st) == 0 && st.st_size == 0) text.insert(0, SeparatorLine());
  const ssize_t n = ::write(fd, text.data(), text.size());
  // Saved at once because close may change errno before the message is built.
  const int error = errno;
  ::close(fd);
  if (n != static_cast<ssize_t>(text.size())) {
    throw std::runtime_error("cannot write " + path + ": " +
                             (n < 0 ? std::strerror(error) : "short write"));
  }
}

std::string FoldedName(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  auto capital = [](char& c) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  };
  if (!folded.empty()) capital(folded[0]);
  size_t blank = folded.find(' ');
  // Only the second word gets a capital here; "NEW TEST CALLER" becomes "New Test caller".
  if (blank != std::string::npos && blank + 1 < folded.size()) capital(folded[blank + 1]);
  return folded;
}

Call StandInCall(int node, int k) {
  Call c;
  c.node = std::to_string(node);
  c.name = "NODE" + std::to_string(node) + " CALL " + std::to_string(k);
  char time_on[8];
  // Call 125 gives "02:05". Times repeat after 1440 calls, but the number in the name still
  // differs.
  std::snprintf(time_on, sizeof time_on, "%02d:%02d", (k / 60) % 24, k % 60);
  c.time_on = time_on;
  // Stays within 1 to 40: node 2, call 30 gives 1 + 44 % 40 = 5.
  c.minutes = 1 + (node * 7 + k) % 40;
  c.city = "TOWN " + std::to_string(node);
  return c;
}

std::string CallRecord(const Call& call) {
  std::string minutes = " ";
  minutes += std::to_string(call.minutes);
  return RecordBytes({call.node, call.date, FoldedName(call.name), call.time_on, minutes, " 9600",
                      " 0", " 0", " 0", " 0", call.city});
}

std::function<std::string(int64_t record)> LogLineReader(const std::string& bytes) {
  return [&bytes](int64_t record) {
    constexpr size_t kLine = 62, kLineBytes = 64;
    std::string line(kLine, ' ');
    const size_t offset = static_cast<size_t>(record - 1) * kLineBytes;
    if (offset < bytes.size()) {
      // Copies only the bytes present, keeping the line at 62. With 100 bytes, record 2 starts at
      // offset 64, takes 36 bytes and leaves 26 blanks.
      line.replace(0, std::min(kLine, bytes.size() - offset), bytes.substr(offset, kLine));
    }
    return line;
  };
}

}  // namespace pel::test
