// Fuzz target: the journal parser over any bytes.
//
// Every call parsed has zero reserved bytes (as both histories store it);
// a slot cut short at the end changes nothing; the calls due for
// peltemp.all are the entries marked for it, in order; the slot written for
// any parsed call or marker parses back to exactly that call or marker; and
// a journal of the previous version, once converted as the logger converts
// it, holds the same calls.
#include <string>
#include <vector>

#include "fuzz/support.h"
#include "history/journal.h"
#include "history/record.h"

namespace {

using pel::JournalContents;
using pel::JournalEntry;
using pel::fuzz::Escaped;

bool SameEntries(const std::vector<JournalEntry>& a, const std::vector<JournalEntry>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!(a[i].call == b[i].call) || a[i].for_all != b[i].for_all ||
        a[i].in_node_history != b[i].in_node_history) {
      return false;
    }
  }
  return true;
}

bool Same(const JournalContents& a, const JournalContents& b) {
  return SameEntries(a.entries, b.entries) && a.marker == b.marker &&
         a.unconverted == b.unconverted;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes = pel::fuzz::AsText(data, size);
  const JournalContents contents = pel::ParseJournal(bytes);

  PEL_FUZZ_CHECK(contents.entries.size() <= bytes.size() / pel::kRecordSize,
                 "more calls than slots");
  std::vector<pel::CallerRecord> due;
  for (const JournalEntry& entry : contents.entries) {
    const auto& b = entry.call.bytes();
    for (size_t i = pel::kReservedOffset; i < pel::kRecordSize; ++i) {
      PEL_FUZZ_CHECK(b[i] == 0, "a journaled call with reserved byte " + std::to_string(i) +
                                    " set: " + Escaped(entry.call.view()));
    }
    if (entry.for_all) due.push_back(entry.call);

    const JournalContents again = pel::ParseJournal(pel::EntrySlot(entry));
    PEL_FUZZ_CHECK(
        again.entries.size() == 1 && !again.marker && SameEntries(again.entries, {entry}),
        "the slot of a call does not parse back to it: " + Escaped(entry.call.view()));
  }
  PEL_FUZZ_CHECK(contents.DueForAll() == due,
                 "the calls due for peltemp.all are not those marked for it");

  if (contents.marker) {
    const JournalContents again = pel::ParseJournal(pel::MarkerSlot(*contents.marker));
    PEL_FUZZ_CHECK(again.entries.empty() && again.marker == contents.marker,
                   "the slot of a marker does not parse back to it");
  }

  if (contents.unconverted > 0) {
    std::string converted(bytes.substr(0, contents.unconverted * pel::kRecordSize));
    for (const JournalEntry& entry : contents.entries) converted += pel::EntrySlot(entry);
    const JournalContents again = pel::ParseJournal(converted);
    PEL_FUZZ_CHECK(again.unconverted == 0 && SameEntries(again.entries, contents.entries),
                   "a converted journal of the previous version holds other calls");
  }

  const std::string_view whole =
      bytes.substr(0, bytes.size() / pel::kRecordSize * pel::kRecordSize);
  PEL_FUZZ_CHECK(Same(pel::ParseJournal(whole), contents),
                 "a slot cut short at the end changed the journal");
  return 0;
}
