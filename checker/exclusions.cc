// Exclusion entries against the names the node meets.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "base/errors.h"
#include "base/strings.h"
#include "checker/checks.h"
#include "files/names.h"
#include "files/shared_file.h"
#include "history/history.h"
#include "history/record.h"
#include "logger/scanner.h"
#include "node/config_notices.h"

namespace pel::checker {
namespace {

// The exclusion entries are configuration items 11 to 15, so entry i of the array is item 11 + i.
constexpr int kFirstEntry = 11;
constexpr size_t kEntries = 5;

// The exact, case-sensitive test. An empty entry would match every name, so callers skip empty
// entries first.
bool BeginsWith(std::string_view name, std::string_view entry) {
  return name.size() >= entry.size() && name.compare(0, entry.size(), entry) == 0;
}

bool BeginsWithIgnoringCase(std::string_view name, std::string_view entry) {
  return name.size() >= entry.size() && SameIgnoringCase(name.substr(0, entry.size()), entry);
}

// For each entry, the first name met that it does not exclude although the
// name differs from it only in letter case.
struct Misses {
  // Slot i belongs to entry i and stays empty until a name is found for it.
  std::array<std::optional<std::string>, kEntries> names;
  // Empty entries count as settled, so a node without exclusions is complete from the start and
  // neither search has to go on for it.
  bool Complete(const std::array<std::string, kEntries>& entries) const {
    for (size_t i = 0; i < kEntries; ++i) {
      if (!entries[i].empty() && !names[i]) return false;
    }
    return true;
  }
};

// Sets path only once the log is open. If the open fails, path stays empty, but then no name is
// found either and the path is not used.
Misses InCallerLog(const NodeSetup& node, std::string* path) {
  Misses misses;
  const std::array<std::string, kEntries>& entries = node.values.excludes;
  OpenOptions options;
  options.access = Access::kRead;
  options.create = false;
  options.follow_links = true;
  try {
    SharedFile log = SharedFile::Open(logger::CallerLogName(node.values, node.node_text), options);
    *path = log.path();
    // Records count from 1, so record 1 is read at offset 0 and record 3 at twice the record size.
    // The line starts as blanks, so bytes that a short read does not fill stay blank.
    auto read_line = [&](int64_t record) {
      std::string line(logger::kLogLineLength, ' ');
      log.ReadAt(static_cast<uint64_t>(record - 1) * logger::kLogRecordSize, line.data(),
                 line.size());
      return line;
    };
    logger::ForEachCall(log.Size(), read_line, logger::SettingsFor(node.values, node.node_text),
                        kNewestRecordsLookedAt, [&](const logger::CallSummary& call) {
                          for (size_t i = 0; i < kEntries; ++i) {
                            const std::string& e = entries[i];
                            // Skips a name that the entry does exclude. With the entry "JOHN", the
                            // name "JOHN SMITH" is passed over here, while "John Smith" goes on to
                            // the test below and is kept as a miss.
                            if (e.empty() || misses.names[i] || BeginsWith(call.raw_name, e)) {
                              continue;
                            }
                            if (BeginsWithIgnoringCase(call.raw_name, e)) {
                              misses.names[i] = TrimBlanksRight(call.raw_name);
                            }
                          }
                          // Asks for further calls only while some entry still lacks a name.
                          return !misses.Complete(entries);
                        });
  } catch (const PelError&) {
    // A caller log that cannot be read has its finding already.
  }
  return misses;
}

// The names the node's history holds were recorded: an entry they begin
// with in any letter case did not exclude them (the history keeps names
// with their case folded, so any case counts).
Misses InNodeHistory(const NodeSetup& node, std::string* path) {
  Misses misses;
  const std::array<std::string, kEntries>& entries = node.values.excludes;
  try {
    const std::string name =
        ResolveName(NodeHistoryName(node.values.work_path, node.node_text), NameKind::kFixed);
    struct stat st;
    // lstat does not follow a link, so a symbolic link at this name is left alone, just like a
    // history that does not exist yet.
    if (::lstat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return misses;
    const HistoryFile history = HistoryFile::OpenForReading(name);
    *path = history.path();
    const int64_t last = LastRecordOf(history.Length());
    if (last < 1) return misses;
    // Limits the search to the newest records: with 250000 records it starts at 150001, and with
    // 500 the difference is negative and max brings it back to 1.
    const int64_t first = std::max<int64_t>(1, last - kNewestRecordsLookedAt + 1);
    RecordBlocks blocks(history, first, last, RecordBlocks::Direction::kNewestFirst);
    const FieldLayout name_field = LayoutOf(Field::kName);
    // Completeness is tested between blocks only; a block once read is gone through to its end.
    while (blocks.Next() && !misses.Complete(entries)) {
      // Counts down within the block. The test comes before the decrement, so the unsigned index
      // visits 2, 1, 0 for three records and an empty block is skipped.
      for (size_t r = blocks.count(); r-- > 0;) {
        const std::string_view recorded(blocks.record(r) + name_field.offset, name_field.width);
        for (size_t i = 0; i < kEntries; ++i) {
          const std::string& e = entries[i];
          if (!e.empty() && !misses.names[i] && BeginsWithIgnoringCase(recorded, e)) {
            // The recorded name is a fixed-width view into the block, so it is stored as a string
            // of its own, without the padding, before the next block is read.
            misses.names[i] = TrimBlanksRight(recorded);
          }
        }
      }
    }
  } catch (const PelError&) {
    // A history that cannot be read has its finding already.
  }
  return misses;
}

}  // namespace

// Searches both sources first, then reports at most one finding for each entry. A name from the
// caller log wins because there the letter case is the one the entry is compared with; the
// history, with its case folded, can only suggest what happened.
void CheckExclusions(NodeFindings& findings) {
  const NodeSetup& node = findings.node();
  std::string log_path;
  std::string history_path;
  const Misses in_log = InCallerLog(node, &log_path);
  const Misses in_history = InNodeHistory(node, &history_path);
  for (size_t i = 0; i < kEntries; ++i) {
    const int item = kFirstEntry + static_cast<int>(i);
    const ItemSeen& seen = node.reading.item(item);
    const std::string entry = NamedItem(item, seen);
    const std::string rule =
        ": an entry excludes only names that begin with it letter for letter, case included; write "
        "the entry as the caller log writes the name";
    if (in_log.names[i]) {
      findings.Add(Level::kWarning, "exclusion-case", item,
                   entry + " does not exclude " + QuotedSafely(*in_log.names[i]) + " of " +
                       log_path +
                       ", which differs from it only in letter case, so that "
                       "caller is recorded" +
                       rule);
    } else if (in_history.names[i]) {
      findings.Add(Level::kWarning, "exclusion-case", item,
                   entry + " did not exclude " + QuotedSafely(*in_history.names[i]) + " of " +
                       history_path +
                       " (a history keeps names with their case folded): the "
                       "caller log wrote the name in another letter case, or the entry came "
                       "after the call" +
                       rule);
    }
  }
}

}  // namespace pel::checker
