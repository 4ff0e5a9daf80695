// The settings action against the values the configuration file keeps: what
// it refuses (a poll interval below a minute, a character the file cannot
// give back), and that every value it takes comes back whole through the
// file, a reload and the settings page.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "core/testing/web_module_fixture.h"
#include "platform/cp1250.h"
#include "platform/cp1250_literal.h"
#include "web/html_escape.h"

namespace zelmora {
namespace {

using testing::MakeRequest;
using SettingsValuesTest = testing::WebModuleTest;

// Every byte but letters and digits as %XX, as a browser sends a form of a
// Windows-1250 page.
std::string FormValue(const std::string& value) {
  std::string encoded;
  for (unsigned char c : value) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      encoded += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      encoded += hex;
    }
  }
  return encoded;
}

TEST_F(SettingsValuesTest, RefusedValuesChangeNothing) {
  struct Case {
    const char* label;
    std::string form;
    std::string message;
  };
  const Case cases[] = {
      {"line break in the server", "server=a%0Ab",
       "Vrijednost 'a\nb' sadrži znak koji nije moguće zapisati u konfiguracijsku datoteku"_cp1250},
      {"byte Windows-1250 leaves unassigned", "server=a%81",
       std::string("Vrijednost 'a\x81' ") +
           "sadrži znak koji nije moguće zapisati u konfiguracijsku datoteku"_cp1250},
      // A browser sends a character the page's code page lacks as a
      // numeric reference.
      {"character outside Windows-1250", "rootpath=" + FormValue(project_ / "x&#26085;"),
       "Vrijednost '" + (project_ / "x&#26085;") +
           "' sadrži znak koji nije moguće zapisati u konfiguracijsku datoteku"_cp1250},
  };
  const std::string saved = testing::ReadFileBytes(folders_.ConfigBesideProgram());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TzeHTTPResponse response =
        Serve(MakeRequest("POST", "/", c.form + "&port=2000&akcija=Postavi"));
    EXPECT_EQ(response.ResponseNo, 200);
    EXPECT_NE(response.ContentText.find("Akcija Postavi <strong>nije</strong>"), std::string::npos);
    EXPECT_NE(response.ContentText.find("Poruka: " + HtmlEscape(c.message)), std::string::npos)
        << response.ContentText;
    EXPECT_EQ(NewestText(), c.message);
    EXPECT_EQ(module_->Settings().Server, "sync.local");
    EXPECT_EQ(module_->Settings().Port, 1974);
    EXPECT_EQ(module_->PollInterval(), 60);
    EXPECT_EQ(module_->Settings().Projects.at(0).Path, project_.Path());
    EXPECT_EQ(testing::ReadFileBytes(folders_.ConfigBesideProgram()), saved);
  }
  // Any integer is an interval, 0 and below too (runs back to back).
  for (int32_t interval : {1, 0, -1}) {
    Serve(MakeRequest("POST", "/", "pollinterval=" + std::to_string(interval) + "&akcija=Postavi"));
    EXPECT_EQ(module_->PollInterval(), interval);
  }
}

// Form -> file -> reload -> page, for every field, with Croatian letters and
// with Windows-1250 letters whose bytes are also UTF-8 ("xÄŤ" is the UTF-8
// of "xč"): such a file is saved as UTF-8 behind a byte order mark.
TEST_F(SettingsValuesTest, EveryValueComesBackThroughTheFileAReloadAndThePage) {
  struct Case {
    const char* label;
    std::string server;
    std::string folder;
    bool saved_as_utf8;
  };
  const Case cases[] = {
      {"Croatian letters", "poslužitelj-čćžšđ.ČĆŽŠĐ"_cp1250, "Čađa Žuč"_cp1250, false},
      {"bytes that are also UTF-8", "xÄŤ"_cp1250, "xÄŤ"_cp1250, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string root = project_.Path() + "/" + c.folder;
    std::filesystem::create_directory(Cp1250ToUtf8(root));
    TzeHTTPResponse response =
        Serve(MakeRequest("POST", "/",
                          "server=" + FormValue(c.server) + "&port=2345&pollinterval=17&rootpath=" +
                              FormValue(root) + "&akcija=Postavi"));
    ASSERT_EQ(response.ResponseNo, 302) << response.ContentText;
    EXPECT_EQ(testing::ReadFileBytes(folders_.ConfigBesideProgram()).starts_with("\xEF\xBB\xBF"),
              c.saved_as_utf8);

    // Something else in memory, then the file again.
    EditSettings(*module_, [&](TzeSettings& s) {
      s.Server = "drugi";
      s.Port = 1000;
      s.PollInterval = 5;
      s.Projects.at(0).Path = "/drugdje";
    });
    module_->ReloadSettings();
    EXPECT_EQ(module_->Settings().Server, c.server);
    EXPECT_EQ(module_->Settings().Port, 2345);
    EXPECT_EQ(module_->PollInterval(), 17);
    EXPECT_EQ(module_->Settings().Projects.at(0).Path, root);
    EXPECT_EQ(module_->Settings().Projects.at(0).Name, "alfa");

    const std::string page = Serve(MakeRequest("GET", "/postavke.html")).ContentText;
    for (const std::string& value : {c.server, std::string("2345"), std::string("17"), root}) {
      EXPECT_NE(page.find("value=\"" + HtmlEscape(value) + "\""), std::string::npos) << value;
    }
  }
}

}  // namespace
}  // namespace zelmora
