// The event log page: paging, filtering with the Windows-1250 tables, the
// block cut out of the template, escaping, and filter errors and limits.
#include "web/log_dump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <regex>
#include <thread>

#include "eventlog/event_log.h"
#include "platform/cp1250_literal.h"
#include "platform/exception.h"
#include "platform/locale_formats.h"

namespace zelmora {
namespace {

// A template in the shape of the real one: rows between the markers on
// lines of their own, paging placeholders after.
const std::string kPage =
    "<table>\r\n<!--{%EVENTLOG%}-->\r\n<tr>{%EVENTID%}|{%EVENTTEXT%}</tr>\r\n"
    "<!--{%/EVENTLOG%}-->\r\n<a href=\"?page={%EVENTPREVPAGE%}\">&lt</a>"
    "<a href=\"?page={%EVENTNEXTPAGE%}\">&gt</a>\r\n";

// "id|text" of every row, in order.
std::vector<std::string> Rows(const std::string& page) {
  std::vector<std::string> rows;
  std::regex row("<tr>([^<]*)</tr>");
  for (std::sregex_iterator it(page.begin(), page.end(), row), end; it != end; ++it) {
    rows.push_back((*it)[1]);
  }
  return rows;
}

std::string Links(const std::string& page) {
  std::smatch m;
  std::regex links("page=(-?\\d+)\">&lt</a><a href=\"\\?page=(-?\\d+)\"");
  return std::regex_search(page, m, links) ? m[1].str() + "/" + m[2].str() : "none";
}

class LogDumpTest : public ::testing::Test {
 protected:
  void AddNumbered(int count) {
    for (int i = 1; i <= count; ++i) log_.Add("e" + std::to_string(i));
  }
  TtuEventLog log_;
};

TEST_F(LogDumpTest, PagesOfTwentyNewestFirst) {
  AddNumbered(45);  // e45 is the newest
  struct Case {
    const char* page;
    size_t rows;
    const char* first;
    const char* last;
    const char* links;
  } cases[] = {
      {"1", 20, "1|e45", "20|e26", "1/2"},  {"2", 20, "21|e25", "40|e6", "1/3"},
      {"3", 5, "41|e5", "45|e1", "2/4"},    {"4", 0, "", "", "3/5"},
      {"", 20, "1|e45", "20|e26", "1/2"},   {"abc", 20, "1|e45", "20|e26", "1/2"},
      {"0", 1, "1|e45", "1|e45", "1/1"},    {"-7", 1, "1|e45", "1|e45", "1/-6"},
      {"$2", 20, "21|e25", "40|e6", "1/3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    std::string page = DumpEventLog(log_, kPage, c.page, "", 20);
    auto rows = Rows(page);
    ASSERT_EQ(rows.size(), c.rows);
    if (c.rows > 0) {
      EXPECT_EQ(rows.front(), c.first);
      EXPECT_EQ(rows.back(), c.last);
    }
    EXPECT_EQ(Links(page), c.links);
    EXPECT_EQ(page.find("EVENTLOG"), std::string::npos);
  }
}

// A log at its bound: the pages go back as far as it keeps, numbered from
// the newest, and end where the dropped entries would begin.
TEST(LogDumpBoundedTest, PagesEndWhereTheKeptEntriesEnd) {
  TtuEventLog log(320, 1 << 20);  // dropped 20 at a time
  for (int i = 1; i <= 1000; ++i) log.Add("e" + std::to_string(i));
  ASSERT_EQ(log.Count(), 320);  // e681 .. e1000
  struct Case {
    const char* page;
    size_t rows;
    const char* first;
    const char* last;
  } cases[] = {
      {"1", 100, "1|e1000", "100|e901"},
      {"4", 20, "301|e700", "320|e681"},
      {"5", 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    auto rows = Rows(DumpEventLog(log, kPage, c.page, "", 100));
    ASSERT_EQ(rows.size(), c.rows);
    if (c.rows > 0) {
      EXPECT_EQ(rows.front(), c.first);
      EXPECT_EQ(rows.back(), c.last);
    }
  }
  // A filter counts only what is kept.
  auto rows = Rows(DumpEventLog(log, kPage, "1", "^e6", 100));
  EXPECT_EQ(rows, (std::vector<std::string>{"1|e699", "2|e698", "3|e697", "4|e696", "5|e695",
                                            "6|e694", "7|e693", "8|e692", "9|e691", "10|e690",
                                            "11|e689", "12|e688", "13|e687", "14|e686", "15|e685",
                                            "16|e684", "17|e683", "18|e682", "19|e681"}));
}

// Pages read while a writer keeps a full log turning over (the oldest
// entries dropped as fast as new ones come): each page is the walk of one
// moment, its entries consecutive and numbered from the page's first, and
// whole unless it reaches the oldest entry kept at that moment. Read near the
// oldest end, where the entries go.
TEST(LogDumpBoundedTest, PagesStayWholeWhileTheLogTurnsOver) {
  constexpr int32_t kKept = 1600;  // dropped 100 at a time
  constexpr int64_t kLeastKept = kKept - kKept / TtuEventLog::kBlocks;
  constexpr int32_t kPageSize = 20;
  TtuEventLog log(kKept, int64_t{1} << 30);
  for (int n = 0; n < kKept; ++n) log.Add("e" + std::to_string(n));
  std::atomic<bool> stop{false};
  std::atomic<int64_t> turned{0};  // entries added while pages were read
  std::thread writer([&] {
    for (int64_t n = kKept; !stop; ++n) {
      log.Add("e" + std::to_string(n));
      ++turned;
    }
  });
  const char* const filters[] = {"", "^e\\d+$"};  // the filter passes every entry
  int64_t pages_read = 0;
  for (const char* filter : filters) {
    SCOPED_TRACE(filter);
    // At least a few hundred pages, and until the log has turned over three
    // times under them.
    for (int round = 0; round < 40 || turned < 3 * kKept * (filter[0] ? 2 : 1); ++round) {
      for (int64_t page = kLeastKept / kPageSize - 4; page <= kKept / kPageSize + 1; ++page) {
        const std::vector<std::string> rows =
            Rows(DumpEventLog(log, kPage, std::to_string(page), filter, kPageSize));
        ++pages_read;
        const int64_t skip = (page - 1) * kPageSize;
        if (rows.size() < static_cast<size_t>(kPageSize)) {
          ASSERT_GE(skip + static_cast<int64_t>(rows.size()), kLeastKept)
              << "page " << page << " has " << rows.size() << " rows";
        }
        int64_t first_text = -1;
        for (size_t i = 0; i < rows.size(); ++i) {
          const size_t bar = rows[i].find("|e");
          ASSERT_NE(bar, std::string::npos) << rows[i];
          ASSERT_EQ(rows[i].substr(0, bar), std::to_string(skip + 1 + static_cast<int64_t>(i)));
          const int64_t text = std::stoll(rows[i].substr(bar + 2));
          if (i == 0) first_text = text;
          ASSERT_EQ(text, first_text - static_cast<int64_t>(i)) << "page " << page;
        }
      }
    }
  }
  stop = true;
  writer.join();
  EXPECT_GE(turned.load(), 6 * kKept);
  EXPECT_GT(pages_read, 0);
}

TEST_F(LogDumpTest, ExtremePageNumbersDoNotOverflow) {
  AddNumbered(3);
  std::string last = DumpEventLog(log_, kPage, "2147483647", "", 20);
  EXPECT_TRUE(Rows(last).empty());
  EXPECT_EQ(Links(last), "2147483646/2147483648");
  std::string first = DumpEventLog(log_, kPage, "-2147483648", "", 20);
  EXPECT_EQ(Rows(first), std::vector<std::string>{"1|e3"});
  EXPECT_EQ(Links(first), "1/-2147483647");
}

TEST_F(LogDumpTest, FilterIsCaselessWithCroatianLettersAndNumbersOnlyMatches) {
  log_.Add("greška u mreži"_cp1250);
  log_.Add("sve u redu");
  log_.Add("GREŠKA: disk"_cp1250);
  log_.Add("Čvor ŽUTI"_cp1250);
  struct Case {
    const char* filter;
    std::vector<std::string> rows;
  } cases[] = {
      {"GREŠKA"_cp1250, {"1|GREŠKA: disk"_cp1250, "2|greška u mreži"_cp1250}},
      {"greška"_cp1250, {"1|GREŠKA: disk"_cp1250, "2|greška u mreži"_cp1250}},
      {"čvor žuti"_cp1250, {"1|Čvor ŽUTI"_cp1250}},
      {"^\\w+ \\w+$", {"1|Čvor ŽUTI"_cp1250}},  // Croatian letters are word characters
      {"š"_cp1250, {"1|GREŠKA: disk"_cp1250, "2|greška u mreži"_cp1250}},
      {"^", {}},  // can only match empty text: matches nothing
      {"x*", {}},
      {"nema", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    EXPECT_EQ(Rows(DumpEventLog(log_, kPage, "1", c.filter, 20)), c.rows);
  }
}

TEST_F(LogDumpTest, ValuesAreEscapedAndTakenLiterally) {
  log_.Add("C:\\mapa\\1 $1 \\0 & <b>\"x\"</b> {%EVENTID%}");
  std::string page = DumpEventLog(log_, kPage, "1", "", 20);
  EXPECT_EQ(Rows(page),
            std::vector<std::string>{
                "1|C:\\mapa\\1 $1 \\0 &amp; &lt;b&gt;&quot;x&quot;&lt;/b&gt; {%EVENTID%}"});
}

TEST_F(LogDumpTest, RowShowsTheEntryTime) {
  LocaleFormats saved = CurrentLocaleFormats();
  LocaleFormats f;
  f.ShortDate = "%d.%m.%Y.";
  f.LongTime = "%H:%M:%S";
  SetLocaleFormats(f);
  log_.Add("x");
  std::string page =
      DumpEventLog(log_, "<!--{%EVENTLOG%}-->[{%EVENTTIME%}]<!--{%/EVENTLOG%}-->", "1", "", 20);
  SetLocaleFormats(saved);
  EXPECT_TRUE(std::regex_match(page, std::regex(R"(\[\d\d\.\d\d\.\d{4}\.( \d\d:\d\d:\d\d)?\])")))
      << page;
}

TEST_F(LogDumpTest, EmptyLogAndMissingMarkers) {
  EXPECT_EQ(DumpEventLog(log_, kPage, "1", "", 20),
            "<table>\r\n\r\n<a href=\"?page=1\">&lt</a><a href=\"?page=2\">&gt</a>\r\n");
  log_.Add("a");
  // Without both markers: no rows, only the paging placeholders filled; only
  // their first occurrence, letter case as written.
  EXPECT_EQ(DumpEventLog(log_, "{%EVENTID%} {%EVENTNEXTPAGE%} {%EVENTNEXTPAGE%} {%eventprevpage%}",
                         "3", "", 20),
            "{%EVENTID%} 4 {%EVENTNEXTPAGE%} {%eventprevpage%}");
}

TEST_F(LogDumpTest, BlockRunsFromTheFirstOpeningToTheLastClosingMarker) {
  log_.Add("a");
  log_.Add("b");
  std::string page = DumpEventLog(
      log_, "A<!--{%EVENTLOG%}-->[{%EVENTTEXT%}<!--{%/EVENTLOG%}-->]<!--{%/EVENTLOG%}-->Z", "1", "",
      20);
  EXPECT_EQ(page, "A[b<!--{%/EVENTLOG%}-->][a<!--{%/EVENTLOG%}-->]Z");
}

TEST_F(LogDumpTest, BlockIsWhatTheGreedyPatternBetweenTheMarkersWouldTake) {
  log_.Add("a");
  log_.Add("b");
  const struct {
    const char* page;
    const char* shown;
  } cases[] = {
      {"A<!--{%EVENTLOG%}--><!--{%/EVENTLOG%}-->B", "AB"},  // empty row: no rows
      {"A<!--{%/EVENTLOG%}-->B<!--{%EVENTLOG%}-->[{%EVENTTEXT%}]C",
       "A<!--{%/EVENTLOG%}-->B<!--{%EVENTLOG%}-->[{%EVENTTEXT%}]C"},  // no closing after it
      {"<!--{%EVENTLOG%}-->x<!--{%EVENTLOG%}-->[{%EVENTTEXT%}]<!--{%/EVENTLOG%}-->.",
       "x<!--{%EVENTLOG%}-->[b]x<!--{%EVENTLOG%}-->[a]."},
      {"<!--{%eventlog%}-->[{%EVENTTEXT%}]<!--{%/eventlog%}-->",
       "<!--{%eventlog%}-->[{%EVENTTEXT%}]<!--{%/eventlog%}-->"},  // letter case as written
      {"<!--{%EVENTLOG%}-->[{%EVENTTEXT%}]<!--{%/EVENTLOG%}--",
       "<!--{%EVENTLOG%}-->[{%EVENTTEXT%}]<!--{%/EVENTLOG%}--"},
      {"<!--{%EVENTLOG%}--><!--{%/EVENTLOG%}-->", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    EXPECT_EQ(DumpEventLog(log_, c.page, "1", "", 20), c.shown);
  }
}

TEST_F(LogDumpTest, FilterBudgetIsSharedByAllEntriesAndTheClock) {
  for (int i = 0; i < 10; ++i)
    log_.Add("Sinkronizacija projekta Projekt završena, 8 izmjena"_cp1250);
  const auto later = std::chrono::steady_clock::now() + std::chrono::hours(1);
  const auto past = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  const char* slow = "(?:.{0,50}){3}z$";  // within the limits of one entry, costly for many
  // What one entry costs (page 0 tests only the newest).
  TzeMatchBudget probe{UINT64_MAX, later};
  DumpEventLog(log_, kPage, "0", slow, 20, probe);
  const uint64_t one = UINT64_MAX - probe.Steps;
  ASSERT_GT(one, 1000u);

  const struct {
    const char* filter;
    const char* page;
    TzeMatchBudget budget;
    int rows;  // -1: refused
  } cases[] = {
      {slow, "0", {one * 5, later}, 0},
      {slow, "1", {one * 5, later}, -1},  // ten entries cost twice that
      {slow, "1", {one * 11, later}, 0},
      {"projekt", "1", {UINT64_MAX, past}, -1},  // no time left
      {"projekt", "1", {1000, later}, 10},       // a plain filter spends little
      {"", "1", {0, past}, 10},                  // no filter spends nothing
  };
  for (auto c : cases) {
    SCOPED_TRACE(std::string(c.filter) + " page " + c.page);
    try {
      std::string page = DumpEventLog(log_, kPage, c.page, c.filter, 20, c.budget);
      EXPECT_EQ(static_cast<int>(Rows(page).size()), c.rows);
    } catch (const Exception& e) {
      EXPECT_EQ(c.rows, -1);
      EXPECT_STREQ(e.what(), "Izraz je presložen za pretraživanje"_cp1250);
    }
  }
  // A pattern too large to carry the step counting keeps to the time alone.
  const std::string large = "projekt|" + std::string(15000, '"');
  TzeMatchBudget one_step{1, later};
  EXPECT_EQ(Rows(DumpEventLog(log_, kPage, "1", large, 20, one_step)).size(), 10u);
  TzeMatchBudget no_time{UINT64_MAX, past};
  EXPECT_THROW(DumpEventLog(log_, kPage, "1", large, 20, no_time), Exception);
}

TEST_F(LogDumpTest, InvalidFilterFailsOnlyWhenAnEntryIsTested) {
  EXPECT_NO_THROW(DumpEventLog(log_, kPage, "1", "(", 20));  // empty log
  log_.Add("a");
  EXPECT_NO_THROW(DumpEventLog(log_, "no block {%EVENTNEXTPAGE%}", "1", "(", 20));
  try {
    DumpEventLog(log_, kPage, "1", "ab(c", 20);
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Neispravan izraz na poziciji 4: missing closing parenthesis");
  }
  // The walk's lock was released: another thread can still add.
  std::thread writer([this] { log_.Add("after"); });
  writer.join();
  EXPECT_EQ(log_.Count(), 2);
}

TEST_F(LogDumpTest, CatastrophicFilterHitsTheMatchLimitInsteadOfHanging) {
  log_.Add(std::string(40, 'a') + "!");
  try {
    DumpEventLog(log_, kPage, "1", "^(a+)+$", 20);
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find("limit"), std::string::npos) << e.what();
  }
}

TEST_F(LogDumpTest, WalkStopsWhenThePageIsFull) {
  // Entries past the page are never tested: an entry that would make the
  // filter exceed its limits lies beyond page 1 and causes no error.
  log_.Add(std::string(40, 'a') + "!");
  for (int i = 0; i < 25; ++i) log_.Add("b");
  const char* filter = "^(a+)+$|b";
  EXPECT_EQ(Rows(DumpEventLog(log_, kPage, "1", filter, 20)).size(), 20u);
  EXPECT_THROW(DumpEventLog(log_, kPage, "2", filter, 20), Exception);
}

}  // namespace
}  // namespace zelmora
