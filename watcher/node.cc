/*
 * Turns a CONFIGFILE/NODE argument into the paths a watcher needs, and finds out what a run
 * recorded. MarkHistory is called before a run and RecordsAdded after it with that mark; CallText
 * then makes a record readable. The functions share no state beyond the values passed between
 * them.
 */
#include "watcher/node.h"

#include "base/errors.h"
#include "base/strings.h"
#include "files/names.h"
#include "history/history.h"
#include "logger/scanner.h"
#include "node/config.h"
#include "text/cp437.h"

namespace pel::watcher {

NodeSetup LoadNode(const std::string& argument) {
  const std::string command_line = UpperCommandLine(argument);
  const CommandParts parts = SplitCommandLine(command_line);
  NodeSetup node;
  node.argument = argument;
  node.node_text = parts.node_text;
  node.config_path = PathFromTheRoot(ResolveName(parts.config_name));
  const ConfigValues config = ReadConfigFile(parts.config_name);
  node.log_name = logger::CallerLogName(config, node.node_text);
  // ResolveLog works from node.log_name, so that field has to be filled in first.
  node.log_path = ResolveLog(node);
  node.history_path = WithItem("WorkPath, item 26", [&] {
    return ResolveName(NodeHistoryName(config.work_path, node.node_text), NameKind::kFixed);
  });
  // Unlike the log and the history, a bulletin that cannot be resolved does not stop the node from
  // loading; its name is kept as configured.
  try {
    node.bulletin_path = PathFromTheRoot(ResolveName(config.bulletin_file));
  } catch (const PelError&) {
    node.bulletin_path = config.bulletin_file;  // pelmerge reports it
  }
  return node;
}

std::string ResolveLog(const NodeSetup& node) {
  return WithItem("CallerFile, item 4", [&] { return ResolveName(node.log_name); });
}

HistoryMark MarkHistory(const std::string& path) {
  HistoryMark mark;
  try {
    const HistoryFile history = HistoryFile::OpenForReading(path);
    mark.identity = history.Identify();
    mark.length = history.Length();
    // Set last: if identifying or measuring fails, the mark still says there was no history, and
    // RecordsAdded starts from record 1.
    mark.exists = true;
  } catch (const PelError&) {
    // Missing or unreadable: whatever the run leaves there is new.
  }
  return mark;
}

std::vector<CallerRecord> RecordsAdded(const std::string& path, const HistoryMark& before) {
  std::vector<CallerRecord> added;
  try {
    const HistoryFile history = HistoryFile::OpenForReading(path);
    // A history that was replaced or has become shorter is not the one marked, so its records are
    // all taken as new.
    const bool same = before.exists && SameHistory(before.identity, history.Identify()) &&
                      history.Length() >= before.length;
    const int64_t first = same ? AppendRecordOf(before.length) : 1;
    const int64_t last = static_cast<int64_t>(WholeRecordsOf(history.Length()));
    // If a read fails partway, the records already collected are still returned.
    for (int64_t n = first; n <= last; ++n) added.push_back(history.Read(n));
  } catch (const PelError&) {
    // Nothing to tell: the run's own report says what went wrong.
  }
  return added;
}

std::string CallText(const CallerRecord& record) {
  std::string text = TrimBlanksRight(record.FieldView(Field::kName)) + " " +
                     TrimBlanksRight(record.FieldView(Field::kCallDate)) + " " +
                     TrimBlanksRight(record.FieldView(Field::kTimeOn));
  std::string out;
  for (const char c : ControlsAsQuestionMarks(text)) {
    // Where char is signed, byte 0x82 is -126 and would pass the test below as ASCII; unsigned it
    // is 130 and becomes a glyph.
    const auto byte = static_cast<uint8_t>(c);
    if (byte < 128) {
      out.push_back(c);
    } else {
      out += Cp437Glyph(byte);
    }
  }
  return out;
}

}  // namespace pel::watcher
