// Fuzz target: a whole editor session in this process, over odd-sized and
// garbage histories.
//
// Input: a header line, a mode letter ("A" ALL, "a" all, "S" STATS, "s"
// stats, anything else an unknown command word), the decimal length of the
// history and optionally "*" and how many times it repeats (for histories
// of many thousand records); then that many bytes, the history peltemp.all
// of a scratch folder made the current one; then the keys.
// The session ends with status 0, 1 or 3, or with an error reported through
// the handler (status 2). Afterwards the folder holds peltemp.all alone and
// no descriptor stays open. A pack (the history replaced) leaves only whole
// records, none with a blank first byte of Name; without one the history
// keeps its length, or grows to the whole records a write of its last
// record or of record 1 of an empty history makes. Keys without D or E
// write nothing: the pack then keeps exactly the records whose Name does
// not begin with a blank, in order, and a session without a pack leaves
// the history as it was.
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/errors.h"
#include "editor/handler.h"
#include "editor/run.h"
#include "fuzz/support.h"
#include "history/history.h"
#include "history/record.h"
#include "screen/console.h"

namespace {

using pel::fuzz::Escaped;

// The largest history tried: a few times the editor's blocks of 4096 records.
constexpr uint64_t kMaxHistory = 4 << 20;

// The editor's handler, remembering the error it reported.
class RecordingHandler : public pel::editor::EditorHandler {
 public:
  explicit RecordingHandler(pel::Console& console) : EditorHandler(console) {}
  int Report(const pel::PelError& error) override {
    reported = error.number();
    return EditorHandler::Report(error);
  }
  int reported = 0;
};

std::vector<std::string> Arguments(char mode) {
  switch (mode) {
    case 'A': return {"ALL"};
    case 'a': return {"all"};
    case 'S': return {"STATS"};
    case 's': return {" stats"};
    default: return {std::string(1, mode)};
  }
}

uint64_t InodeOf(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_ino) : 0;
}

// The whole records of `history` whose Name does not begin with a blank.
std::string Packed(std::string_view history) {
  std::string kept;
  constexpr size_t kName = pel::LayoutOf(pel::Field::kName).offset;
  for (size_t at = 0; at + pel::kRecordSize <= history.size(); at += pel::kRecordSize) {
    if (history[at + kName] != ' ') kept.append(history.substr(at, pel::kRecordSize));
  }
  return kept;
}

// True when the keys may write a record: a D or an E anywhere.
bool MayWrite(std::string_view keys) {
  return keys.find_first_of("dDeE") != std::string_view::npos;
}

void RunSession(std::string_view input) {
  std::string_view rest = input;
  const std::string_view header = pel::fuzz::TakeLine(rest);
  const char mode = header.empty() ? 'A' : header[0];
  const std::string_view sizes = header.substr(header.empty() ? 0 : 1);
  const std::string_view piece =
      pel::fuzz::TakeBytes(rest, pel::fuzz::DecimalPrefix(sizes, 1 << 20, 0));
  const size_t star = sizes.find('*');
  uint64_t times = star == std::string_view::npos
                       ? 1
                       : pel::fuzz::DecimalPrefix(sizes.substr(star + 1), 1 << 20, 1);
  if (!piece.empty()) times = std::min<uint64_t>(times, kMaxHistory / piece.size());
  std::string history;
  history.reserve(piece.size() * times);
  for (uint64_t i = 0; i < times; ++i) history += piece;
  const std::string_view keys = rest;

  pel::fuzz::ScratchFolder folder;
  const std::string name = folder / "peltemp.all";
  pel::test::WriteFile(name, history);
  const uint64_t inode = InodeOf(name);

  int status = -1;
  int reported = 0;
  {
    pel::fuzz::InFolder inside(folder.path());
    std::unique_ptr<pel::Console> console = pel::Console::ForKeys("pelmend", std::string(keys));
    RecordingHandler handler(*console);
    pel::ScopedErrorHandler installed(&handler);
    const std::vector<std::string> args = Arguments(mode);
    status = pel::RunProgram(*console, [&]() -> int { pel::editor::RunEditor(*console, args); });
    reported = handler.reported;
  }

  if (reported != 0) {
    PEL_FUZZ_CHECK(status == pel::kExitError,
                   "an error reported, then status " + std::to_string(status));
  } else {
    PEL_FUZZ_CHECK(
        status == pel::kExitNormal || status == pel::kExitUsage || status == pel::kExitInputEnded,
        "the session ended with status " + std::to_string(status));
  }
  const std::vector<std::string> entries = pel::test::FolderEntries(folder.path());
  PEL_FUZZ_CHECK(entries == std::vector<std::string>{"peltemp.all"},
                 "the folder holds " + std::to_string(entries.size()) + " entries" +
                     (entries.empty() ? std::string() : ", the first " + Escaped(entries.front())));

  const std::optional<std::string> read = pel::test::ReadIfAny(name);
  PEL_FUZZ_CHECK(read.has_value(), "peltemp.all cannot be read");
  const std::string& after = *read;
  const bool packed = InodeOf(name) != inode;
  if (packed) {
    PEL_FUZZ_CHECK(after.size() % pel::kRecordSize == 0,
                   "a pack left " + std::to_string(after.size()) + " bytes");
    PEL_FUZZ_CHECK(Packed(after) == after, "a pack kept a record whose Name begins with a blank");
    PEL_FUZZ_CHECK(MayWrite(keys) || after == Packed(history),
                   "a pack without edits did not keep exactly the records with a name");
  } else {
    const uint64_t last =
        static_cast<uint64_t>(std::max<int64_t>(1, pel::LastRecordOf(history.size())));
    const size_t written_to_last = std::max<size_t>(history.size(), last * pel::kRecordSize);
    PEL_FUZZ_CHECK(after.size() == history.size() || after.size() == written_to_last,
                   "a history of " + std::to_string(history.size()) + " bytes became " +
                       std::to_string(after.size()));
    PEL_FUZZ_CHECK(MayWrite(keys) || after == history,
                   "a session without edits changed the history");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pel::fuzz::UseFuzzSettings();
  const int descriptors = pel::test::OpenDescriptorCount();
  RunSession(pel::fuzz::AsText(data, size));
  PEL_FUZZ_CHECK(pel::test::OpenDescriptorCount() == descriptors, "a descriptor was left open");
  return 0;
}
