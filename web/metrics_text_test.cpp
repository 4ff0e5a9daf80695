/*
 * Compares one whole page with its expected text, so order, spacing and the final line feed are
 * checked along with the escaping.
 */
#include "web/metrics_text.h"

#include <gtest/gtest.h>

namespace zelmora {
namespace {

TEST(MetricsTextTest, FamiliesAndSamplesWithEscapedLabels) {
  TzeMetricsText text;
  text.Family("zelmora_x_total", "counter", "Help with \\ and\nbreak.");
  // The second label is a two-byte UTF-8 letter that must pass unchanged.
  text.Sample("zelmora_x_total", {{"project", "a\"b\\c\nd"}, {"o", "\xc5\xa1"}}, "3");
  text.Sample("zelmora_x_total", "4");
  EXPECT_EQ(text.Text(),
            "# HELP zelmora_x_total Help with \\\\ and\\nbreak.\n"
            "# TYPE zelmora_x_total counter\n"
            "zelmora_x_total{project=\"a\\\"b\\\\c\\nd\",o=\"\xc5\xa1\"} 3\n"
            "zelmora_x_total 4\n");
}

}  // namespace
}  // namespace zelmora
