/*
 * Builds the small world a test run needs in a folder of its own: files and temporary folders,
 * configuration text, caller logs, and the fixed-width history records a test compares with. One
 * Call feeds both sides: OpeningLine and LogOffLines turn it into log lines, CallRecord into a
 * history record. Bbs joins a folder with a ConfigItems and derives paths from them, then writes
 * through the same helpers. The folder must exist before Bbs writes into it, and WriteNode comes
 * before files are put in a separate work folder, since it makes that folder.
 */
#include "tests/reliability/kit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace pel::reliability {
namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Files

void Write(const std::string& path, std::string_view bytes) {
  // An existing file is emptied in place, so it keeps its inode and permission bits; the mode
  // 0666, less the umask, counts only for a new one.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
  size_t done = 0;
  while (done < bytes.size()) {
    // One write may take only part of the bytes, so the loop goes on from `done`; a call
    // interrupted by a signal is repeated.
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      throw std::runtime_error("cannot write " + path);
    }
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

// No value means the file could not be opened, while an empty file gives an empty string;
// ReadOrEmpty gives up that difference.
std::optional<std::string> Read(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return bytes;
}

std::string ReadOrEmpty(const std::string& path) { return Read(path).value_or(std::string()); }

// Uses lstat, so a symbolic link counts as existing even when its target is gone.
bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool IsSymlink(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Makes one level only, and the parent must exist. A folder already there is accepted, and the
// chmod sets the exact mode in both cases, because mkdir's own mode is cut by the umask.
void MakeDir(const std::string& path, mode_t mode) {
  if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) {
    throw std::runtime_error("cannot make " + path + ": " + std::strerror(errno));
  }
  ::chmod(path.c_str(), mode);
}

// Errors go into `ec` and are dropped, so the TempDir destructor can call this without a
// file-system error being thrown out of it.
void RemoveAll(const std::string& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
}

std::string NewTempDir(std::string_view what) {
  const std::string name = "pel-" + std::string(what) + "-XXXXXX";
  // mkdtemp replaces the six X in place, so it needs a writable string, and `templ` then holds the
  // real name.
  std::string templ = (fs::temp_directory_path() / name).string();
  if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return templ;
}

TempDir::TempDir(std::string_view what) : path_(NewTempDir(what)) {}
TempDir::~TempDir() { RemoveAll(path_); }
std::string TempDir::operator/(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

// ---------------------------------------------------------------------------
// Configuration

std::string ConfigText(const ConfigItems& c) {
  auto quoted = [](const std::string& s) { return "\"" + s + "\""; };
  // The order is the format: an item is known only by its line, so a new one must not shift the
  // others.
  const std::vector<std::string> items = {
      c.stat, c.bbs_name, c.password_fail_mark, c.caller_file,
      c.colours[0], c.colours[1], c.colours[2], c.colours[3], c.colours[4], c.colours[5],
      c.excludes[0], c.excludes[1], c.excludes[2], c.excludes[3], c.excludes[4],
      c.unused16, c.check_for_abnorm_exit, c.peform_pel_daily, c.how_many_daily,
      quoted(c.locate_users_file), c.log_zero_min_calls, quoted(c.header_file),
      quoted(c.footer_file), quoted(c.tcan_file_location), c.error_log_switch,
      quoted(c.work_path), quoted(c.bulletin_file)};
  std::string text;
  // A smaller item_count gives a configuration that stops early: 25 leaves out the last two lines,
  // work_path and bulletin_file.
  const size_t count = std::min<size_t>(items.size(), static_cast<size_t>(c.item_count));
  for (size_t i = 0; i < count; ++i) text += items[i] + "\r\n";
  return text;
}

// ---------------------------------------------------------------------------
// Caller logs and records

namespace {

constexpr size_t kLogLine = 62;  // then CR LF: 64 bytes

struct Piece {
  size_t column;  // 1-based
  std::string text;
};

// Pieces are laid over a blank line in order, a later one overwriting an earlier one, and whatever
// runs past column 62 is dropped, so the line is always 64 bytes with its CR LF.
std::string LogLine(const std::vector<Piece>& pieces) {
  std::string line(kLogLine, ' ');
  for (const Piece& p : pieces) {
    for (size_t i = 0; i < p.text.size() && p.column - 1 + i < kLogLine; ++i) {
      line[p.column - 1 + i] = p.text[i];
    }
  }
  return line + "\r\n";
}

std::string Pad(std::string_view text, size_t width) {
  std::string s(text.substr(0, std::min(text.size(), width)));
  s.resize(width, ' ');
  return s;
}

std::string TwoDigits(int n) {
  return std::string(1, static_cast<char>('0' + n / 10 % 10)) + static_cast<char>('0' + n % 10);
}

}  // namespace

std::string SeparatorLine() { return LogLine({{1, "****************************************"}}); }

// The name has 15 columns, 22 to 36, before the speed overwrites it, and the city 13, from 50 to
// 62. CallRecord keeps 25 and 30 characters, so longer values would differ between log and record.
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
  // Right-aligns the number in four places, 12 becoming two blanks and "12"; the test keeps the
  // unsigned subtraction from wrapping for longer numbers.
  minutes.insert(0, minutes.size() < 4 ? 4 - minutes.size() : 0, ' ');
  return LogLine({{7, "Minutes Used:" + minutes}}) +
         LogLine({{1, call.date},
                  {10, "(" + call.time_on + ")"},
                  {18, "(1)"},
                  {22, call.name + " Off Normally"}});
}

// One separator, then three lines a call: two calls make 7 lines, or 448 bytes.
std::string CallerLogText(const std::vector<Call>& calls) {
  std::string log = SeparatorLine();
  for (const Call& call : calls) log += OpeningLine(call) + LogOffLines(call);
  return log;
}

// Only the first letter and the one after the first blank become capitals: "BOB EARLIER" gives
// "Bob Earlier", but a third word stays in small letters. Bytes outside A to Z are left alone.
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
  if (blank != std::string::npos && blank + 1 < folded.size()) capital(folded[blank + 1]);
  return folded;
}

// Pad cuts or fills each field to its width, so no value can shift the next field. The fields take
// 101 bytes and the reserved tail 29, 130 in all; the tail is filled with zero bytes, not blanks.
std::string RecordOf(const Fields& f, std::string_view reserved) {
  std::string r = Pad(f.node, 3) + Pad(f.date, 9) + Pad(f.name, 25) + Pad(f.time_on, 5) +
                  Pad(f.minutes, 4) + Pad(f.speed, 8) + Pad(f.messages, 4) +
                  Pad(f.uploads, 4) + Pad(f.downloads, 4) + Pad(f.cps, 5) + Pad(f.city, 30);
  std::string tail(reserved.substr(0, std::min<size_t>(reserved.size(), 29)));
  tail.resize(29, '\0');
  return r + tail;
}

std::string CallRecord(const Call& call) {
  // The leading blank takes one of the field's four places, so 12 is stored as " 12 " and a minute
  // count above 999 would lose its last digit.
  std::string minutes = " ";
  minutes += std::to_string(call.minutes);
  return RecordOf({call.node, call.date, FoldedName(call.name), call.time_on, minutes, " 9600",
                   " 0", " 0", " 0", " 0", call.city});
}

// The same `n` always gives the same bytes, so expected contents can be built again instead of
// saved. The reserved bytes differ from record to record (n = 1 starts at 7, n = 2 at 14), so a
// change there shows in a comparison.
std::string FillerRecord(int n, bool blanked) {
  std::string reserved(29, '\0');
  for (size_t i = 0; i < reserved.size(); ++i) {
    reserved[i] = static_cast<char>((n * 7 + static_cast<int>(i)) & 0xff);
  }
  std::string num = std::to_string(n);
  return RecordOf({std::to_string(n % 8 + 1), "02-11-26", blanked ? "" : "Earlier Caller " + num,
                   "08:" + TwoDigits(n % 60), " 3", " 2400", " 1", " 0", " 1", " 1200",
                   "OLD TOWN " + num},
                  reserved);
}

// Both ends are included; `first` above `last` gives an empty string.
std::string Fillers(int first, int last) {
  std::string bytes;
  for (int n = first; n <= last; ++n) bytes += FillerRecord(n);
  return bytes;
}

// A torn end is kept as a shorter last piece, whereas CountRecord looks at whole records only.
std::vector<std::string> SplitRecords(std::string_view bytes) {
  std::vector<std::string> records;
  for (size_t at = 0; at < bytes.size(); at += kRecord) {
    records.emplace_back(bytes.substr(at, kRecord));
  }
  return records;
}

// Compares at record boundaries only, so a copy shifted by some bytes is not counted.
int CountRecord(std::string_view bytes, std::string_view record) {
  int n = 0;
  for (size_t at = 0; at + kRecord <= bytes.size(); at += kRecord) {
    if (bytes.substr(at, kRecord) == record) ++n;
  }
  return n;
}

std::string NameOf(std::string_view record) {
  // The name lies at bytes 12 to 36, after 3 of node and 9 of date. A piece too short to hold it
  // gives an empty name, as a blanked record does.
  if (record.size() < 37) return {};
  std::string name(record.substr(12, 25));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

// ---------------------------------------------------------------------------
// Bbs

Bbs::Bbs(std::string dir, ConfigItems items) : dir_(std::move(dir)), items_(std::move(items)) {}

std::string Bbs::operator/(std::string_view name) const { return dir_ + "/" + std::string(name); }

// The name is joined on without a slash, so a work_path that is not empty must end in one. An
// absolute path is used as it stands, outside the folder.
std::string Bbs::Work(std::string_view name) const {
  if (!items_.work_path.empty() && items_.work_path[0] == '/') {
    return items_.work_path + std::string(name);
  }
  return dir_ + "/" + items_.work_path + std::string(name);
}

std::string Bbs::Bulletin() const {
  if (!items_.bulletin_file.empty() && items_.bulletin_file[0] == '/') return items_.bulletin_file;
  return *this / items_.bulletin_file;
}

std::string Bbs::NodeHistory(std::string_view node) const {
  return Work("peltemp." + std::string(node));
}

std::string Bbs::Pending(std::string_view node) const {
  return Work("pelpend." + std::string(node));
}

std::string Bbs::CallerLog(std::string_view node) const {
  return *this / (items_.caller_file + std::string(node));
}

void Bbs::WriteNode(std::string_view node) const { WriteNode(node, items_); }

// `items` shapes only the configuration text; the header, footer and work folder follow the Bbs's
// own items_. That lets a node's configuration differ while the paths this object gives out stay
// the same.
void Bbs::WriteNode(std::string_view node, const ConfigItems& items) const {
  Write(*this / ("pelcfg." + std::string(node)), ConfigText(items));
  Write(*this / items_.header_file, kHeaderText);
  Write(*this / items_.footer_file, kFooterText);
  // An empty work_path means the BBS folder itself, which the writes above already needed.
  if (!items_.work_path.empty()) MakeDir(Work(""));
}

void Bbs::WriteCallerLog(std::string_view node, const std::vector<Call>& calls) const {
  Write(CallerLog(node), CallerLogText(calls));
}

// Node "1" gives "pelcfg.1/1": the configuration file's name, a slash, then the node.
std::string Bbs::NodeArgument(std::string_view node) {
  return "pelcfg." + std::string(node) + "/" + std::string(node);
}

}  // namespace pel::reliability
