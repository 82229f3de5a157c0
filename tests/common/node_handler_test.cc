// What the two node programs' handlers share: the error-log lines.
#include "common/node_handler.h"

#include <gtest/gtest.h>

namespace pel {
namespace {

TEST(NodeHandler, ErrorLogLines) {
  LocalTime t;
  t.year = 1994;
  t.month = 3;
  t.day = 12;
  t.hour = 9;
  t.minute = 15;
  t.second = 2;
  EXPECT_EQ(ErrorLogTimeLine(53, t), "09:15:02   On 03-12-1994    Error:  53 \r\n");
  // Only errors of the file system itself say why in the log.
  EXPECT_EQ(ErrorLogReasonLine(PelError(53, "No such file or directory", "/srv/bbs/x")), "");
  EXPECT_EQ(ErrorLogReasonLine(PelError(73, "NFS mounted with nolock\x1b", "/srv/bbs/peltemp.all")),
            "/srv/bbs/peltemp.all: NFS mounted with nolock?\r\n");
}

}  // namespace
}  // namespace pel
