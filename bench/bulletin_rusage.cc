// Runs a command and prints its wall time and peak resident size:
//   bulletin_rusage COMMAND [ARGS...]
// prints "seconds <s> maxrss_kib <k> status <n>" on stderr.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bulletin_rusage COMMAND [ARGS...]\n");
    return 1;
  }
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) < 0) return 1;
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::fprintf(stderr, "seconds %.3f maxrss_kib %ld status %d\n", seconds, usage.ru_maxrss,
               code);
  return code;
}
