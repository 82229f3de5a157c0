// PELVIEW, the display file viewer and history exporter: shows a bulletin as
// a caller sees it, or a caller history as JSON Lines or CSV.
#include <langinfo.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <thread>

#include "common/ansi.h"
#include "common/charset.h"
#include "viewer/run.h"

int main(int argc, char** argv) {
  std::setlocale(LC_CTYPE, "");
  const char* charset_setting = std::getenv("PEL_CHARSET");
  pel::viewer::ViewerEnvironment environment;
  environment.stdout_is_terminal = ::isatty(STDOUT_FILENO) == 1;
  environment.charset =
      pel::ChooseCharset(charset_setting != nullptr ? charset_setting : "", nl_langinfo(CODESET));
  environment.no_color = pel::NoColorRequested(std::getenv("NO_COLOR"));
  // The export's formatting threads: one core is left to the writing, and
  // six keep it busy while the peak resident size stays under 16 MiB.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  environment.threads = static_cast<int>(std::clamp(cores - 1, 1u, 6u));
  return pel::viewer::RunViewer(std::vector<std::string>(argv + 1, argv + argc), environment);
}
