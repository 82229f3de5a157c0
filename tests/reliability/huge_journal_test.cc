// A sparse 64 GiB file planted under a journal's name, pelpend.9, with the
// programs held to 4 GiB of address space: the bulletin builder's trim, the
// pack and another node's logger pass it over with a notice on stderr and
// do their work; none is ended by the file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <iostream>
#include <string>

#include "tests/support/bbs.h"
#include "tests/support/check.h"
#include "tests/support/proc.h"

namespace pel::test {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

constexpr rlim_t kAddressSpace = rlim_t{4} << 30;
const Call kCarol{"1", "CAROL NEWEST", "09:10", 7, "03-12-26", "HARBOUR TOWN"};

TEST(HugeJournal, IsPassedOverByEveryProgramWithinBoundedMemory) {
  // AddressSanitizer reserves far more address space than the limit: the
  // sanitized build runs without it (an allocation of the file's size would
  // end it all the same).
  if (kSanitized)
    std::cout << "[huge journal] sanitized build: no address-space limit" << std::endl;
  struct Case {
    const char* what;
    std::string program;
  };
  for (const Case& c : {Case{"trim", "pelmerge"}, Case{"pack", "pelmend"},
                        Case{"another node's logger", "pellog"}}) {
    SCOPED_TRACE(c.what);
    ScratchDir dir("huge");
    ConfigItems items;
    items.how_many_daily = "8";
    Bbs bbs(dir.path(), items);
    bbs.WriteNode("1");
    bbs.WriteCallerLog("1", {kCarol});
    WriteFile(bbs.AllHistory(), Fillers(1, 12));
    const std::string huge = bbs.Pending("9");
    WriteFile(huge, "");
    ASSERT_EQ(::truncate(huge.c_str(), off_t{64} << 30), 0);

    Launch run = c.program == "pelmend"
                     ? ProgramLaunch("pelmend", {"STATS"}, bbs.Work(""))
                     : ProgramLaunch(c.program, {Bbs::NodeArgument("1")}, bbs.dir());
    if (!kSanitized) run.address_space_limit = kAddressSpace;
    const Outcome o = Execute(run);
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_NE(o.err.find("pelpend.9"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("it is no journal"), std::string::npos) << o.err;
    std::string kept = c.program == "pelmend" ? Fillers(1, 12) : Fillers(5, 12);
    if (c.program == "pellog") kept = Fillers(6, 12) + CallRecord(kCarol);
    EXPECT_TRUE(SameRecords(ReadFile(bbs.AllHistory()), kept));
  }
}

}  // namespace
}  // namespace pel::test
