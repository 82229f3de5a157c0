#include "tests/support/caller_log.h"

#include <algorithm>

namespace pel::test {

std::function<std::string(int64_t record)> LogLineReader(const std::string& bytes) {
  return [&bytes](int64_t record) {
    constexpr size_t kLine = 62, kRecord = 64;
    std::string line(kLine, ' ');
    const size_t offset = static_cast<size_t>(record - 1) * kRecord;
    if (offset < bytes.size()) {
      line.replace(0, std::min(kLine, bytes.size() - offset), bytes.substr(offset, kLine));
    }
    return line;
  };
}

}  // namespace pel::test
