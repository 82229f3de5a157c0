#include "common/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <ctime>
#include <vector>

#include "common/errors.h"

namespace pel {
namespace {

// ---------------------------------------------------------------------------
// Error numbers

struct ErrnoMapping {
  int err;
  int number;
};

constexpr ErrnoMapping kErrnoTable[] = {
    {EACCES, kErrPathFileAccess},      {EPERM, kErrPathFileAccess},
    {EROFS, kErrPathFileAccess},       {EISDIR, kErrPathFileAccess},
    {EBADF, kErrPathFileAccess},       {ETXTBSY, kErrPathFileAccess},
    {ENOSPC, kErrDiskFull},
    {EDQUOT, kErrDiskFull},            {EFBIG, kErrDiskFull},
    {EMFILE, kErrTooManyFiles},
    {ENFILE, kErrTooManyFiles},        {EIO, kErrDeviceIo},
    {EEXIST, kErrFileExists},          {EXDEV, kErrRenameAcrossDisks},
    {ENOTDIR, kErrPathNotFound},       {ENAMETOOLONG, kErrBadFileName2},
    {ENOLCK, kErrFeatureUnavailable},  {EOPNOTSUPP, kErrFeatureUnavailable},
    {EAGAIN, kErrPermissionDenied},
};

std::string ParentOf(std::string_view path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// ---------------------------------------------------------------------------
// Names

char LowerByte(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerByte(a[i]) != LowerByte(b[i])) return false;
  }
  return true;
}

std::string Join(const std::string& base, std::string_view component) {
  if (base.empty()) return std::string(component);
  if (base.back() == '/') return base + std::string(component);
  return base + "/" + std::string(component);
}

// The entry of `dir` that matches `component`: the exact name when it exists,
// else the first case-insensitive match in byte order; empty when none.
std::string MatchEntry(const std::string& base, std::string_view component, bool want_directory) {
  std::string exact = Join(base, component);
  if (want_directory ? IsDirectory(exact) : Exists(exact)) return std::string(component);
  std::vector<std::string> matches;
  DIR* dir = ::opendir(base.empty() ? "." : base.c_str());
  if (dir == nullptr) return {};
  while (struct dirent* entry = ::readdir(dir)) {
    std::string_view entry_name(entry->d_name);
    if (SameIgnoringCase(entry_name, component)) matches.emplace_back(entry_name);
  }
  ::closedir(dir);
  std::sort(matches.begin(), matches.end());
  for (const std::string& m : matches) {
    if (!want_directory || IsDirectory(Join(base, m))) return m;
  }
  return {};
}

// ---------------------------------------------------------------------------
// Sharing locks. Each open file description marks what it holds and what it
// denies with locks on bytes far beyond any data. A marker is a range: a
// readable descriptor takes a shared lock on its first byte, a write-only one
// (which cannot take shared locks) an exclusive lock on a free slot byte.
// Anyone else's lock anywhere in the range means the marker is set.

constexpr off_t kLockBase = off_t{1} << 62;
constexpr off_t kGuardByte = kLockBase;
constexpr off_t kMarkerSpan = 256;
enum Marker { kHoldsRead = 0, kHoldsWrite = 1, kDeniesRead = 2, kDeniesWrite = 3 };

off_t MarkerStart(Marker m) { return kLockBase + kMarkerSpan * (1 + static_cast<off_t>(m)); }

struct LockOutcome {
  enum Kind { kTaken, kBusy, kFailed } kind;
  int err;
};

// A lock request of `type` on bytes start .. start+length-1.
struct flock LockRequest(short type, off_t start, off_t length) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = length;
  return fl;
}

LockOutcome SetLock(int fd, short type, off_t start, off_t length, bool wait) {
  struct flock fl = LockRequest(type, start, length);
  for (;;) {
    if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return {LockOutcome::kTaken, 0};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EACCES) return {LockOutcome::kBusy, errno};
    return {LockOutcome::kFailed, errno};
  }
}

// True when another open file description holds a lock in the range.
bool RangeHeld(int fd, off_t start, off_t length, const std::string& path) {
  struct flock fl = LockRequest(F_WRLCK, start, length);
  if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) {
    int err = errno;
    if (err == EINVAL || err == ENOLCK || err == EOPNOTSUPP) Raise(kErrFeatureUnavailable, "lock test " + path);
    RaiseErrno(err, path);
  }
  return fl.l_type != F_UNLCK;
}

[[noreturn]] void RaiseLockFailure(int err, const std::string& path) {
  if (err == EINVAL || err == ENOLCK || err == EOPNOTSUPP) Raise(kErrFeatureUnavailable, "lock " + path);
  RaiseErrno(err, path);
}

void ReleaseMarkers(int fd) { SetLock(fd, F_UNLCK, kLockBase + kMarkerSpan, kMarkerSpan * 4, false); }

// Takes one marker; raises on a lock failure other than contention.
void TakeMarker(int fd, bool readable, Marker m, const std::string& path) {
  off_t start = MarkerStart(m);
  if (readable) {
    LockOutcome o = SetLock(fd, F_RDLCK, start, 1, false);
    if (o.kind == LockOutcome::kTaken) return;
    if (o.kind == LockOutcome::kFailed) RaiseLockFailure(o.err, path);
    // A shared lock on the first byte is never contended by our own scheme.
    Raise(kErrPermissionDenied, "marker " + path);
  }
  for (off_t slot = 1; slot < kMarkerSpan; ++slot) {
    LockOutcome o = SetLock(fd, F_WRLCK, start + slot, 1, false);
    if (o.kind == LockOutcome::kTaken) return;
    if (o.kind == LockOutcome::kFailed) RaiseLockFailure(o.err, path);
  }
  Raise(kErrPermissionDenied, "no free marker slot " + path);
}

struct Wants {
  bool read, write, deny_read, deny_write;
};

Wants WantsOf(Access access, Share share) {
  Wants w{};
  w.read = access != Access::kWrite;
  w.write = access != Access::kRead;
  w.deny_read = share == Share::kDenyRead || share == Share::kExclusive;
  w.deny_write = share == Share::kDenyWrite || share == Share::kExclusive;
  return w;
}

bool MarkerHeld(int fd, Marker m, const std::string& path) {
  return RangeHeld(fd, MarkerStart(m), kMarkerSpan, path);
}

bool Conflicts(int fd, const Wants& w, const std::string& path) {
  return (w.read && MarkerHeld(fd, kDeniesRead, path)) ||
         (w.write && MarkerHeld(fd, kDeniesWrite, path)) ||
         (w.deny_read && MarkerHeld(fd, kHoldsRead, path)) ||
         (w.deny_write && MarkerHeld(fd, kHoldsWrite, path));
}

void TakeMarkers(int fd, const Wants& w, const std::string& path) {
  if (w.read) TakeMarker(fd, w.read, kHoldsRead, path);
  if (w.write) TakeMarker(fd, w.read, kHoldsWrite, path);
  if (w.deny_read) TakeMarker(fd, w.read, kDeniesRead, path);
  if (w.deny_write) TakeMarker(fd, w.read, kDeniesWrite, path);
}

void ShortSleep() {
  struct timespec ts{0, 1000000};  // 1 ms
  ::nanosleep(&ts, nullptr);
}

// Checks the sharing rules against the current holders and takes this
// description's markers. A descriptor open for reading and writing may, when
// read and write is refused, settle for writing only or reading only; the
// three are decided on one view of the holders, so a holder leaving in
// between cannot hand out a weaker access by accident. None when refused.
std::optional<Access> TakeSharing(int fd, Access opened, Share share, const std::string& path) {
  if (opened != Access::kRead) {
    std::vector<Access> candidates = {opened};
    if (opened == Access::kReadWrite) {
      candidates.push_back(Access::kWrite);
      candidates.push_back(Access::kRead);
    }
    // Check and take under the guard, so two openers cannot both pass.
    LockOutcome g = SetLock(fd, F_WRLCK, kGuardByte, 1, true);
    if (g.kind != LockOutcome::kTaken) RaiseLockFailure(g.err, path);
    std::optional<Access> granted;
    try {
      // While we hold the guard no writer can arrive, holders only leave;
      // a weaker access is settled for only when the stronger ones are still
      // refused after it was found allowed.
      for (int round = 0; round < 50 && !granted; ++round) {
        size_t first_allowed = candidates.size();
        for (size_t i = 0; i < candidates.size(); ++i) {
          if (!Conflicts(fd, WantsOf(candidates[i], share), path)) {
            first_allowed = i;
            break;
          }
        }
        if (first_allowed == candidates.size()) break;
        bool stronger_now_allowed = false;
        for (size_t i = 0; i < first_allowed; ++i) {
          if (!Conflicts(fd, WantsOf(candidates[i], share), path)) stronger_now_allowed = true;
        }
        if (stronger_now_allowed) continue;
        TakeMarkers(fd, WantsOf(candidates[first_allowed], share), path);
        granted = candidates[first_allowed];
      }
    } catch (...) {
      ReleaseMarkers(fd);
      SetLock(fd, F_UNLCK, kGuardByte, 1, false);
      throw;
    }
    SetLock(fd, F_UNLCK, kGuardByte, 1, false);
    return granted;
  }
  // A read-only descriptor cannot take the guard: it sets its markers first
  // and checks afterwards, so a guarded opener that checks later sees them.
  // While a guarded opener is between its check and its take, step back.
  Wants w = WantsOf(Access::kRead, share);
  for (int attempt = 0; attempt < 200; ++attempt) {
    TakeMarkers(fd, w, path);
    if (!RangeHeld(fd, kGuardByte, 1, path)) {
      if (!Conflicts(fd, w, path)) return Access::kRead;
      ReleaseMarkers(fd);
      return std::nullopt;
    }
    ReleaseMarkers(fd);
    ShortSleep();
  }
  return std::nullopt;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void CloseQuietly(int fd) {
  if (fd >= 0) ::close(fd);
}

}  // namespace

int ErrorNumberForErrno(int err, std::string_view path) {
  if (err == ENOENT) {
    return IsDirectory(ParentOf(path)) ? kErrFileNotFound : kErrPathNotFound;
  }
  for (const ErrnoMapping& m : kErrnoTable) {
    if (m.err == err) return m.number;
  }
  return kErrDeviceIo;
}

void RaiseErrno(int err, std::string_view path) {
  Raise(ErrorNumberForErrno(err, path), std::string(path) + ": " + std::strerror(err));
}

std::string TranslateDosName(std::string_view name) {
  std::string rest(name);
  std::replace(rest.begin(), rest.end(), '\\', '/');
  if (rest.size() >= 2 && rest[1] == ':' &&
      ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'))) {
    char drive = static_cast<char>(rest[0] >= 'a' ? rest[0] - 'a' + 'A' : rest[0]);
    std::string variable = std::string("PEL_DRIVE_") + drive;
    const char* dir = std::getenv(variable.c_str());
    std::string root = (dir != nullptr && *dir != '\0') ? dir : "/";
    std::string tail = rest.substr(2);
    while (!tail.empty() && tail.front() == '/') tail.erase(0, 1);
    return Join(root, tail);
  }
  return rest;
}

std::string ResolveName(std::string_view name, NameKind kind) {
  if (name.empty()) Raise(kErrBadFileName, "empty file name");
  std::string path = TranslateDosName(name);
  std::vector<std::string_view> parts;
  std::string_view view(path);
  size_t pos = 0;
  while (pos <= view.size()) {
    size_t slash = view.find('/', pos);
    if (slash == std::string_view::npos) slash = view.size();
    if (slash > pos) parts.push_back(view.substr(pos, slash - pos));
    pos = slash + 1;
  }
  std::string result = path.front() == '/' ? "/" : "";
  if (parts.empty()) return result.empty() ? path : result;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    std::string_view part = parts[i];
    if (part == "." || part == "..") {
      result = Join(result, part);
      continue;
    }
    std::string match = MatchEntry(result, part, true);
    if (match.empty()) Raise(kErrPathNotFound, "no directory " + Join(result, part));
    result = Join(result, match);
  }
  std::string_view last = parts.back();
  if (last == "." || last == "..") return Join(result, last);
  std::string match = MatchEntry(result, last, false);
  if (match.empty()) {
    match = std::string(last);
    if (kind == NameKind::kFixed) {
      for (char& c : match) c = LowerByte(c);
    }
  }
  return Join(result, match);
}

// ---------------------------------------------------------------------------
// SharedFile

SharedFile::SharedFile(SharedFile&& other) noexcept
    : fd_(other.fd_), access_(other.access_), path_(std::move(other.path_)) {
  other.fd_ = -1;
}

SharedFile& SharedFile::operator=(SharedFile&& other) noexcept {
  if (this != &other) {
    CloseQuietly(fd_);
    fd_ = other.fd_;
    access_ = other.access_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
  }
  return *this;
}

SharedFile::~SharedFile() { CloseQuietly(fd_); }

SharedFile SharedFile::Open(std::string_view name, Share share, bool create, NameKind kind) {
  struct Attempt {
    Access access;
    int flags;
  };
  static constexpr Attempt kAttempts[] = {
      {Access::kReadWrite, O_RDWR}, {Access::kWrite, O_WRONLY}, {Access::kRead, O_RDONLY}};
  // Read and write, else write only, else read only: a permission refusal
  // moves on to the next; a sharing refusal ends the chain (the descriptor
  // already weighed the weaker accesses it allows) and gives 70.
  // A copy renamed over the name between our open and our locks sends us
  // back to the name; a bounded number of rounds keeps a pathological
  // renamer from holding us forever.
  for (int round = 0; round < 100; ++round) {
    std::string path = ResolveName(name, kind);
    bool sharing_refused = false;
    bool replaced = false;
    int last_err = EACCES;
    for (const Attempt& attempt : kAttempts) {
      int flags = attempt.flags | O_CLOEXEC | (create ? O_CREAT : 0);
      int fd;
      do {
        fd = ::open(path.c_str(), flags, 0666);
      } while (fd < 0 && errno == EINTR);
      if (fd < 0) {
        int err = errno;
        if (err == EACCES || err == EPERM || err == EROFS || err == ETXTBSY) {
          sharing_refused = false;
          last_err = err;
          continue;
        }
        RaiseErrno(err, path);
      }
      struct stat opened;
      if (::fstat(fd, &opened) != 0) {
        int err = errno;
        ::close(fd);
        RaiseErrno(err, path);
      }
      if (S_ISDIR(opened.st_mode)) {
        ::close(fd);
        Raise(kErrPathFileAccess, "is a directory: " + path);
      }
      std::optional<Access> granted;
      try {
        granted = TakeSharing(fd, attempt.access, share, path);
      } catch (...) {
        ::close(fd);
        throw;
      }
      if (!granted) {
        // The weaker accesses this descriptor allows were weighed already.
        ::close(fd);
        sharing_refused = true;
        break;
      }
      struct stat named;
      if (::stat(path.c_str(), &named) != 0 || !SameFile(named, opened)) {
        ::close(fd);
        replaced = true;
        break;
      }
      {
        SharedFile file;
        file.fd_ = fd;
        file.access_ = *granted;
        file.path_ = path;
        return file;
      }
    }
    if (replaced) continue;
    if (sharing_refused) Raise(kErrPermissionDenied, "sharing refused: " + path);
    RaiseErrno(last_err, path);
  }
  Raise(kErrPermissionDenied, "file keeps being replaced: " + std::string(name));
}

uint64_t SharedFile::Size() const {
  struct stat st;
  if (::fstat(fd_, &st) != 0) RaiseErrno(errno, path_);
  return static_cast<uint64_t>(st.st_size);
}

size_t SharedFile::ReadAt(uint64_t offset, void* buffer, size_t size) const {
  if (access_ == Access::kWrite) Raise(kErrPathFileAccess, "opened for writing only: " + path_);
  char* out = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::pread(fd_, out + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseErrno(errno, path_);
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

void SharedFile::WriteAt(uint64_t offset, std::string_view data) {
  if (access_ == Access::kRead) Raise(kErrPathFileAccess, "opened for reading only: " + path_);
  if (data.empty()) return;
  uint64_t before = Size();
  ssize_t n;
  do {
    n = ::pwrite(fd_, data.data(), data.size(), static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(data.size())) return;
  int err = n < 0 ? errno : ENOSPC;
  // Leave nothing torn behind: cut what this write added.
  struct stat st;
  if (::fstat(fd_, &st) == 0 && static_cast<uint64_t>(st.st_size) > before) {
    if (::ftruncate(fd_, static_cast<off_t>(before)) != 0) {
      // The report below says what failed first.
    }
  }
  RaiseErrno(err, path_);
}

void SharedFile::Truncate(uint64_t length) {
  if (::ftruncate(fd_, static_cast<off_t>(length)) != 0) RaiseErrno(errno, path_);
}

void SharedFile::Sync() {
  if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) RaiseErrno(errno, path_);
}

void SharedFile::SetMode(mode_t mode) {
  if (::fchmod(fd_, mode & 07777) != 0) RaiseErrno(errno, path_);
}

mode_t SharedFile::Mode() const {
  struct stat st;
  if (::fstat(fd_, &st) != 0) RaiseErrno(errno, path_);
  return st.st_mode & 07777;
}

void SharedFile::RenameOver(const std::string& target_path) {
  Sync();
  if (::rename(path_.c_str(), target_path.c_str()) != 0) RaiseErrno(errno, target_path);
  path_ = target_path;
  // Make the new name durable too.
  int dir = ::open(ParentOf(target_path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

void SharedFile::Close() {
  if (fd_ >= 0) {
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) RaiseErrno(errno, path_);
  }
}

void DeleteFile(std::string_view name) {
  std::string path = ResolveName(name);
  if (::unlink(path.c_str()) != 0) RaiseErrno(errno, path);
}

// ---------------------------------------------------------------------------
// TextReader

namespace {
constexpr size_t kTextChunk = 64 * 1024;
constexpr int kEndOfFileByte = 26;
}  // namespace

TextReader::TextReader(std::string_view name)
    : file_(RetryOnLock([&] { return SharedFile::Open(name, Share::kDenyNone, false); })) {}

void TextReader::Fill() {
  if (eof_ || pos_ < buffer_.size()) return;
  buffer_.resize(kTextChunk);
  size_t n = file_.ReadAt(offset_, buffer_.data(), buffer_.size());
  buffer_.resize(n);
  pos_ = 0;
  offset_ += n;
  if (n == 0) eof_ = true;
}

int TextReader::Peek() {
  Fill();
  if (eof_) return -1;
  unsigned char c = static_cast<unsigned char>(buffer_[pos_]);
  if (c == kEndOfFileByte) {
    eof_ = true;
    return -1;
  }
  return c;
}

int TextReader::Get() {
  int c = Peek();
  if (c >= 0) ++pos_;
  return c;
}

bool TextReader::ReadLine(std::string* line, size_t max_length) {
  line->clear();
  if (AtEnd()) return false;
  for (;;) {
    int c = Get();
    if (c < 0 || c == '\n') break;
    if (c == '\r') {
      if (Peek() == '\n') Get();
      break;
    }
    if (line->size() >= max_length) Raise(kErrOutOfStringSpace, "line too long");
    line->push_back(static_cast<char>(c));
  }
  return true;
}

void TextReader::SkipLineEnd() {
  int c = Peek();
  if (c == '\r') {
    Get();
    if (Peek() == '\n') Get();
  } else if (c == '\n') {
    Get();
  }
}

// ---------------------------------------------------------------------------
// TextWriter

TextWriter::TextWriter(std::string_view name, Mode mode, Share share, NameKind kind)
    : file_(RetryOnLock([&] { return SharedFile::Open(name, share, true, kind); })),
      buffer_(std::make_unique<char[]>(kBufferSize)) {
  if (mode == Mode::kCreate) file_.Truncate(0);  // only once the lock is held
}

TextWriter::~TextWriter() {
  // On an error path the file keeps what was written before the failure; a
  // failure here is not reported a second time.
  try {
    Close();
  } catch (...) {
  }
}

void TextWriter::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    if (used_ == kBufferSize) Flush();
    size_t n = std::min(kBufferSize - used_, bytes.size());
    std::memcpy(Extend(n), bytes.data(), n);
    bytes.remove_prefix(n);
  }
}

void TextWriter::WriteLine(std::string_view bytes) {
  Write(bytes);
  Write("\r\n");
}

void TextWriter::Flush() {
  if (used_ == 0 || !file_.is_open()) return;
  // At the end the file has now: another deny-none holder may append too.
  // One positioned write; the buffer is used again.
  file_.WriteAt(file_.Size(), std::string_view(buffer_.get(), used_));
  used_ = 0;
}

void TextWriter::Close() {
  if (!file_.is_open()) return;
  struct Closer {
    SharedFile& f;
    ~Closer() {
      try {
        f.Close();
      } catch (...) {
      }
    }
  } closer{file_};
  Flush();
  file_.Close();
}

void AppendToLog(std::string_view name, std::string_view entry) {
  std::string path = ResolveName(name, NameKind::kFixed);
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) RaiseErrno(errno, path);
  ssize_t n;
  do {
    n = ::write(fd, entry.data(), entry.size());
  } while (n < 0 && errno == EINTR);
  int err = n < 0 ? errno : ENOSPC;
  ::close(fd);
  if (n != static_cast<ssize_t>(entry.size())) RaiseErrno(err, path);
}

}  // namespace pel
