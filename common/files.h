// Files as the programs see them: names matched without regard to case, DOS
// sharing modes enforced between processes, text files read by line, and
// operating-system errors turned into the suite's error numbers in one place.
//
// Names: every component of a path is matched without regard to letter case
// (an exact match wins; of several case-insensitive matches the first in byte
// order). A backslash counts as a path separator and a leading drive letter
// "X:" stands for the directory in PEL_DRIVE_X, or the root when that is not
// set, so a configuration written on DOS keeps working. A file that must be
// created and has no match is created under its name as written, or with its
// last component in lower case for the suite's own fixed names.
//
// Sharing modes: an open names what it refuses to others. It is refused (70)
// when the access it asks for is refused by a current holder, or when it
// refuses an access a current holder has. Enforced between processes with
// open-file-description locks on bytes far beyond any data; they vanish with
// the process. A file system without locking gives 73.
//
// Every descriptor is close-on-exec. All failures raise PelError.
#ifndef PEL_COMMON_FILES_H_
#define PEL_COMMON_FILES_H_

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace pel {

// The error number for an errno value of an operation on `path`:
// ENOENT 53 (76 when a directory of the path is missing), EACCES/EPERM/EROFS
// and ETXTBSY (a running program file) 75, ENOSPC/EDQUOT 61, EMFILE/ENFILE
// 67, EIO 57, EEXIST 58, EXDEV 74, ENOTDIR 76, ENAMETOOLONG 64,
// ENOLCK/EOPNOTSUPP 73, others 57.
int ErrorNumberForErrno(int err, std::string_view path);
[[noreturn]] void RaiseErrno(int err, std::string_view path);

// Translates a DOS-style name (backslashes, drive letter) to a Linux one.
std::string TranslateDosName(std::string_view name);

enum class NameKind {
  kAsWritten,  // created under its name as written
  kFixed,      // one of the suite's own names: created in lower case
};

// The existing path that `name` matches without regard to case; when nothing
// matches, the path a new file gets (directories still matched). Raises 52
// for an empty name, 76 when a directory of the path is missing.
std::string ResolveName(std::string_view name, NameKind kind = NameKind::kAsWritten);

enum class Share {
  kDenyNone,   // others may read and write
  kDenyWrite,  // others may read, not write
  kDenyRead,   // others may write, not read
  kExclusive,  // compatibility mode: refuses others everything
};

enum class Access { kReadWrite, kWrite, kRead };

// One open file with its sharing locks; closed (locks released) on
// destruction or Close. Move-only.
class SharedFile {
 public:
  SharedFile() = default;
  SharedFile(SharedFile&& other) noexcept;
  SharedFile& operator=(SharedFile&& other) noexcept;
  ~SharedFile();

  // Opens `name` for reading and writing with `share`, falling back to write
  // only and then read only when the access is refused; a missing file is
  // created empty when `create`; an existing file is never shortened. After
  // the locks are taken, the file at the name must still be the one opened
  // (a copy may have been renamed over it meanwhile); otherwise it is opened
  // again. Raises 70 on a sharing refusal: callers wrap it in RetryOnLock.
  static SharedFile Open(std::string_view name, Share share, bool create = true,
                         NameKind kind = NameKind::kAsWritten);

  bool is_open() const { return fd_ >= 0; }
  Access access() const { return access_; }
  const std::string& path() const { return path_; }
  int fd() const { return fd_; }

  uint64_t Size() const;
  // Reads up to `size` bytes at `offset`; returns the count read (short at
  // the end of the file).
  size_t ReadAt(uint64_t offset, void* buffer, size_t size) const;
  // Writes all of `data` at `offset` in one positioned write. On a short
  // write or an error the file is cut back to its previous length and 61
  // (disk full) or the matching error is raised: nothing torn is left.
  void WriteAt(uint64_t offset, std::string_view data);
  // Cuts (or extends) the file to `length` bytes.
  void Truncate(uint64_t length);
  void Sync();
  void SetMode(mode_t mode);
  mode_t Mode() const;
  // Renames this file's name over `target` (which must be the resolved path
  // of an open file), flushing first. Both stay open; the caller closes
  // the replaced file afterwards, so writers never find the name missing.
  void RenameOver(const std::string& target_path);
  void Close();

 private:
  int fd_ = -1;
  Access access_ = Access::kRead;
  std::string path_;
};

// Deletes a file (53 when missing).
void DeleteFile(std::string_view name);

// A text file read line by line: CR LF, CR alone and LF alone end a line, a
// byte 26 ends the file. Opened sharing everything (deny none).
class TextReader {
 public:
  // Raises 53/76/75 for a missing or refused file.
  explicit TextReader(std::string_view name);
  // Next byte (-1 at the end), and a look at it without taking it.
  int Get();
  int Peek();
  bool AtEnd() { return Peek() < 0; }
  // Every byte up to the line end; the line end is consumed. False at the end
  // of the file (nothing read). Lines longer than `max_length` raise 14.
  bool ReadLine(std::string* line, size_t max_length = 32767);
  // Consumes one line end (CR LF, CR or LF) if one is next.
  void SkipLineEnd();

 private:
  void Fill();
  SharedFile file_;
  std::string buffer_;
  size_t pos_ = 0;
  uint64_t offset_ = 0;
  bool eof_ = false;
};

// A text file written with CR LF line ends through one fixed buffer, so a
// long output (a bulletin of a million lines) costs one positioned write per
// kBufferSize bytes and no allocation per line.
class TextWriter {
 public:
  enum class Mode { kCreate, kAppend };
  static constexpr size_t kBufferSize = 256 * 1024;
  // Opens `name` with `share` (through RetryOnLock). kCreate empties the file
  // once its sharing lock is held, never at the open; kAppend writes at the
  // end the file has at each flush.
  TextWriter(std::string_view name, Mode mode, Share share,
             NameKind kind = NameKind::kAsWritten);
  ~TextWriter();  // flushes and closes, ignoring errors; call Close to see them
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  // Room for `size` (at most kBufferSize) more bytes, which the caller then
  // fills; the buffer is written out first when they would not fit.
  char* Extend(size_t size) {
    if (kBufferSize - used_ < size) Flush();
    char* room = buffer_.get() + used_;
    used_ += size;
    return room;
  }
  void Put(char c) { *Extend(1) = c; }
  void Write(std::string_view bytes);
  void WriteLine(std::string_view bytes);  // bytes and CR LF
  void Flush();
  // Writes the rest and closes (once, whatever happens); failures raise.
  void Close();

 private:
  SharedFile file_;
  std::unique_ptr<char[]> buffer_;
  size_t used_ = 0;
};

// Appends one complete entry to a log file with a single O_APPEND write, so
// that entries of two nodes never interleave. Creates the file if missing.
void AppendToLog(std::string_view name, std::string_view entry);

}  // namespace pel

#endif  // PEL_COMMON_FILES_H_
