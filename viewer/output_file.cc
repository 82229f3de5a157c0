#include "viewer/output_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <memory>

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
  // A refusal counts once its wait ran its full length; one the other run's
  // release ended early is tried again at once (a bounded number of times).
  constexpr int kEarlyEndsPerWait = 100;
  for (int waits = 1, tries = 1;; ++tries) {
    std::shared_ptr<const HolderWait> holder;
    try {
      return ReplacedFile(Replacement::Create(target, Replacement::CopyNameBeside(target),
                                              Share::kDenyWrite, NameKind::kAsWritten));
    } catch (const PelError& e) {
      if (e.number() != kErrPermissionDenied || waits >= attempts ||
          tries >= attempts * kEarlyEndsPerWait) {
        throw;
      }
      holder = e.holder_wait();
    }
    if (holder == nullptr) {
      clock.SleepFor(wait);
      ++waits;
    } else if (!holder->AwaitRelease(static_cast<int>(wait.count()))) {
      ++waits;
    }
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
