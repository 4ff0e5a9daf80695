// The fixed offset of a run against the zone's own rules.
#include "platform/file_time_zone.h"

#include <gtest/gtest.h>

#include "testsupport/time_zone.h"

namespace zelmora {
namespace {

using testing::InTimeZone;

TEST(FileTimeZone, OneOffsetBothWaysWhateverTheDate) {
  InTimeZone zagreb("Europe/Zagreb");
  const TFileTimeZone winter = TFileTimeZone::At(testing::kWinterNoon);
  const TFileTimeZone summer = TFileTimeZone::At(testing::kSummerNoon);
  EXPECT_EQ(winter.UtcOffset(), 3600);
  EXPECT_EQ(summer.UtcOffset(), 7200);
  // Instants from both seasons, the skipped spring hour and the repeated
  // autumn hour, with odd seconds: read and written back to the second.
  for (time_t t : {time_t{1721044801}, time_t{1705320000}, time_t{1711848600}, time_t{1729989000},
                   time_t{1729992601}, time_t{315532800}}) {
    for (const TFileTimeZone& zone : {winter, summer}) {
      DateTimeParts parts;
      ASSERT_TRUE(zone.LocalParts(t, parts));
      TDateTime local = EncodeDateTime(parts);
      EXPECT_EQ(zone.ToUtc(local), t) << t << " " << zone.UtcOffset();
    }
  }
  // A July instant reads an hour earlier by the winter offset.
  DateTimeParts july;
  ASSERT_TRUE(winter.LocalParts(1721044800, july));
  EXPECT_EQ(july.Hour, 13);
  ASSERT_TRUE(summer.LocalParts(1721044800, july));
  EXPECT_EQ(july.Hour, 14);
  // The fraction of a second is dropped when written back.
  EXPECT_EQ(TFileTimeZone(0).ToUtc(EncodeDateTime({1970, 1, 1, 0, 0, 10, 900})), 10);
}

}  // namespace
}  // namespace zelmora
