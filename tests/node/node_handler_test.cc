// What the two node programs' handlers share: the error-log lines.
#include "node/node_handler.h"

#include <gtest/gtest.h>

#include "text/datetime.h"

namespace pel {
namespace {

TEST(NodeHandler, ErrorLogLines) {
  const LocalTime t = ParseLocalTime("1994-03-12T09:15:02").value();
  EXPECT_EQ(ErrorLogTimeLine(53, t), "09:15:02   On 03-12-1994    Error:  53 \r\n");
  // Only errors of the file system itself say why in the log.
  EXPECT_EQ(ErrorLogReasonLine(PelError(53, "No such file or directory", "/srv/bbs/x")), "");
  EXPECT_EQ(ErrorLogReasonLine(PelError(73, "NFS mounted with nolock\x1b", "/srv/bbs/peltemp.all")),
            "/srv/bbs/peltemp.all: NFS mounted with nolock?\r\n");
}

}  // namespace
}  // namespace pel
