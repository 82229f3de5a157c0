// Caller logs as the BBS writes them (64-byte lines: 62 bytes, CR LF), the
// record the logger makes of a call, and log bytes read back the way the
// logger's scanner reads them. Built from the file formats alone.
#ifndef PEL_TESTS_SUPPORT_CALLER_LOG_H_
#define PEL_TESTS_SUPPORT_CALLER_LOG_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pel::test {

// One 64-byte caller-log line: 62 blanks with each text placed at its
// 1-based column (cut at column 62), then CR LF.
struct LogPiece {
  int column;
  std::string text;
};
std::string LogLine(const std::vector<LogPiece>& pieces);
// `text` as one line: cut or blank-filled to 62 bytes, then CR LF.
std::string LogLine(std::string_view text);
// The lines one after another, each as LogLine(text).
std::string LogLines(const std::vector<std::string>& lines);

// One call as the BBS logs it: an opening line, a "Minutes Used:" line and a
// closing line. `name` is upper case and at most 15 characters; it and the
// node make the call unique.
struct Call {
  std::string node = "1";
  std::string name = "ANN CALLER";
  std::string time_on = "09:10";
  int minutes = 7;
  std::string date = "03-12-26";
  std::string city = "HARBOUR TOWN";
};

// Call `k` of node `node` as the stand-in BBS (standin_bbs) logs it:
// "NODE<n> CALL <k>", logged on at a time made from k, so every call is unique.
Call StandInCall(int node, int k);

// A caller log (64-byte lines): a separator line (the first line is never
// scanned), then the calls oldest first. The last call is the accepted one.
std::string CallerLogText(const std::vector<Call>& calls);

// The lines of a log as the BBS writes them in turn: the separator that
// begins a log, a call's opening line, a line during the call that the
// logger counts as nothing ("Read Bulletins"), and the minutes and log-off
// lines the call ends with, written together.
std::string SeparatorLine();
std::string OpeningLine(const Call& call);
std::string DuringLine(std::string_view text);
std::string LogOffLines(const Call& call);

// Appends `bytes` to the caller log at `path` as the BBS does: opened for
// appending, written in one write, closed; a new or empty log begins with a
// separator line. Throws std::runtime_error on failure.
void AppendToLog(const std::string& path, std::string_view bytes);

// The name as the logger stores it: lower case with capitals at the start
// and after the first blank.
std::string FoldedName(std::string_view name);

// The 130 bytes the logger writes for `call`: speed " 9600", no messages or
// transfers, reserved bytes zero.
std::string CallRecord(const Call& call);

// The 62-byte line of record n (from 1) of caller-log bytes held in memory,
// bytes past the end as blanks. Reads from `bytes`, which must outlive the
// reader (and may change).
std::function<std::string(int64_t record)> LogLineReader(const std::string& bytes);

}  // namespace pel::test

#endif  // PEL_TESTS_SUPPORT_CALLER_LOG_H_
