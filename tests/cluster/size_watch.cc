// size_watch: watches the length of one file (the history as the server
// stores it) every millisecond until a stop file appears, and reports what
// it saw, so that a history emptied or cut for a moment is caught even when
// a later append hides it.
//
//   size_watch FILE STOPFILE
//
// Prints "name value" lines: samples, missing (the name absent), empty
// (length 0), min_records and max_records (whole records seen), torn (a
// length not a whole number of records that was still not whole 5 ms later;
// an append of one record may cross a page boundary and show half-done for
// an instant). Exit 0; the caller judges the counts.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: size_watch FILE STOPFILE\n");
    return 2;
  }
  constexpr int64_t kRecordSize = 130;
  const char* file = argv[1];
  const char* stop = argv[2];
  long samples = 0, missing = 0, empty = 0, torn = 0;
  int64_t min_records = INT64_MAX, max_records = 0;
  auto length = [file](int64_t* out) {
    struct stat st;
    if (::stat(file, &st) != 0) return false;
    *out = st.st_size;
    return true;
  };
  while (::access(stop, F_OK) != 0) {
    int64_t size = 0;
    ++samples;
    if (!length(&size)) {
      ++missing;
    } else {
      if (size == 0) ++empty;
      if (size % kRecordSize != 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (length(&size) && size % kRecordSize != 0) ++torn;
      }
      min_records = std::min(min_records, size / kRecordSize);
      max_records = std::max(max_records, size / kRecordSize);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (min_records == INT64_MAX) min_records = -1;
  std::printf("samples %ld\nmissing %ld\nempty %ld\ntorn %ld\nmin_records %lld\nmax_records %lld\n",
              samples, missing, empty, torn, static_cast<long long>(min_records),
              static_cast<long long>(max_records));
  return 0;
}
