#include "hosts/service/service_unit.h"

#include "hosts/service/service_unit_template.h"  // generated
#include "platform/systemd_unit.h"

namespace zelmora {

std::string ServiceUnitText(const std::string& program_path) {
  std::string text = kServiceUnitTemplate;
  const std::string placeholder = "@EXEC_START@";
  text.replace(text.find(placeholder), placeholder.size(), SystemdExecPath(program_path));
  return text;
}

}  // namespace zelmora
