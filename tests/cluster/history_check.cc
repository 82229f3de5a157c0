// history_check: the calls of the cluster stress and the check of what the
// history files hold afterwards, byte for byte.
//
// Call SEQ of node N is the caller "N<N> C<SEQ>" (so every call of the run is
// new to the logger's duplicate test), logged on 03-11-26 at 10:00 for 5
// minutes at 9600 from "WACO, TX". Fillers are records of node 0 named
// "Filler <i>" that a history starts with, so that trims have something old
// to drop.
//
//   history_check calllog N SEQ    the node's caller log for that call
//   history_check record N SEQ     the 130-byte record pellog must store
//   history_check fillers COUNT    fillers 1..COUNT, back to back
//   history_check count FILE N SEQ how many whole records of FILE are that call
//   history_check verify DIR NODES CALLS FILLERS KEEP
//       DIR holds peltemp.all, peltemp.<n> and pelpend.<n>; CALLS is a
//       comma-separated list of each node's call count (node 1 first);
//       the history started with FILLERS fillers and is trimmed to KEEP.
//       Prints one "name value" line per count; exit 0 when everything is
//       exactly as the rule below says, 1 otherwise.
//
// The rule: calls are only ever appended after the fillers, and a trim keeps
// the newest KEEP records. With KEEP at least the number of calls, no trim can
// drop a call: after the last trim peltemp.all is the newest KEEP - calls
// fillers, in their order, followed by every call exactly once (in whatever
// order the nodes got through). Each node file is its calls 1..count in order;
// no pending file holds a record.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr size_t kRecordSize = 130;

std::string Pad(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

// Node, date, name, time on, minutes, speed, messages, uploads, downloads,
// rate and city at their widths, then 29 zero bytes.
std::string Record(const std::string& node, const std::string& date, const std::string& name,
                   const std::string& time_on, const std::string& minutes, const std::string& speed,
                   const std::string& city) {
  std::string r = Pad(node, 3) + Pad(date, 9) + Pad(name, 25) + Pad(time_on, 5) + Pad(minutes, 4) +
                  Pad(speed, 8) + Pad(" 0", 4) + Pad(" 0", 4) + Pad(" 0", 4) + Pad(" 0", 5) +
                  Pad(city, 30);
  return r + std::string(29, '\0');
}

std::string CallName(int node, int seq) {
  std::string name = "N";
  name += std::to_string(node);
  name += " C";
  name += std::to_string(seq);
  return name;
}

std::string CallRecord(int node, int seq) {
  return Record(std::to_string(node), "03-11-26", CallName(node, seq), "10:00", " 5", " 9600",
                "WACO, TX");
}

std::string FillerRecord(int i) {
  return Record("0", "01-01-26", "Filler " + std::to_string(i), "00:00", " 1", " 2400", "FILLER");
}

// One 64-byte caller-log line: 62 columns with the texts at their 1-based
// columns, then CR LF.
std::string LogLine(const std::vector<std::pair<int, std::string>>& parts) {
  std::string line(62, ' ');
  for (const auto& [col, text] : parts) line.replace(col - 1, text.size(), text);
  return line.substr(0, 62) + "\r\n";
}

std::string CallerLog(int node, int seq) {
  const std::string n = "(" + std::to_string(node) + ")";
  return LogLine({{1, "*****"}}) +
         LogLine({{1, "03-11-26"},
                  {10, "(10:00)"},
                  {18, n},
                  {22, CallName(node, seq)},
                  {33, "(9600) (G) WACO, TX"}}) +
         LogLine({{7, "Minutes Used:   5"}}) +
         LogLine({{1, "03-11-26"}, {10, "(10:05)"}, {18, n}, {22, "N Off Normally"}});
}

std::string ReadAll(const std::string& path, bool* exists) {
  std::ifstream in(path, std::ios::binary);
  *exists = static_cast<bool>(in);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A record as text: printable bytes as they are, others as "." (zero
// bytes as "_"), so a mix of two records shows where it breaks.
std::string Shown(const std::string& record) {
  std::string text;
  for (char ch : record) {
    const unsigned char u = static_cast<unsigned char>(ch);
    text += u == 0 ? '_' : (u < 32 || u > 126) ? '.' : ch;
  }
  return text;
}

struct Counts {
  std::vector<std::pair<std::string, long>> lines;
  bool exact = true;
  void Put(const std::string& name, long value) { lines.emplace_back(name, value); }
  // A count that must be `want` for the history to be exact.
  void Expect(const std::string& name, long value, long want) {
    Put(name, value);
    if (value != want) exact = false;
  }
};

int Verify(const std::string& dir, int nodes, const std::vector<int>& calls, int fillers,
           int keep) {
  Counts c;
  long total_calls = 0;
  std::map<std::string, std::pair<int, int>> call_of;  // record bytes -> node, seq
  for (int n = 1; n <= nodes; ++n) {
    for (int s = 1; s <= calls[n - 1]; ++s) call_of[CallRecord(n, s)] = {n, s};
    total_calls += calls[n - 1];
  }
  std::map<std::string, int> filler_of;
  for (int i = 1; i <= fillers; ++i) filler_of[FillerRecord(i)] = i;
  c.Put("calls_made", total_calls);

  bool exists = false;
  const std::string all = ReadAll(dir + "/peltemp.all", &exists);
  c.Expect("all_exists", exists ? 1 : 0, 1);
  c.Expect("all_partial_bytes", static_cast<long>(all.size() % kRecordSize), 0);
  const size_t records = all.size() / kRecordSize;
  const long want_records = fillers + total_calls > keep ? keep : fillers + total_calls;
  c.Expect("all_records", static_cast<long>(records), want_records);

  std::map<std::pair<int, int>, int> seen;
  long malformed = 0, filler_out_of_place = 0;
  std::string first_malformed;
  std::vector<int> kept_fillers;
  bool call_seen = false;
  for (size_t i = 0; i < records; ++i) {
    const std::string r = all.substr(i * kRecordSize, kRecordSize);
    if (auto f = filler_of.find(r); f != filler_of.end()) {
      if (call_seen) ++filler_out_of_place;
      kept_fillers.push_back(f->second);
    } else if (auto k = call_of.find(r); k != call_of.end()) {
      call_seen = true;
      ++seen[k->second];
    } else {
      if (malformed == 0) first_malformed = "record " + std::to_string(i + 1) + ": " + Shown(r);
      ++malformed;
    }
  }
  long once = 0, missing = 0, repeated = 0;
  for (const auto& [record, key] : call_of) {
    auto it = seen.find(key);
    if (it == seen.end()) {
      ++missing;
    } else if (it->second == 1) {
      ++once;
    } else {
      repeated += it->second - 1;
    }
  }
  c.Expect("all_calls_once", once, total_calls);
  c.Expect("all_calls_missing", missing, 0);
  c.Expect("all_calls_repeated", repeated, 0);
  c.Expect("all_malformed_records", malformed, 0);
  // The fillers left must be the newest ones, in order, before every call.
  const long want_kept = want_records - total_calls;
  long kept_wrong = filler_out_of_place;
  for (size_t i = 0; i < kept_fillers.size(); ++i) {
    if (kept_fillers[i] != fillers - want_kept + 1 + static_cast<long>(i)) ++kept_wrong;
  }
  c.Expect("all_fillers_kept", static_cast<long>(kept_fillers.size()), want_kept);
  c.Expect("all_fillers_not_newest_in_order", kept_wrong, 0);
  c.Put("fillers_trimmed", fillers - static_cast<long>(kept_fillers.size()));

  long node_files_exact = 0, node_missing = 0, node_repeated = 0, node_foreign = 0, pending = 0;
  for (int n = 1; n <= nodes; ++n) {
    std::string want;
    for (int s = 1; s <= calls[n - 1]; ++s) want += CallRecord(n, s);
    const std::string got = ReadAll(dir + "/peltemp." + std::to_string(n), &exists);
    if (got == want) {
      ++node_files_exact;
    } else {
      std::map<int, int> count;
      for (size_t at = 0; at + kRecordSize <= got.size(); at += kRecordSize) {
        auto k = call_of.find(got.substr(at, kRecordSize));
        if (k == call_of.end() || k->second.first != n) {
          ++node_foreign;
        } else {
          ++count[k->second.second];
        }
      }
      if (got.size() % kRecordSize != 0) ++node_foreign;
      for (int s = 1; s <= calls[n - 1]; ++s) {
        if (count[s] == 0) ++node_missing;
        if (count[s] > 1) node_repeated += count[s] - 1;
      }
    }
    const std::string pend = ReadAll(dir + "/pelpend." + std::to_string(n), &exists);
    pending += static_cast<long>((pend.size() + kRecordSize - 1) / kRecordSize);
  }
  c.Expect("node_files_exact", node_files_exact, nodes);
  c.Expect("node_calls_missing", node_missing, 0);
  c.Expect("node_calls_repeated", node_repeated, 0);
  c.Expect("node_records_foreign_or_torn", node_foreign, 0);
  c.Expect("pending_records_left", pending, 0);

  for (const auto& [name, value] : c.lines) std::printf("%s %ld\n", name.c_str(), value);
  if (!first_malformed.empty()) std::printf("first_malformed %s\n", first_malformed.c_str());
  std::printf("exact %d\n", c.exact ? 1 : 0);
  return c.exact ? 0 : 1;
}

int Usage() {
  std::fprintf(stderr,
               "usage: history_check calllog N SEQ | record N SEQ | fillers COUNT\n"
               "       history_check count FILE N SEQ\n"
               "       history_check verify DIR NODES CALLS,... FILLERS KEEP\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  if ((command == "calllog" || command == "record") && argc == 4) {
    const int node = std::atoi(argv[2]), seq = std::atoi(argv[3]);
    const std::string bytes = command == "calllog" ? CallerLog(node, seq) : CallRecord(node, seq);
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    return 0;
  }
  if (command == "fillers" && argc == 3) {
    const int count = std::atoi(argv[2]);
    for (int i = 1; i <= count; ++i) {
      const std::string r = FillerRecord(i);
      std::fwrite(r.data(), 1, r.size(), stdout);
    }
    return 0;
  }
  if (command == "count" && argc == 5) {
    bool exists = false;
    const std::string bytes = ReadAll(argv[2], &exists);
    const std::string call = CallRecord(std::atoi(argv[3]), std::atoi(argv[4]));
    int count = 0;
    for (size_t at = 0; at + kRecordSize <= bytes.size(); at += kRecordSize) {
      if (bytes.compare(at, kRecordSize, call) == 0) ++count;
    }
    std::printf("%d\n", count);
    return 0;
  }
  if (command == "verify" && argc == 7) {
    const int nodes = std::atoi(argv[3]);
    std::vector<int> calls;
    std::stringstream list(argv[4]);
    for (std::string item; std::getline(list, item, ',');) calls.push_back(std::atoi(item.c_str()));
    if (nodes < 1 || static_cast<int>(calls.size()) != nodes) return Usage();
    return Verify(argv[2], nodes, calls, std::atoi(argv[5]), std::atoi(argv[6]));
  }
  return Usage();
}
