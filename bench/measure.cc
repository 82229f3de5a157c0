// Runs one command and prints its wall time and peak resident size:
//   measure [--in FILE] [--out FILE] [--report FILE] COMMAND [ARGS...]
// stdin from FILE (default /dev/null), stdout to FILE (default /dev/null),
// stderr kept; prints "seconds <s> maxrss_kib <k> status <n>" on stderr, or
// into the report file.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  const char* in = "/dev/null";
  const char* out = "/dev/null";
  const char* report = nullptr;
  int first = 1;
  while (first + 1 < argc && argv[first][0] == '-' && argv[first][1] == '-') {
    if (std::strcmp(argv[first], "--in") == 0) {
      in = argv[first + 1];
    } else if (std::strcmp(argv[first], "--out") == 0) {
      out = argv[first + 1];
    } else if (std::strcmp(argv[first], "--report") == 0) {
      report = argv[first + 1];
    } else {
      break;
    }
    first += 2;
  }
  if (first >= argc) {
    std::fprintf(stderr, "usage: measure [--in FILE] [--out FILE] COMMAND [ARGS...]\n");
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    int in_fd = open(in, O_RDONLY);
    int out_fd = open(out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in_fd < 0 || out_fd < 0) _exit(126);
    dup2(in_fd, 0);
    dup2(out_fd, 1);
    execvp(argv[first], argv + first);
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) < 0) return 1;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::FILE* to = report != nullptr ? std::fopen(report, "w") : stderr;
  if (to == nullptr) return 1;
  std::fprintf(to, "seconds %.6f maxrss_kib %ld status %d\n", seconds, usage.ru_maxrss, code);
  if (to != stderr) std::fclose(to);
  return code;
}
