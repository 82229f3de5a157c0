// PELLOG, the caller logger: records the node's last call and hands over to
// the bulletin builder.
#include "common/console.h"
#include "common/errors.h"
#include "logger/handler.h"
#include "logger/run.h"

int main(int argc, char** argv) {
  pel::Console console("pellog");
  pel::logger::LoggerState state;
  pel::logger::LoggerHandler handler(console, state);
  pel::InstallErrorHandler(&handler);
  return pel::RunProgram(console, [&] { return pel::logger::RunLogger(console, state, argc, argv); });
}
