// The error table, the errors that carry its numbers, and the one handler
// that decides about refused opens.
#include "base/errors.h"

#include <cerrno>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "base/os_errors.h"
#include "tests/support/support.h"

namespace pel {
namespace {

TEST(ErrorTableTest, LookupByNumber) {
  struct Case {
    int number;
    const char* text;  // nullptr: not in the table
  };
  const Case cases[] = {
      {2, "02 Syntax Error"},
      {6, "06 Overflow "},
      {53, "53 File NOT Found"},
      {57, "57 Device l/O Error"},
      {70, "70 Permission Denied"},
      {76, "76 Path NOT Found"},
      {0, nullptr},
      {1, nullptr},
      {8, nullptr},
      {60, nullptr},
      {77, nullptr},
      {-53, nullptr},
      {153, nullptr},
  };
  for (const Case& c : cases) {
    const std::optional<std::string_view> text = LookupErrorText(c.number);
    if (c.text == nullptr) {
      EXPECT_FALSE(text.has_value()) << c.number;
    } else {
      EXPECT_EQ(text, std::optional<std::string_view>(c.text)) << c.number;
    }
  }
  // The table holds 43 texts, each starting with its own two-digit number
  // and a blank.
  int entries = 0;
  for (int number = 0; number < 100; ++number) {
    const std::optional<std::string_view> text = LookupErrorText(number);
    if (!text) continue;
    ++entries;
    ASSERT_GE(text->size(), 4u) << number;
    EXPECT_EQ(text->substr(0, 3), (number < 10 ? "0" : "") + std::to_string(number) + " ");
  }
  EXPECT_EQ(entries, 43);
}

TEST(PelErrorTest, NamesItsFileItemAndReason) {
  PelError e(53, "No such file or directory", "/srv/bbs/header.txt", ENOENT);
  EXPECT_STREQ(e.what(), "53 File NOT Found: /srv/bbs/header.txt: No such file or directory");
  e.set_item("HeaderFile, item 22");
  EXPECT_STREQ(
      e.what(),
      "53 File NOT Found: /srv/bbs/header.txt (HeaderFile, item 22): No such file or directory");
  EXPECT_STREQ(PelError(99, "why").what(), "error 99: why");
  EXPECT_EQ(DescribeError(61, "standard output", "No space left on device"),
            "61 Disk Full: standard output: No space left on device");
  int caught = 0;
  try {
    WithItem("FooterFile, item 23", [] { RaiseErrno(ENOENT, "/x/y"); });
  } catch (const PelError& error) {
    caught = error.number();
    EXPECT_EQ(error.item(), "FooterFile, item 23");
    EXPECT_EQ(error.os_error(), ENOENT);
  }
  EXPECT_EQ(caught, 76);
}

// A handler that lets each refused operation try again until `allowed`
// refusals have been seen, then gives up with error 99.
class CountingHandler : public ErrorHandler {
 public:
  explicit CountingHandler(int allowed) : allowed_(allowed) {}
  void OnLockRefused(const PelError& refusal) override {
    EXPECT_EQ(refusal.number(), kErrPermissionDenied);
    if (++refusals > allowed_) Raise(99, "gave up");
  }
  int Report(const PelError&) override { return 2; }
  int refusals = 0;

 private:
  int allowed_;
};

// The error number RetryOnLock(op) fails with, 0 when it succeeds.
int RetriedErrorNumber(const std::function<void()>& op) {
  return test::ErrorNumberOf([&] { RetryOnLock(op); });
}

TEST(RetryOnLockTest, TheInstalledHandlerDecidesAboutRefusals) {
  // Refused twice, then the operation goes through: it ran three times.
  CountingHandler patient(5);
  {
    ScopedErrorHandler installed(&patient);
    int runs = 0;
    EXPECT_EQ(RetryOnLock([&] {
                if (++runs < 3) Raise(kErrPermissionDenied);
                return runs;
              }),
              3);
    EXPECT_EQ(patient.refusals, 2);
    // Any other error is not the handler's to decide: it leaves at once.
    runs = 0;
    EXPECT_EQ(RetriedErrorNumber([&] {
                ++runs;
                Raise(kErrDiskFull);
              }),
              kErrDiskFull);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(patient.refusals, 2);
  }
  // A handler that gives up ends the retries with its own error.
  CountingHandler impatient(1);
  {
    ScopedErrorHandler installed(&impatient);
    int runs = 0;
    EXPECT_EQ(RetriedErrorNumber([&] {
                ++runs;
                Raise(kErrPermissionDenied);
              }),
              99);
    EXPECT_EQ(runs, 2);
  }
  // No handler installed: the refusal itself leaves.
  EXPECT_EQ(InstalledErrorHandler(), nullptr);
  EXPECT_EQ(RetriedErrorNumber([] { Raise(kErrPermissionDenied); }), kErrPermissionDenied);
}

TEST(ScopedErrorHandlerTest, NestedHandlersAreRestoredInTurn) {
  CountingHandler outer(0), inner(0);
  EXPECT_EQ(InstalledErrorHandler(), nullptr);
  {
    ScopedErrorHandler a(&outer);
    EXPECT_EQ(InstalledErrorHandler(), &outer);
    {
      ScopedErrorHandler b(&inner);
      EXPECT_EQ(InstalledErrorHandler(), &inner);
    }
    EXPECT_EQ(InstalledErrorHandler(), &outer);
  }
  EXPECT_EQ(InstalledErrorHandler(), nullptr);
}

}  // namespace
}  // namespace pel
