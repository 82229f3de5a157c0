// The settings read from the environment, and the memory figure.
#include "base/platform.h"

#include <sys/resource.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "tests/support/support.h"

namespace pel {
namespace {

TEST(PlatformTest, MillisecondsSettings) {
  struct Case {
    const char* value;
    int expected;
  };
  const Case cases[] = {{"250", 250}, {"0", 0},    {"", 77},         {"abc", 77},
                        {"-5", 77},   {"12x", 77}, {"86400001", 77}, {nullptr, 77}};
  for (const auto& c : cases) {
    EXPECT_EQ(MillisecondsSetting(c.value, 77), c.expected) << (c.value ? c.value : "(unset)");
  }
}

// NO_COLOR asks for no colour when it is set to anything but nothing.
TEST(PlatformTest, NoColourWhenNoColorIsSetAndNotEmpty) {
  const char* const old = std::getenv("NO_COLOR");
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  // clang-format off
  for (const auto& [value, no_colour] : {std::pair<const char*, bool>{nullptr, false},
                                         {"", false}, {"1", true}, {"0", true}}) {
    // clang-format on
    if (value == nullptr) {
      ::unsetenv("NO_COLOR");
    } else {
      ::setenv("NO_COLOR", value, 1);
    }
    OverrideSettings(std::nullopt);
    EXPECT_EQ(CurrentSettings().no_colour, no_colour) << (value ? value : "(unset)");
  }
  if (saved) {
    ::setenv("NO_COLOR", saved->c_str(), 1);
  } else {
    ::unsetenv("NO_COLOR");
  }
  OverrideSettings(std::nullopt);
}

TEST(PlatformTest, FreeMemoryFigureFollowsTheAddressSpaceLimit) {
  const int free = FreeMemoryMiB();
  EXPECT_GE(free, 0);
  EXPECT_LE(free, 999);
  // In a child whose address space is limited to 512 MiB (100: the limit
  // could not be set).
  const int child = test::RunInChild([] {
    struct rlimit limit {};
    getrlimit(RLIMIT_AS, &limit);
    struct rlimit small = {512ull << 20, limit.rlim_max};
    if (setrlimit(RLIMIT_AS, &small) != 0) return 100;
    return FreeMemoryMiB() <= 512 ? 0 : 1;
  });
  EXPECT_TRUE(child == 0 || child == 100) << child;
}

}  // namespace
}  // namespace pel
