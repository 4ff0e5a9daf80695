/*
 * Builds table rows about ended runs and puts them into the status page's HTML. RunStatusRows
 * picks the rows from the collected values, ProjectText words one project's state, and StatusRow
 * escapes and wraps each text. InsertStatusRows places the finished string by searching the page
 * text, not by parsing it.
 */
#include "core/admin/status_rows.h"

#include "core/admin/status_report.h"
#include "core/admin/template_filler.h"
#include "platform/cp1250_literal.h"
#include "platform/locale_formats.h"
#include "web/html_escape.h"

namespace zelmora {

namespace {

std::string ProjectText(const TzeProjectRunRecord& project) {
  std::string text = "Zadnja sinhronizacija: " + (project.LastSuccess == 0.0
                                                      ? std::string(kNotDefined)
                                                      : DateTimeToDisplay(project.LastSuccess));
  // Exactly 0.0 stands for no attempt, and then there is no outcome or measure to add.
  if (project.LastAttempt == 0.0) return text + "; još nije pokušana"_cp1250;
  text += project.Failed ? "; zadnji pokušaj nije uspio: "_cp1250 + project.Message
                         : std::string("; zadnji pokušaj uspio"_cp1250);
  return text + " (" + MeasureText(project.Last) + ")";
}

}  // namespace

std::string StatusRow(const std::string& label, const std::string& value, const char* colour) {
  // The colour goes in unescaped, unlike both texts, so it must be a plain colour value.
  return "<tr>\r\n    <td><p>" + HtmlEscape(label) + "</p></td>\r\n    <td bgcolor=\"" + colour +
         "\"><p class=\"white\">" + HtmlEscape(value) + "</p></td>\r\n  </tr>\r\n  ";
}

std::string InsertStatusRows(std::string page, const std::string& rows) {
  const size_t link = page.find("<a href=\"eventlog.html\">");
  // Searches backwards from the link for the start of the row holding it; if either is not found,
  // the page comes back unchanged.
  const size_t row = link == std::string::npos ? link : page.rfind("<tr>", link);
  if (row != std::string::npos) page.insert(row, rows);
  return page;
}

std::string RunStatusRows(const TzeStatusValues& values) {
  const TzeRunRecord& run = values.NewestRun;
  const bool run_failed = run.Done && run.Failed;
  const bool several = values.Projects.size() > 1;
  if (!run_failed && !several) return {};
  std::string rows;
  if (run_failed) rows += StatusRow("Zadnja greška"_cp1250, run.Message, kFailedCellColour);
  if (several) {
    for (const TzeProjectRunRecord& project : values.Projects) {
      rows += StatusRow(
          "Projekt " + project.Project, ProjectText(project),
          project.LastAttempt != 0.0 && project.Failed ? kFailedCellColour : kValueCellColour);
    }
  }
  // With several projects this point is also reached before a run has ended, when there is nothing
  // to measure.
  if (run.Done) rows += StatusRow("Zadnji prolaz", MeasureText(run.Measure), kValueCellColour);
  return rows;
}

}  // namespace zelmora
