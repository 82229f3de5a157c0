// History records written out byte by byte from the 130-byte layout, for
// tests that look at history files from outside. The layout is spelled out
// here again on purpose, not taken from history/record.h, so that a change of
// the programs' layout shows as a failing test:
//
//   bytes   0-2   Node              bytes  54-57  MessagesLeft
//   bytes   3-11  CallDate          bytes  58-61  FilesUploaded
//   bytes  12-36  Name              bytes  62-65  FilesDownloaded
//   bytes  37-41  TimeOn            bytes  66-70  Cps
//   bytes  42-45  MinutesUsed       bytes  71-100 CityState
//   bytes  46-53  ConnectSpeed      bytes 101-129 reserved
//
// Every field is text, left-aligned, cut at its width or filled with blanks.
#ifndef PEL_TESTS_SUPPORT_RECORD_BYTES_H_
#define PEL_TESTS_SUPPORT_RECORD_BYTES_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pel::test {

inline constexpr size_t kRecord = 130;  // bytes of one history record

// The eleven fields in stored order, as the texts to store.
struct RecordFields {
  std::string node, date, name, time_on, minutes, speed, messages, uploads, downloads, cps, city;
};

// The 130 bytes of a record: the fields, then `reserved` cut or filled with
// zero bytes to the 29 reserved bytes.
std::string RecordBytes(const RecordFields& fields, std::string_view reserved = {});

// The 130-byte `record` with its eleven fields blanked and its reserved
// bytes kept, as the editor's delete leaves it.
std::string BlankedRecord(const std::string& record);

// Record n of a generated history: Node "1", CallDate "03-11-26", Name
// "CALLER n", TimeOn "10:00", MinutesUsed " 5", ConnectSpeed "9600", no
// messages or files, Cps " 100", CityState "TOWN n", and reserved bytes
// (n + i) mod 256, so the bytes of every record differ.
std::string NumberedRecord(int n);
// Records first .. last, back to back; empty when first > last.
std::string NumberedRecords(int first, int last);

// History record n of a made-up earlier day: Node n mod 8 + 1, distinct
// bytes, reserved bytes included. A blanked one has a blank name (the
// editor's pack drops it).
std::string FillerRecord(int n, bool blanked = false);
// Filler records first .. last, none blanked.
std::string Fillers(int first, int last);

// The whole records of `bytes`, and a shorter last piece when there is one.
std::vector<std::string> SplitRecords(std::string_view bytes);
// How many whole records of `bytes` equal `record`.
int CountRecord(std::string_view bytes, std::string_view record);
// The trimmed name field of a record.
std::string NameOf(std::string_view record);

}  // namespace pel::test

#endif  // PEL_TESTS_SUPPORT_RECORD_BYTES_H_
