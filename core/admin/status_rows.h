// The status page's rows of the runs that have ended, shown only where the
// page alone would hide something: when the newest run failed, a row
// "Zadnja greška" with its error in a red cell (on one line, with where it
// happened, as the system log has it); when more than one project is
// configured, a row per project with its last success and the outcome of its
// last attempt (red when that failed), its length, files and bytes; and in
// either case a row with the newest run's length, files and bytes. With one
// project and a good (or no) last run the page is left exactly as it is.
#pragma once

#include <string>

namespace zelmora {

struct TzeStatusValues;

inline constexpr char kValueCellColour[] = "#FD5200";
inline constexpr char kFailedCellColour[] = "#CC0000";

// One row as the template writes its own: the label, then the value in a
// cell of that colour; both texts escaped.
std::string StatusRow(const std::string& label, const std::string& value, const char* colour);

// Inserts `rows` (whole "<tr>...</tr>" rows, each followed by the page's
// line break and indent) before the row of the "Sve poruke" link.
std::string InsertStatusRows(std::string page, const std::string& rows);

// The rows for the state in `values` (texts escaped); empty in the plain state.
std::string RunStatusRows(const TzeStatusValues& values);

}  // namespace zelmora
