// What the bench helpers that make calls share: a BBS laid out in a folder
// and the caller log lines of one call, as the logger reads them.
#ifndef PEL_BENCH_CALLS_H_
#define PEL_BENCH_CALLS_H_

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace bench {

inline std::string Line(std::string text) {
  text.resize(62, ' ');
  return text + "\r\n";
}

inline void Append(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    std::perror(path.c_str());
    std::exit(1);
  }
  ::close(fd);
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The name as the logger stores it, in its 25-character field.
inline std::string StoredName(int node, int call) {
  std::string name = "Node" + std::to_string(node) + " Call " + std::to_string(call);
  name.resize(25, ' ');
  return name;
}

// The opening line of a call, or its minutes and log-off lines.
inline std::string CallLines(int node, int call, bool opening) {
  const std::string name = "NODE" + std::to_string(node) + " CALL " + std::to_string(call);
  char time_on[16];
  std::snprintf(time_on, sizeof time_on, "(%02d:%02d)", (call / 60) % 24, call % 60);
  if (opening) {
    return Line("03-12-26 " + std::string(time_on) + " (1) " + name +
                std::string(15 - std::min<size_t>(15, name.size()), ' ') + "(9600) (G) TOWN");
  }
  return Line("      Minutes Used:   5") +
         Line("03-12-26 " + std::string(time_on) + " (1) " + name + " Off Normally");
}

// The configuration of a node whose histories are in `work` ("" for the
// current folder), trimming peltemp.all to `keep` records.
inline std::string Config(const std::string& work, long keep) {
  std::string config;
  for (const std::string& item : std::vector<std::string>{"Bench Config 03-12-2026",
                                                          "Bench Board",
                                                          "0",
                                                          "CALLER",
                                                          "@X0B",
                                                          "@X0E",
                                                          "@X0F",
                                                          "@X0A",
                                                          "@X0C",
                                                          "@X09",
                                                          "A",
                                                          "B",
                                                          "C",
                                                          "D",
                                                          "E",
                                                          "0",
                                                          "0",
                                                          "1",
                                                          std::to_string(keep),
                                                          "USERS",
                                                          "0",
                                                          "header.txt",
                                                          "footer.txt",
                                                          "TCAN",
                                                          "0",
                                                          "\"" + work + "\"",
                                                          work + "bulletin.txt"}) {
    config += item + "\r\n";
  }
  return config;
}

}  // namespace bench

#endif  // PEL_BENCH_CALLS_H_
