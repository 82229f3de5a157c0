// Caller-log bytes held in memory, read the way the logger's scanner reads a
// log: the 62-byte line of record n (from 1), bytes past the end as blanks.
#ifndef PEL_TESTS_SUPPORT_CALLER_LOG_H_
#define PEL_TESTS_SUPPORT_CALLER_LOG_H_

#include <cstdint>
#include <functional>
#include <string>

namespace pel::test {

// Reads from `bytes`, which must outlive the reader (and may change).
std::function<std::string(int64_t record)> LogLineReader(const std::string& bytes);

}  // namespace pel::test

#endif  // PEL_TESTS_SUPPORT_CALLER_LOG_H_
