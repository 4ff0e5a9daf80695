#include "core/admin/admin_pages.h"

#include <array>
#include <string>

#include "core/admin/progress_row.h"
#include "core/admin/status_report.h"
#include "core/admin/status_rows.h"
#include "core/admin/template_filler.h"
#include "core/default_module.h"
#include "platform/cp1250.h"
#include "web/http_types.h"
#include "web/metrics_text.h"
#include "web/resources.h"

namespace zelmora {

namespace {

// A page template with the module's values in its placeholders.
void Template(TdmDefaultZelmoraC& module, const TzeHTTPRequest& request, const TzeAdminPage& page,
              TzeHTTPResponse& response) {
  response.SetText(FillTemplate(module, GetResourceText(page.Resource), request),
                   std::string(page.ContentType));
}

// The status page: its template, then the rows of the last run and of the
// run in progress.
void StatusPage(TdmDefaultZelmoraC& module, const TzeHTTPRequest& request, const TzeAdminPage& page,
                TzeHTTPResponse& response) {
  std::string text = FillTemplate(module, GetResourceText(page.Resource), request);
  const std::string rows = RunStatusRows(CollectStatus(module));
  if (!rows.empty()) text = InsertStatusRows(std::move(text), rows);
  // Read once: the run may end while the page is made.
  const std::string progress = module.Progress.Line();
  if (!progress.empty()) text = AddProgressRow(std::move(text), progress);
  response.SetText(std::move(text), std::string(page.ContentType));
}

// A stored file (a style sheet, a picture) as it is embedded.
void Stored(TdmDefaultZelmoraC&, const TzeHTTPRequest&, const TzeAdminPage& page,
            TzeHTTPResponse& response) {
  response.SetStream(GetResourceBytes(page.Resource, TResourceType::RCData),
                     std::string(page.ContentType));
}

void Metrics(TdmDefaultZelmoraC& module, const TzeHTTPRequest&, const TzeAdminPage& page,
             TzeHTTPResponse& response) {
  response.SetText(MetricsPage(CollectStatus(module)), std::string(page.ContentType));
}

void StatusJsonPage(TdmDefaultZelmoraC& module, const TzeHTTPRequest&, const TzeAdminPage& page,
                    TzeHTTPResponse& response) {
  response.SetText(StatusJson(CollectStatus(module)), std::string(page.ContentType));
}

// The first row is the status page, which also answers every name no row has.
constexpr std::array kAdminPages{
    TzeAdminPage{"/", "index", "text/html", StatusPage},
    TzeAdminPage{"/postavke.html", "postavke", "text/html", Template},
    TzeAdminPage{"/eventlog.html", "eventlog", "text/html", Template},
    TzeAdminPage{"/style.css", "style_css", "text/css", Stored},
    TzeAdminPage{"/zelmoraproject.jpg", "zelmoraproject_jpg", "image/jpeg", Stored},
    TzeAdminPage{"/zelmoraproject_footer.jpg", "zelmoraproject_footer_jpg", "image/jpeg", Stored},
    TzeAdminPage{"/metrics", "", kMetricsContentType, Metrics},
    TzeAdminPage{"/status.json", "", "application/json", StatusJsonPage},
};

}  // namespace

const TzeAdminPage& AdminPageFor(std::string_view document) {
  for (const TzeAdminPage& page : kAdminPages) {
    if (SameText(document, page.Document)) return page;
  }
  return kAdminPages.front();
}

}  // namespace zelmora
