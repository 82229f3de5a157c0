// Writes a history of N caller records for the benchmarks:
//   make_history FILE N [BLANK_EVERY]
// every BLANK_EVERY-th record blanked as the editor's delete leaves it.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "history/record.h"

// Derives the varying fields of each record from its number and gathers the records in a block
// written out in large pieces. A failed open, write or close gives status 1; an N of zero leaves
// an empty file.
int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: make_history FILE N [BLANK_EVERY]\n");
    return 1;
  }
  const long long n = std::atoll(argv[2]);
  const long long blank_every = argc == 4 ? std::atoll(argv[3]) : 0;
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) return 1;
  std::string block;
  for (long long i = 1; i <= n; ++i) {
    pel::CallerRecord r;
    r.SetField(pel::Field::kNode, std::to_string(i % 8 + 1));
    r.SetField(pel::Field::kCallDate, "03-12-26");
    r.SetField(pel::Field::kName, "CALLER NUMBER " + std::to_string(i));
    r.SetField(pel::Field::kTimeOn, "09:10");
    r.SetNumberField(pel::Field::kMinutesUsed, static_cast<float>(i % 200));
    r.SetField(pel::Field::kConnectSpeed, i % 3 == 0 ? "14400" : "28800E");
    r.SetNumberField(pel::Field::kMessagesLeft, static_cast<float>(i % 5));
    r.SetNumberField(pel::Field::kFilesUploaded, static_cast<float>(i % 3));
    r.SetNumberField(pel::Field::kFilesDownloaded, static_cast<float>(i % 7));
    r.SetNumberField(pel::Field::kCps, 3200);
    r.SetField(pel::Field::kCityState, "SPRINGFIELD, IL");
    // Testing blank_every first keeps the modulo from dividing by zero when no interval is given.
    if (blank_every > 0 && i % blank_every == 0) r.BlankFields();
    block.append(r.view());
    // The last record also writes the block, or a remainder under 1 MiB would be lost.
    if (block.size() >= (1u << 20) || i == n) {
      if (std::fwrite(block.data(), 1, block.size(), out) != block.size()) return 1;
      block.clear();
    }
  }
  // fclose writes out what stdio still buffers, so a full disk may show only here.
  return std::fclose(out) == 0 ? 0 : 1;
}
