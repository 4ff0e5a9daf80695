// Times of written files: applied only when the batch ends, in any mix of
// folders, and never to a file that was rewritten without a time or deleted
// after it got one.
#include "tasks/file_times.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/root_folder.h"
#include "testsupport/temp_folder.h"

namespace zelmora {
namespace {

using testing::TempFolder;
using testing::WriteFileBytes;

constexpr time_t kOld = 1200000000;  // 2008-01-10
// The batch's zone: the local times handed in are an hour and a half ahead.
const TFileTimeZone kZone(5400);

// The local time of the instant `t` in `zone`.
TDateTime Local(time_t t, TFileTimeZone zone = kZone) {
  DateTimeParts parts;
  EXPECT_TRUE(zone.LocalParts(t, parts));
  return EncodeDateTime(parts);
}

time_t ModifiedTime(const std::string& path) {
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mtime;
}

TEST(FileTimeBatch, TimesWaitForTheBatchAndFollowTheLastWord) {
  TempFolder temp;
  std::filesystem::create_directories(temp / "a/b");
  std::filesystem::create_directories(temp / "c");
  std::filesystem::create_directories(temp / "gone");
  const std::vector<std::string> files = {"gone/0", "a/1", "a/b/2", "c/3", "a/4", "a/b/5", "top"};
  for (const std::string& f : files) WriteFileBytes(temp / f, f);
  auto root = std::make_shared<const RootFolder>(temp.Path());
  {
    TFileTimeBatch batch(kZone);
    // Written twice with a time, then rewritten without one: neither time.
    batch.SetTimeWhenDurable(root, "c/3", Local(kOld + 50));
    batch.SetTimeWhenDurable(root, "c/3", Local(kOld + 60));
    batch.ForgetTime(*root, "c/3");
    for (size_t i = 0; i < files.size(); ++i) {
      batch.SetTimeWhenDurable(root, files[i], Local(kOld + 2 * static_cast<time_t>(i) - 2));
    }
    batch.ForgetTime(*root, "c/3");                            // rewritten without a time
    batch.SetTimeWhenDurable(root, "a/4", Local(kOld - 100));  // written again: the later time
    batch.ForgetTime(*root, "a/b/5");
    batch.SetTimeWhenDurable(root, "a/b/5", Local(kOld + 500));  // forgotten, then written again
    batch.ForgetTime(*root, "nie-napisano");
    std::filesystem::remove(temp / "top");       // deleted by a later task, time still pending
    std::filesystem::remove_all(temp / "gone");  // its folder too
    // Nothing is set before the batch ends.
    EXPECT_GT(ModifiedTime(temp / "a/1"), kOld + 1000);
  }
  const std::map<std::string, time_t> expected = {
      {"a/1", kOld}, {"a/b/2", kOld + 2}, {"a/4", kOld - 100}, {"a/b/5", kOld + 500}};
  for (const auto& [file, time] : expected) EXPECT_EQ(ModifiedTime(temp / file), time) << file;
  EXPECT_GT(ModifiedTime(temp / "c/3"), kOld + 1000);
}

TEST(FileTimeBatch, AFullBatchCommitsWhatItHoldsAndGoesOn) {
  TempFolder temp;
  std::filesystem::create_directories(temp / "d");
  const std::vector<std::string> files = {"d/1", "d/2", "3", "d/4", "5"};
  for (const std::string& f : files) WriteFileBytes(temp / f, f);
  auto root = std::make_shared<const RootFolder>(temp.Path());
  {
    TFileTimeBatch batch(kZone, 2);
    for (size_t i = 0; i < files.size(); ++i) {
      batch.SetTimeWhenDurable(root, files[i], Local(kOld + static_cast<time_t>(i)));
    }
    // Two full batches are on disk with their times; the last file waits.
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(ModifiedTime(temp / files[i]), kOld + time_t(i));
    EXPECT_GT(ModifiedTime(temp / "5"), kOld + 1000);
    // A file whose time was set already keeps it when it is forgotten; a
    // rewrite gives it a fresh time of its own.
    batch.ForgetTime(*root, "d/1");
  }
  for (size_t i = 0; i < files.size(); ++i)
    EXPECT_EQ(ModifiedTime(temp / files[i]), kOld + time_t(i)) << files[i];
}

}  // namespace
}  // namespace zelmora
