// The operating system's errors as error numbers.
#include "base/os_errors.h"

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "base/errors.h"
#include "tests/support/support.h"

namespace pel::test {
namespace {

TEST(ErrorNumbers, ErrnoMapping) {
  ScratchDir dir;
  const std::string in_dir = dir / "file";
  struct Case {
    int err;
    int number;
  };
  const Case cases[] = {
      {ENOENT, 53},     {EACCES, 75},     {EPERM, 75},   {EROFS, 75},        {ENOSPC, 61},
      {EDQUOT, 61},     {EFBIG, 61},      {EMFILE, 67},  {ENFILE, 67},       {EIO, 57},
      {EEXIST, 58},     {EXDEV, 74},      {ENOTDIR, 76}, {ENAMETOOLONG, 64}, {ENOLCK, 73},
      {EOPNOTSUPP, 73}, {ECONNRESET, 57}, {ETXTBSY, 75}, {ELOOP, 75},        {ESTALE, 57},
      {EAGAIN, 70},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorNumberForErrno(c.err, in_dir), c.number) << c.err;
  }
  // A missing file in a missing directory is a missing path.
  EXPECT_EQ(ErrorNumberForErrno(ENOENT, dir / "nodir/file"), 76);
  EXPECT_EQ(ErrorNumberOf([] { RaiseErrno(ENOSPC, "x"); }), 61);
}

}  // namespace
}  // namespace pel::test
