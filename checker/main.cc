// pelcheck, the setup checker: reads each node's configuration as pellog and
// pelmerge read it and reports, one line per finding, what would surprise
// the operator, changing nothing.
#include <string>

#include "base/cli.h"
#include "checker/run.h"

namespace {

// The options and exit statuses promised here are carried out in RunChecker, so a new option or
// another status there needs its words here too.
constexpr pel::ProgramInfo kInfo = {"pelcheck", R"(usage: pelcheck [--json] CONFIGFILE/NODE...
       pelcheck --help | --version

The setup checker of the Pellomar last-callers suite. Run it in the folder
the BBS runs pellog in, with the argument each node's pellog gets: it reads
each configuration with the suite's own reader and reports, one line per
finding, FILE:ITEM: what was read, what it will do and how to fix it:
number items with more than a number, items a blank shifts, WorkPath
without "/", texts cut at their width, empty exclusion entries and entries
that differ only in case from the names the node meets, a missing caller
log, header, footer or folder, folders this account may not write, the
histories (a broken last record, calls pending in the journal, owner,
group and mode against the folder's, locks and network shares), and nodes
whose WorkPath, BulletinFile or HowManyDaily disagree. It changes nothing
and creates no file.

Options:
  --json   the findings as JSON Lines (level, code, file, item, line, node,
           message), no summary line

Environment:
  PEL_DRIVE_X=DIR     folder a DOS drive letter X: in the configuration stands for

Exit status: 0 nothing found, 1 warnings, 2 errors or a wrong command line,
130 interrupted by Ctrl-C.

See pelcheck(1) and pelcfg(5).
)"};

}  // namespace

// RunChecker only fills a string, and the report goes to standard output in one piece after all
// checks have ended. A wrong command line leaves that string empty, so its status 2 comes back
// with nothing on standard output.
int main(int argc, char** argv) {
  return pel::ProgramMain(kInfo, argc, argv, [](const std::vector<std::string>& args) {
    std::string out;
    const int status = pel::checker::RunChecker(args, &out);
    const int written = pel::WriteStandardOutput(kInfo.name, out);
    // A failed write outranks the findings: if the checks gave 1 but the write did not return
    // kExitNormal, the write's own status is returned, so a lost report does not pass for a
    // delivered one.
    return written != pel::kExitNormal ? written : status;
  });
}
