/*
 * Builds new content in a separate file and swaps it in by rename. Create or Beside opens the
 * copy, the caller writes through copy(), and Commit sets its attributes before the rename. Until
 * committed_ is set, destruction, assignment and Close remove the copy.
 */
#include "files/replacement.h"

#include <sys/stat.h>

#include <utility>

#include "base/errors.h"

namespace pel {
namespace {

constexpr std::string_view kCopySuffix = ".tmp";

}  // namespace

Replacement Replacement::Create(std::string target, std::string_view copy_name, Share share,
                                NameKind kind, bool writers_excluded) {
  Replacement replacement;
  replacement.copy_ = SharedFile::CreateFresh(copy_name, share, kind, writers_excluded);
  replacement.target_ = std::move(target);
  return replacement;
}

Replacement Replacement::Beside(std::string_view name, Share share, bool writers_excluded) {
  std::string target = ResolveName(name);
  const std::string copy_name = CopyNameBeside(target);
  return Create(std::move(target), copy_name, share, NameKind::kAsWritten, writers_excluded);
}

std::string Replacement::CopyNameBeside(const std::string& target) {
  return target + std::string(kCopySuffix);
}

Replacement& Replacement::operator=(Replacement&& other) noexcept {
  if (this != &other) {
    RemoveCopy();
    target_ = std::move(other.target_);
    copy_ = std::move(other.copy_);
    committed_ = other.committed_;
  }
  return *this;
}

Replacement::~Replacement() { RemoveCopy(); }

void Replacement::RemoveCopy() noexcept {
  // Once renamed, the copy's path is the target's, so unlinking it then would delete the new file
  // itself.
  if (committed_ || !copy_.is_open()) return;
  try {
    copy_.Unlink();
  } catch (const PelError&) {
    // The failure that ended the replacement is the one reported.
  }
}

void Replacement::Commit(const std::optional<SharedFile::Status>& old, mode_t mode_if_new,
                         bool flush, const std::function<void()>& flushed) {
  copy_.ReleaseReserve();
  if (old) {
    // Ownership comes first because the mode depends on it: an old 0664 stays 0664 if the group
    // was taken over, else becomes 0644.
    copy_.SetMode(ModeForCopy(old->mode, copy_.ShareOwnership(old->uid, old->gid)));
  } else {
    copy_.SetMode(mode_if_new);
  }
  copy_.RenameOver(target_, flush, flushed);
  // Set only after the rename: if a step above throws, the destructor still removes the copy.
  committed_ = true;
}

void Replacement::Abandon() {
  if (!committed_) copy_.Unlink();
  copy_.Close();
}

void Replacement::Close() {
  RemoveCopy();
  copy_.Close();
}

std::optional<SharedFile::Status> StatusAtName(const std::string& path) {
  struct stat st;
  // A failed lookup also gives none, which makes Commit use mode_if_new.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return SharedFile::Status{static_cast<mode_t>(st.st_mode & 07777), st.st_uid, st.st_gid};
}

}  // namespace pel
