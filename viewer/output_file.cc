#include "viewer/output_file.h"

#include <sys/stat.h>

#include <cerrno>

#include "base/errors.h"
#include "files/names.h"

namespace pel::viewer {

namespace {

constexpr mode_t kNewFileMode = 0644;

}  // namespace

ReplacedFile ReplacedFile::Create(std::string_view name, Clock& clock,
                                  std::chrono::milliseconds wait, int attempts) {
  const std::string target = ResolveName(name);
  struct stat st;
  if (::lstat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    RaiseFor(kErrPathFileAccess, target, "is a folder", EISDIR);
  }
  for (int attempt = 1;; ++attempt) {
    try {
      return ReplacedFile(Replacement::Create(target, Replacement::CopyNameBeside(target),
                                               Share::kDenyWrite, NameKind::kAsWritten));
    } catch (const PelError& e) {
      if (e.number() != kErrPermissionDenied || attempt >= attempts) throw;
    }
    clock.SleepFor(wait);
  }
}

void ReplacedFile::Write(std::string_view bytes) {
  replacement_.copy().WriteAtEnd(size_, bytes);
  size_ += bytes.size();
}

void ReplacedFile::Commit() {
  replacement_.Commit(StatusAtName(target()), kNewFileMode, /*flush=*/false);
  replacement_.Close();
}

}  // namespace pel::viewer
