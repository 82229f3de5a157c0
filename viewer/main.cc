// PELVIEW, the display file viewer and history exporter: shows a bulletin as
// a caller sees it, or a caller history as JSON Lines or CSV.
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <thread>

#include "screen/charset.h"
#include "base/cli.h"
#include "text/datetime.h"
#include "base/platform.h"
#include "viewer/run.h"

int main(int argc, char** argv) {
  pel::PrepareProcessSignals();
  const pel::Settings& settings = pel::CurrentSettings();
  pel::viewer::ViewerEnvironment environment;
  environment.stdout_is_terminal = ::isatty(STDOUT_FILENO) == 1 && settings.term != "dumb";
  environment.charset = pel::ChooseCharset(settings.charset, settings.locale_codeset);
  environment.no_color = settings.no_color;
  const std::time_t instant = std::time(nullptr);
  environment.now = pel::Now();
  if (!settings.frozen_now) environment.now_instant = static_cast<int64_t>(instant);
  environment.clock = &pel::SystemClock();
  environment.wait_ms = settings.lock_wait_ms;
  // The export's formatting threads: one core is left to the writing, and
  // six keep it busy while the peak resident size stays under 16 MiB.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  environment.threads = static_cast<int>(std::clamp(cores - 1, 1u, 6u));
  return pel::viewer::RunViewer(pel::Arguments(argc, argv), environment);
}
