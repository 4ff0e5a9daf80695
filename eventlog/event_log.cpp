#include "eventlog/event_log.h"

#include "platform/exception.h"
#include "platform/locale_formats.h"

namespace zelmora {

std::string TtuEvent::DisplayText() const {
  return Format("%s  - %s", {DateTimeToDisplay(Time), Text});
}

TtuEventLog::TtuEventLog() = default;

TtuEventLog::~TtuEventLog() {
  // Taking the lock here only catches a reader that outlived the module's
  // shutdown order in the act; it cannot make that reader safe.
  std::lock_guard<std::recursive_mutex> guard(lock_);
  entries_.clear();
}

void TtuEventLog::Add(std::string_view text) {
  std::string stored;
  if (text.size() > kMaxTextLength) {
    stored.reserve(kMaxTextLength);
    stored.append(text.substr(0, kMaxTextLength - 1)).append("…");
  } else {
    stored.assign(text);
  }
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // The stamp is taken inside the lock so that times never decrease from the
  // oldest entry to the newest.
  entries_.emplace_back(std::move(stored), Now());
}

int32_t TtuEventLog::Count() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return static_cast<int32_t>(entries_.size());
}

const TtuEvent& TtuEventLog::Items(int32_t index) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const auto count = static_cast<int32_t>(entries_.size());
  if (index < 0 || index >= count)
    throw Exception(Format("Indeks zapisa %d izvan granica (0..%d)", {index, count - 1}));
  // Stored oldest first: the newest entry, index 0, is the last one.
  return entries_[static_cast<size_t>(count - 1 - index)];
}

void TtuEventLog::Oldest(int32_t first, int32_t count, std::vector<const TtuEvent*>& out) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const auto size = static_cast<int64_t>(entries_.size());
  if (first < 0 || count < 0 || int64_t{first} + count > size)
    throw Exception(Format("Zapisi %d..%d izvan granica (0..%d)",
                           {first, int64_t{first} + count - 1, size - 1}));
  for (int32_t i = first; i < first + count; ++i) out.push_back(&entries_[static_cast<size_t>(i)]);
}

void TtuEventLog::Lock() const { lock_.lock(); }

void TtuEventLog::Unlock() const { lock_.unlock(); }

std::unique_ptr<TtuEventEnum> TtuEventLog::GetEnumerator() const {
  return std::make_unique<TtuEventEnum>(*this);
}

TtuEventEnum::TtuEventEnum(const TtuEventLog& log) : log_(log) { log_.Lock(); }

TtuEventEnum::~TtuEventEnum() { log_.Unlock(); }

bool TtuEventEnum::MoveNext() {
  // Stays put once past the end, so repeated calls keep answering false.
  if (index_ < log_.Count()) ++index_;
  return index_ < log_.Count();
}

const TtuEvent& TtuEventEnum::Current() const { return log_.Items(index_); }

}  // namespace zelmora
