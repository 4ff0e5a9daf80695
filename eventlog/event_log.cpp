#include "eventlog/event_log.h"

#include <algorithm>

#include "platform/cp1250_literal.h"
#include "platform/exception.h"
#include "platform/locale_formats.h"

namespace zelmora {

std::string TtuEvent::DisplayText() const {
  return Format("%s  - %s", {DateTimeToDisplay(Time), Text});
}

TtuEventLog::TtuEventLog() : TtuEventLog(kMaxEntries, kMaxTextBytes) {}

TtuEventLog::TtuEventLog(int32_t max_entries, int64_t max_text_bytes)
    : max_entries_(std::max<int32_t>(max_entries, 1)),
      max_text_bytes_(std::max<int64_t>(max_text_bytes, 1)),
      block_entries_(std::max<int32_t>(max_entries_ / kBlocks, 1)),
      block_text_bytes_(std::max<int64_t>(max_text_bytes_ / kBlocks, 1)) {}

TtuEventLog::~TtuEventLog() {
  // Taking the lock here only catches a reader that outlived the module's
  // shutdown order in the act; it cannot make that reader safe. Handles
  // taken with Range keep their own blocks.
  MutexLock guard(lock_);
  blocks_.clear();
}

void TtuEventLog::Add(std::string_view text) {
  std::string stored;
  if (text.size() > kMaxTextLength) {
    stored.reserve(kMaxTextLength);
    stored.append(text.substr(0, kMaxTextLength - 1)).append("…"_cp1250);
  } else {
    stored.assign(text);
  }
  const auto size = static_cast<int64_t>(stored.size());
  MutexLock guard(lock_);
  if (blocks_.empty() || static_cast<int32_t>(blocks_.back()->entries.size()) >= block_entries_ ||
      blocks_.back()->text_bytes >= block_text_bytes_) {
    auto block = std::make_shared<Block>();
    block->first_number = end_number_;
    blocks_.push_back(std::move(block));
  }
  Block& newest = *blocks_.back();
  // The stamp is taken inside the lock so that times never decrease from the
  // oldest entry to the newest.
  newest.entries.emplace_back(std::move(stored), Now());
  newest.text_bytes += size;
  ++count_;
  text_bytes_ += size;
  ++end_number_;
  DropOldest();
}

void TtuEventLog::DropOldest() {
  while ((count_ > max_entries_ || text_bytes_ > max_text_bytes_) && blocks_.size() > 1) {
    const Block& oldest = *blocks_.front();
    count_ -= static_cast<int32_t>(oldest.entries.size());
    text_bytes_ -= oldest.text_bytes;
    // A reader still holding entries of the block keeps it; otherwise it is
    // freed here.
    blocks_.pop_front();
  }
}

int32_t TtuEventLog::Count() const {
  MutexLock guard(lock_);
  return count_;
}

int64_t TtuEventLog::TextBytes() const {
  MutexLock guard(lock_);
  return text_bytes_;
}

int64_t TtuEventLog::FirstNumber() const {
  MutexLock guard(lock_);
  return end_number_ - count_;
}

int64_t TtuEventLog::EndNumber() const {
  MutexLock guard(lock_);
  return end_number_;
}

namespace {

// The entry with the given number among blocks (oldest first) that hold it.
// The caller holds the log's lock, under which the newest block grows.
template <class Blocks>
std::shared_ptr<const TtuEvent> EntryIn(const Blocks& blocks, int64_t number) {
  // The last block whose first number is not above `number`.
  auto after =
      std::upper_bound(blocks.begin(), blocks.end(), number,
                       [](int64_t n, const auto& block) { return n < block->first_number; });
  const auto& block = *(after - 1);
  // Shares the block's ownership: the entry lives as long as the handle.
  return {block, &block->entries[static_cast<size_t>(number - block->first_number)]};
}

}  // namespace

std::shared_ptr<const TtuEvent> TtuEventLog::Entry(int64_t number) const {
  return EntryIn(blocks_, number);
}

std::shared_ptr<const TtuEvent> TtuEventLog::At(int32_t index) const {
  MutexLock guard(lock_);
  if (index < 0 || index >= count_)
    throw Exception(Format("Indeks zapisa %d izvan granica (0..%d)", {index, count_ - 1}));
  return Entry(end_number_ - 1 - index);
}

TtuEvent TtuEventLog::Items(int32_t index) const { return *At(index); }

int64_t TtuEventLog::Range(int64_t first, int64_t end,
                           std::vector<std::shared_ptr<const TtuEvent>>& out) const {
  MutexLock guard(lock_);
  first = std::max(first, end_number_ - count_);
  end = std::min(end, end_number_);
  if (first >= end) return end;
  for (int64_t number = first; number < end; ++number) out.push_back(Entry(number));
  return first;
}

TtuEventSnapshot TtuEventLog::Snapshot() const {
  TtuEventSnapshot snapshot(*this);
  MutexLock guard(lock_);
  snapshot.blocks_.assign(blocks_.begin(), blocks_.end());
  snapshot.first_number_ = end_number_ - count_;
  snapshot.end_number_ = end_number_;
  return snapshot;
}

int64_t TtuEventSnapshot::Range(int64_t first, int64_t end,
                                std::vector<std::shared_ptr<const TtuEvent>>& out) const {
  first = std::max(first, first_number_);
  end = std::min(end, end_number_);
  if (first >= end) return end;
  // The newest block of the moment may still be growing in the log.
  MutexLock guard(log_->lock_);
  for (int64_t number = first; number < end; ++number) out.push_back(EntryIn(blocks_, number));
  return first;
}

void TtuEventLog::Lock() const { lock_.Lock(); }

void TtuEventLog::Unlock() const { lock_.Unlock(); }

std::unique_ptr<TtuEventEnum> TtuEventLog::GetEnumerator() const {
  return std::make_unique<TtuEventEnum>(*this);
}

TtuEventEnum::TtuEventEnum(const TtuEventLog& log) : log_(log) { log_.Lock(); }

TtuEventEnum::~TtuEventEnum() { log_.Unlock(); }

bool TtuEventEnum::MoveNext() {
  // Stays put once past the end, so repeated calls keep answering false.
  const int32_t count = log_.Count();
  if (index_ < count) ++index_;
  current_ = index_ < count ? log_.At(index_) : nullptr;
  return current_ != nullptr;
}

const TtuEvent& TtuEventEnum::Current() const {
  if (!current_)
    throw Exception(Format("Indeks zapisa %d izvan granica (0..%d)", {index_, log_.Count() - 1}));
  return *current_;
}

}  // namespace zelmora
