#include "eventlog/event_log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "platform/cp1250_literal.h"
#include "platform/exception.h"
#include "platform/locale_formats.h"
#include "testsupport/thread_state.h"

namespace zelmora {
namespace {

std::vector<std::string> Walk(const TtuEventLog& log) {
  std::vector<std::string> texts;
  auto walker = log.GetEnumerator();
  while (walker->MoveNext()) texts.push_back(walker->Current().Text);
  return texts;
}

TEST(EventLog, NewLogIsEmpty) {
  TtuEventLog log;
  EXPECT_EQ(log.Count(), 0);
  auto walker = log.GetEnumerator();
  EXPECT_FALSE(walker->MoveNext());
  EXPECT_FALSE(walker->MoveNext());
  EXPECT_THROW(walker->Current(), Exception);
}

TEST(EventLog, NewestEntryComesFirst) {
  TtuEventLog log;
  log.Add("prvi");
  log.Add("drugi");
  log.Add("treći"_cp1250);
  ASSERT_EQ(log.Count(), 3);
  EXPECT_EQ(log.Items(0).Text, "treći"_cp1250);
  EXPECT_EQ(log.Items(1).Text, "drugi");
  EXPECT_EQ(log.Items(2).Text, "prvi");
  EXPECT_EQ(Walk(log), (std::vector<std::string>{"treći"_cp1250, "drugi", "prvi"}));
}

TEST(EventLog, ItemsOutsideTheListRaise) {
  TtuEventLog log;
  EXPECT_THROW(log.Items(0), Exception);
  log.Add("a");
  EXPECT_NO_THROW(log.Items(0));
  EXPECT_THROW(log.Items(log.Count()), Exception);
  EXPECT_THROW(log.Items(-1), Exception);
}

TEST(EventLog, EmptyMessageIsAnEntry) {
  TtuEventLog log;
  log.Add("");
  ASSERT_EQ(log.Count(), 1);
  EXPECT_EQ(log.Items(0).Text, "");
  const std::string shown = log.Items(0).DisplayText();
  ASSERT_GE(shown.size(), 4u);
  EXPECT_EQ(shown.substr(shown.size() - 4), "  - ");
}

TEST(EventLog, TimesNeverDecreaseTowardsTheNewest) {
  TtuEventLog log;
  for (int i = 0; i < 2000; ++i) log.Add("x");
  for (int32_t i = 0; i + 1 < log.Count(); ++i)
    ASSERT_GE(log.Items(i).Time, log.Items(i + 1).Time) << "index " << i;
  // Stamped with the local clock, not left at zero.
  EXPECT_NEAR(log.Items(0).Time, Now(), 1.0 / 24);
}

TEST(EventLog, LongTextIsCutToTheCapAndEndsWithAnEllipsis) {
  const size_t cap = TtuEventLog::kMaxTextLength;
  ASSERT_EQ(cap, 4096u);
  ASSERT_EQ(std::string("…"_cp1250), "\x85");  // one Windows-1250 byte
  std::string source(1 << 20, 'x');
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<char>('a' + i % 26);
  struct Case {
    size_t length;
    bool cut;
  } cases[] = {{0, false}, {cap - 1, false}, {cap, false}, {cap + 1, true}, {source.size(), true}};
  TtuEventLog log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    log.Add(std::string_view(source).substr(0, c.length));
    const std::string& text = log.Items(0).Text;
    if (!c.cut) {
      EXPECT_EQ(text, source.substr(0, c.length));
    } else {
      ASSERT_EQ(text.size(), cap);
      EXPECT_EQ(text.substr(0, cap - 1), source.substr(0, cap - 1));
      EXPECT_EQ(text.back(), '\x85');
    }
  }
}

TEST(EventLog, RangeGivesEntriesByNumberThatLaterEntriesDoNotMove) {
  TtuEventLog log;
  for (const char* text : {"a", "b", "c", "d"}) log.Add(text);
  EXPECT_EQ(log.FirstNumber(), 0);
  EXPECT_EQ(log.EndNumber(), 4);
  std::vector<std::shared_ptr<const TtuEvent>> taken;
  EXPECT_EQ(log.Range(1, 3, taken), 1);
  for (int i = 0; i < 10000; ++i) log.Add("novi");
  EXPECT_EQ(log.Range(0, 1, taken), 0);
  EXPECT_EQ(log.Range(4, 4, taken), 4);  // empty
  // Outside the kept numbers nothing is taken.
  EXPECT_EQ(log.Range(-5, 0, taken), 0);
  EXPECT_EQ(log.Range(log.EndNumber(), log.EndNumber() + 9, taken), log.EndNumber());
  ASSERT_EQ(taken.size(), 3u);
  EXPECT_EQ(taken[0]->Text, "b");
  EXPECT_EQ(taken[1]->Text, "c");
  EXPECT_EQ(taken[2]->Text, "a");
  EXPECT_EQ(log.Items(log.Count() - 3).Text, "c");
}

// The bounds, small here: whichever is reached first drops the oldest
// entries a block at a time; the log keeps at least all but one block of its
// bound and never more than the bound.
TEST(EventLogBounds, OldestEntriesGoInBlocksAtEitherBound) {
  struct Case {
    const char* name;
    int32_t max_entries;
    int64_t max_bytes;
    size_t text_size;
    int32_t low_entries;  // the log never keeps fewer once full
    int64_t low_bytes;
  } cases[] = {
      // 160 entries of 10 bytes = 1,600 bytes: the entry bound comes first.
      {"entries", 160, 1 << 20, 10, 150, 0},
      // 20 bytes each, 3,200 bytes = 160 entries: the byte bound comes first.
      {"bytes", 100'000, 3200, 20, 0, 3000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TtuEventLog log(c.max_entries, c.max_bytes);
    int32_t previous = 0;
    int32_t drops = 0;
    for (int i = 0; i < 5000; ++i) {
      std::string text = std::to_string(i);
      text.resize(c.text_size, '.');
      log.Add(text);
      ASSERT_LE(log.Count(), c.max_entries);
      ASSERT_LE(log.TextBytes(), c.max_bytes);
      ASSERT_EQ(log.TextBytes(), static_cast<int64_t>(log.Count() * c.text_size));
      if (log.Count() < previous) {
        ++drops;
        // A whole block went at once, never the whole log.
        EXPECT_GE(log.Count(), c.low_entries);
        EXPECT_GE(log.TextBytes(), c.low_bytes);
        EXPECT_GT(previous + 1 - log.Count(), 1);
      }
      previous = log.Count();
    }
    // Blocks go, not single entries: far fewer drops than entries dropped.
    EXPECT_GT(drops, 0);
    EXPECT_LT(drops, (5000 - log.Count()) / 4);
    // The newest are kept, numbered from the newest, oldest gone.
    EXPECT_EQ(log.EndNumber(), 5000);
    EXPECT_EQ(log.FirstNumber(), 5000 - log.Count());
    EXPECT_EQ(log.Items(0).Text.substr(0, 4), "4999");
    const int64_t oldest = log.FirstNumber();
    EXPECT_EQ(log.Items(log.Count() - 1).Text.substr(0, std::to_string(oldest).size()),
              std::to_string(oldest));
    EXPECT_EQ(Walk(log).size(), static_cast<size_t>(log.Count()));
    EXPECT_THROW(log.Items(log.Count()), Exception);
  }
}

TEST(EventLogBounds, DefaultBoundsAreTheDocumentedOnes) {
  EXPECT_EQ(TtuEventLog::kMaxEntries, 100'000);
  EXPECT_EQ(TtuEventLog::kMaxTextBytes, 16 * 1024 * 1024);
  TtuEventLog log;
  for (int i = 0; i < 100'001; ++i) log.Add("x");
  EXPECT_LT(log.Count(), 100'000);
  EXPECT_GE(log.Count(), 100'000 - 100'000 / TtuEventLog::kBlocks);
}

// A reader holding entries keeps them after they leave the log, and readers
// on other threads never see a freed entry while writers drop blocks
// (AddressSanitizer and ThreadSanitizer builds check both).
TEST(EventLogBounds, HeldEntriesStayValidAfterTheyAreDropped) {
  TtuEventLog log(32, 1 << 20);
  log.Add("ostaje");
  std::vector<std::shared_ptr<const TtuEvent>> held;
  log.Range(0, 1, held);
  const TtuEvent copy = log.Items(0);
  for (int i = 0; i < 1000; ++i) log.Add("više"_cp1250);
  EXPECT_GT(log.FirstNumber(), 0);  // the entry is gone from the log
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0]->Text, "ostaje");
  EXPECT_EQ(copy.Text, "ostaje");

  // The writer starts once the reader is reading, and the reader reads at
  // least once more after the writer ends, however the threads are run.
  std::atomic<bool> reading{false}, stop{false};
  std::thread writer([&] {
    while (!reading) std::this_thread::yield();
    for (int i = 0; i < 20000; ++i) log.Add(std::to_string(i));
    stop = true;
  });
  int64_t seen = 0;
  bool last = false;
  while (!last) {
    last = stop;
    std::vector<std::shared_ptr<const TtuEvent>> chunk;
    const int64_t end = log.EndNumber();
    log.Range(end - 40, end, chunk);
    reading = true;
    std::this_thread::yield();  // let the writer drop what the chunk holds
    for (const auto& entry : chunk) seen += static_cast<int64_t>(entry->Text.size());
    if (log.Count() > 0) seen += static_cast<int64_t>(log.Items(0).Text.size());
  }
  writer.join();
  EXPECT_GT(seen, 0);
  EXPECT_LE(log.Count(), 32);
}

// A snapshot keeps every entry of its moment, in order, after the log has
// dropped them all, and none added later; the newest block of the moment
// goes on growing in the log meanwhile.
TEST(EventLogBounds, SnapshotKeepsEveryEntryOfItsMoment) {
  TtuEventLog log(32, 1 << 20);  // dropped 2 at a time
  for (int i = 0; i < 45; ++i) log.Add("e" + std::to_string(i));
  const TtuEventSnapshot snapshot = log.Snapshot();
  EXPECT_EQ(snapshot.FirstNumber(), log.FirstNumber());
  EXPECT_EQ(snapshot.EndNumber(), 45);
  for (int i = 45; i < 200; ++i) log.Add("e" + std::to_string(i));
  EXPECT_GT(log.FirstNumber(), snapshot.EndNumber());  // all of them gone from the log

  std::vector<std::shared_ptr<const TtuEvent>> taken;
  EXPECT_EQ(snapshot.Range(0, 1000, taken), snapshot.FirstNumber());
  ASSERT_EQ(static_cast<int64_t>(taken.size()), snapshot.EndNumber() - snapshot.FirstNumber());
  for (size_t i = 0; i < taken.size(); ++i)
    EXPECT_EQ(taken[i]->Text,
              "e" + std::to_string(snapshot.FirstNumber() + static_cast<int64_t>(i)));
  taken.clear();
  snapshot.Range(45, 60, taken);  // later entries are not the snapshot's
  EXPECT_TRUE(taken.empty());
}

class EventDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = CurrentLocaleFormats();
    LocaleFormats f;
    f.ShortDate = "%d.%m.%Y.";
    f.LongTime = "%H:%M:%S";
    SetLocaleFormats(f);
  }
  void TearDown() override { SetLocaleFormats(saved_); }

 private:
  LocaleFormats saved_;
};

TEST_F(EventDisplay, DateAloneAtMidnightElseDateAndTime) {
  struct Case {
    DateTimeParts when;
    const char* text;
    const char* shown;
  };
  const Case cases[] = {
      {{2024, 3, 5, 10, 15, 36, 0},
       "Sinkronizacija završena"_cp1250,
       "05.03.2024. 10:15:36  - Sinkronizacija završena"_cp1250},
      {{2024, 3, 5, 0, 0, 0, 0}, "ponoć"_cp1250, "05.03.2024.  - ponoć"_cp1250},
      {{2024, 3, 5, 0, 0, 0, 400}, "ms se ne vide", "05.03.2024.  - ms se ne vide"},
      {{2024, 3, 5, 0, 0, 1, 0}, "", "05.03.2024. 00:00:01  - "},
      {{2024, 12, 31, 23, 59, 59, 999}, "%s %d", "31.12.2024. 23:59:59  - %s %d"},
  };
  for (const Case& c : cases) {
    TtuEvent event(c.text, EncodeDateTime(c.when));
    EXPECT_EQ(event.DisplayText(), c.shown);
  }
}

TEST(EventLogLocking, AddWaitsWhileAnotherThreadWalks) {
  TtuEventLog log;
  log.Add("stari");
  std::atomic<bool> added{false};
  std::atomic<pid_t> writer_id{0};
  std::thread writer;
  {
    auto walker = log.GetEnumerator();
    writer = std::thread([&] {
      writer_id = testing::CurrentThreadId();
      log.Add("novi");
      added = true;
    });
    // The writer cannot get in while the walker lives: it waits on the lock.
    while (writer_id == 0) std::this_thread::yield();
    EXPECT_TRUE(testing::WaitUntilWaitingOnALock(writer_id));
    EXPECT_FALSE(added);
    std::vector<std::string> seen;
    while (walker->MoveNext()) seen.push_back(walker->Current().Text);
    EXPECT_EQ(seen, std::vector<std::string>{"stari"});
    EXPECT_FALSE(added);
  }
  writer.join();
  EXPECT_TRUE(added);
  EXPECT_EQ(Walk(log), (std::vector<std::string>{"novi", "stari"}));
}

TEST(EventLogLocking, LockIsRecursiveAndNests) {
  TtuEventLog log;
  log.Lock();
  log.Lock();
  {
    auto walker = log.GetEnumerator();  // a third level on the same thread
    log.Add("isti konac");
    EXPECT_EQ(log.Count(), 1);
    EXPECT_TRUE(walker->MoveNext());
    EXPECT_EQ(walker->Current().Text, "isti konac");
  }
  log.Unlock();
  std::atomic<bool> added{false};
  std::atomic<pid_t> writer_id{0};
  std::thread writer([&] {
    writer_id = testing::CurrentThreadId();
    log.Add("drugi konac");
    added = true;
  });
  while (writer_id == 0) std::this_thread::yield();
  EXPECT_TRUE(testing::WaitUntilWaitingOnALock(writer_id));
  EXPECT_FALSE(added);  // one Lock is still held
  log.Unlock();
  writer.join();
  EXPECT_EQ(log.Count(), 2);
}

TEST(EventLogLocking, ConcurrentWritersLoseNothing) {
  TtuEventLog log;
  constexpr int kThreads = 4, kEach = 2000;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&log, t] {
      for (int i = 0; i < kEach; ++i) log.Add(std::to_string(t) + ":" + std::to_string(i));
    });
  }
  // A reader walking at the same time sees a consistent list each time.
  std::thread reader([&log] {
    for (int round = 0; round < 50; ++round) {
      auto walker = log.GetEnumerator();
      int32_t n = 0;
      while (walker->MoveNext()) ++n;
      EXPECT_EQ(n, log.Count());
    }
  });
  for (auto& w : writers) w.join();
  reader.join();
  ASSERT_EQ(log.Count(), kThreads * kEach);
  std::set<std::string> texts;
  for (int32_t i = 0; i < log.Count(); ++i) texts.insert(log.Items(i).Text);
  EXPECT_EQ(texts.size(), static_cast<size_t>(kThreads * kEach));
  // Each writer's own entries keep its order.
  std::vector<int> last(kThreads, kEach);
  for (int32_t i = 0; i < log.Count(); ++i) {
    const std::string& text = log.Items(i).Text;
    int t = text[0] - '0';
    int n = std::stoi(text.substr(2));
    EXPECT_LT(n, last[t]);
    last[t] = n;
  }
}

}  // namespace
}  // namespace zelmora
