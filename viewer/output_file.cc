#include "viewer/output_file.h"

#include <sys/stat.h>

#include <cerrno>

#include "base/errors.h"
#include "files/names.h"

namespace pel::viewer {

namespace {

constexpr std::string_view kCopySuffix = ".tmp";
constexpr mode_t kNewFileMode = 0644;

}  // namespace

ReplacedFile ReplacedFile::Create(std::string_view name, Clock& clock,
                                  std::chrono::milliseconds wait, int attempts) {
  ReplacedFile file;
  file.target_ = ResolveName(name);
  struct stat st;
  if (::lstat(file.target_.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    RaiseFor(kErrPathFileAccess, file.target_, "is a folder", EISDIR);
  }
  const std::string copy_name = file.target_ + std::string(kCopySuffix);
  for (int attempt = 1;; ++attempt) {
    try {
      file.copy_ = SharedFile::CreateFresh(copy_name, Share::kDenyWrite, NameKind::kAsWritten);
      return file;
    } catch (const PelError& e) {
      if (e.number() != kErrPermissionDenied || attempt >= attempts) throw;
    }
    clock.SleepFor(wait);
  }
}

ReplacedFile::~ReplacedFile() {
  if (committed_ || !copy_.is_open()) return;
  try {
    copy_.Unlink();
  } catch (const PelError&) {
    // The failure that ended the output is the one reported.
  }
}

void ReplacedFile::Write(std::string_view bytes) {
  copy_.WriteAtEnd(size_, bytes);
  size_ += bytes.size();
}

void ReplacedFile::Commit() {
  copy_.ReleaseReserve();
  struct stat old;
  if (::lstat(target_.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    copy_.ShareOwnership(old.st_uid, old.st_gid);
    copy_.SetMode(old.st_mode & 0777);
  } else {
    copy_.SetMode(kNewFileMode);
  }
  copy_.RenameOver(target_, false);
  committed_ = true;
  copy_.Close();
}

}  // namespace pel::viewer
