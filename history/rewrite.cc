#include "history/rewrite.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "files/errands.h"
#include "files/replacement.h"
#include "files/shared_file.h"
#include "files/write_behind.h"
#include "history/journal.h"

namespace pel {
namespace {

// Gives the policy the `length` bytes of the copy, a block at a time.
void CountCopy(const SharedFile& copy, uint64_t length, RewritePolicy& policy) {
  constexpr size_t kBlockBytes = RecordBlocks::kDefaultBlock * kRecordSize;
  std::unique_ptr<char[]> block = std::make_unique_for_overwrite<char[]>(kBlockBytes);
  for (uint64_t at = 0; at < length;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kBlockBytes, length - at));
    if (copy.ReadAt(at, block.get(), want) != want) {
      RaiseFor(kErrDeviceIo, copy.path(), "the copy read back shorter than it was written");
    }
    policy.CountCopied(block.get(), want / kRecordSize);
    at += want;
  }
}

// One pass of RewriteHistory.
bool RewriteOnce(std::string_view history_name, std::string_view copy_name, NameKind kind,
                 RewritePolicy& policy) {
  // The history first: while this pass holds it for writing, no other pass
  // can be writing a copy, so one at the copy's name is left over. The
  // history outlives the copy, which is removed (unless in place) while
  // the history is still held.
  UnsettledAppends unsettled;
  HistoryFile history;
  Replacement copy;
  RetryOnLock([&] {
    HistoryFile held = HistoryFile::Open(history_name, Share::kDenyWrite, kind);
    unsettled = SettleUnfinishedAppends(held);
    copy = Replacement::Create(held.path(), copy_name, Share::kExclusive, kind,
                               held.access() == Access::kReadWrite);
    history = std::move(held);
  });
  if (unsettled.against_replacing) policy.Unsettled(*unsettled.against_replacing);
  const std::optional<RewritePolicy::Range> range =
      unsettled.against_replacing ? std::nullopt : policy.Choose(history);
  if (!range) {
    copy.Abandon();
    history.Close();
    return false;
  }
  if (range->last >= range->first) {
    copy.copy().Reserve(static_cast<uint64_t>(range->last - range->first + 1) * kRecordSize);
  }
  constexpr size_t kBlock = RecordBlocks::kDefaultBlock;
  RecordBlocks blocks(history, range->first, range->last, RecordBlocks::Direction::kForwards,
                      kBlock);
  // The chores of each block (its writeback started, the old history's
  // block let go) are done by a third thread, so that neither the policy's
  // thread nor the writer stops for them. Drained before either file closes.
  Errands errands;
  blocks.ForgetWalkedPages(&errands);
  std::unique_ptr<bool[]> keep = std::make_unique<bool[]>(kBlock);
  // The kept records of a block, run by run, are written while the policy
  // looks at the next block (which leaves the block in flight valid).
  WriteBehind writer(copy.copy(), true, &errands);
  uint64_t at = 0;
  while (blocks.Next()) {
    std::fill_n(keep.get(), blocks.count(), true);
    policy.Select(blocks, keep.get());
    std::vector<std::string_view> runs;
    uint64_t size = 0;
    for (size_t i = 0; i < blocks.count();) {
      if (!keep[i]) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < blocks.count() && keep[j]) ++j;
      runs.emplace_back(blocks.record(i), (j - i) * kRecordSize);
      size += (j - i) * kRecordSize;
      i = j;
    }
    if (size == 0) continue;
    // The last block is written by this thread: a short history's copy
    // never starts the writer.
    if (blocks.at_end()) {
      writer.WriteLast(at, runs);
    } else {
      writer.Submit(at, std::move(runs));
    }
    at += size;
  }
  writer.Finish();
  errands.Drain();
  // Counting over the copy, while it is flushed (joined at the latest as
  // the pass unwinds).
  std::exception_ptr counting_failure;
  std::jthread counting;
  if (policy.CountsCopy() && at > 0) {
    counting = StartQuietThread([&] {
      try {
        CountCopy(copy.copy(), at, policy);
      } catch (...) {
        counting_failure = std::current_exception();
      }
    });
  }
  copy.Commit(history.Status(), 0, /*flush=*/true, [&] {
    if (counting.joinable()) counting.join();
    if (counting_failure) std::rethrow_exception(counting_failure);
  });
  copy.Close();
  history.Close();
  return true;
}

}  // namespace

bool RewriteHistory(std::string_view history_name, std::string_view copy_name, NameKind kind,
                    RewritePolicy& policy) {
  // A network file system may answer a stale handle for the copy while it
  // is written (another machine looked at the name): the old history is
  // still whole, and the pass starts again, the policy choosing afresh.
  constexpr int kAttempts = 3;
  for (int attempt = 1;; ++attempt) {
    try {
      return RewriteOnce(history_name, copy_name, kind, policy);
    } catch (const PelError& e) {
      if (e.os_error() != ESTALE || attempt >= kAttempts) throw;
    }
  }
}

}  // namespace pel
