// PELMERGE, the bulletin builder: rewrites the last-callers bulletin from the
// all-nodes history and trims the history.
#include "base/cli.h"
#include "bulletin/run.h"

namespace {

// The usage text is a raw string: its line breaks, quotes and leading blanks belong to the text
// exactly as they stand here, so indenting it with the code would change the text. It ends with a
// line break of its own.
constexpr pel::ProgramInfo kInfo = {pel::bulletin::kProgramName,
                                    R"(usage: pelmerge CONFIGFILE/NODE [DEBUG]
       pelmerge --help | --version

The bulletin builder of the Pellomar last-callers suite, whose work pellog
runs after each call; run it by hand to rebuild the bulletin. It rewrites the bulletin display file
(BulletinFile) from WorkPath + peltemp.all, newest call first, between the
HeaderFile and the FooterFile, with the BBS's "@X" colour codes, and trims
peltemp.all to its newest HowManyDaily records. The new bulletin replaces the
old one whole. A command line ending in DEBUG shows the configuration and
does nothing else.

Environment:
  PEL_DRIVE_X=DIR     folder a DOS drive letter X: in the configuration stands for
  PEL_CHARSET=utf8|cp437|ascii  how the screen's characters are shown
  NO_COLOR            paint without colours
  PEL_SCREEN_DUMP, PEL_NOW, PEL_WAIT_MS  for automation (docs/automation.md)

Exit status: 0 normal end, 2 error (reported on the screen, in pelmerge.err
when ErrorLogSwitch is 1, and on stderr), 130 interrupted by Ctrl-C.

See pelmerge(1) and pelcfg(5); pelview(1) shows a bulletin as callers see it.
)"};

}  // namespace

int main(int argc, char** argv) {
  // The lambda passes the arguments alone, so held_stderr takes its empty default and
  // RunBulletinProgram writes no held lines first. RunBulletinProgram itself has two parameters,
  // and a default argument does not carry over when a function is passed by name.
  return pel::ProgramMain(kInfo, argc, argv, [](const std::vector<std::string>& args) {
    return pel::bulletin::RunBulletinProgram(args);
  });
}
