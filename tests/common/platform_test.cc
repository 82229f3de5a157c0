// The settings read from the environment, and the memory figure.
#include "common/platform.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace pel {
namespace {

TEST(PlatformTest, MillisecondsSettings) {
  struct Case {
    const char* value;
    int expected;
  };
  // Only a whole, non-negative number up to a limit is taken; 0 counts as a real setting, while
  // empty, signed, trailing-letter, too large and unset values give the fallback, 77.
  const Case cases[] = {{"250", 250}, {"0", 0}, {"", 77}, {"abc", 77}, {"-5", 77}, {"12x", 77},
                        {"86400001", 77}, {nullptr, 77}};
  for (const auto& c : cases) {
    EXPECT_EQ(MillisecondsSetting(c.value, 77), c.expected) << (c.value ? c.value : "(unset)");
  }
}

TEST(PlatformTest, FreeMemoryFigureFollowsTheAddressSpaceLimit) {
  const int free = FreeMemoryMiB();
  EXPECT_GE(free, 0);
  EXPECT_LE(free, 999);
  // The limit is lowered in a child, so the other tests keep their address space.
  pid_t pid = fork();
  if (pid == 0) {
    struct rlimit limit {};
    getrlimit(RLIMIT_AS, &limit);
    struct rlimit small = {512ull << 20, limit.rlim_max};
    if (setrlimit(RLIMIT_AS, &small) != 0) _exit(100);
    _exit(FreeMemoryMiB() <= 512 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  // Only status 1 fails; 100 means the limit could not be lowered.
  EXPECT_NE(WEXITSTATUS(status), 1);
}

}  // namespace
}  // namespace pel
