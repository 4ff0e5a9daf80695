/*
 * Fills the program path into the unit template wherever the placeholder stands.
 */
#include "hosts/service/service_unit.h"

#include "hosts/service/service_unit_template.h"  // generated
#include "platform/systemd_unit.h"

namespace zelmora {

std::string ServiceUnitText(const std::string& program_path) {
  std::string text = kServiceUnitTemplate;
  const std::string placeholder = "@EXEC_START@";
  const std::string exec = SystemdExecPath(program_path);
  // The search resumes behind the inserted text, so a path containing the placeholder cannot be
  // expanded endlessly.
  for (size_t at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + exec.size())) {
    text.replace(at, placeholder.size(), exec);
  }
  return text;
}

}  // namespace zelmora
