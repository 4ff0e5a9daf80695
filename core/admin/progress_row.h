// The status page while a synchronisation is in progress: one more row in
// its Status table ("U tijeku" and the run's progress line) and a refresh
// every few seconds. Without a run the page is left exactly as it is.
#pragma once

#include <string>

namespace zelmora {

inline constexpr int kProgressRefreshSeconds = 3;

// Adds the row (its value escaped) before the row of the "Sve poruke" link
// and the refresh to the head of a filled status page.
std::string AddProgressRow(std::string page, const std::string& progress_line);

}  // namespace zelmora
