// Fuzz target: the XML parser. Any text is parsed or refused with Exception;
// the tree built (also after a refusal) can be written; and a tree whose
// names the writer can express (not empty, no '/' at either end) reads back
// from its text as the same tree.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/exception.h"
#include "xml/xml_node.h"

namespace {

bool NamesAreWritable(const zelmora::TzeXMLNode& root) {
  std::vector<const zelmora::TzeXMLNode*> pending{&root};
  while (!pending.empty()) {
    const zelmora::TzeXMLNode* node = pending.back();
    pending.pop_back();
    const std::string& name = node->Name();
    if (name.empty() || name.front() == '/' || name.back() == '/') return false;
    for (int i = 0; i < node->ChildCount(); ++i) pending.push_back(node->Child(i));
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zelmora;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  TzeXMLNode root;
  bool parsed = true;
  try {
    root.ParseXML(text);
  } catch (const Exception&) {
    parsed = false;
  }
  std::string written = root.ToXML();
  if (!parsed || root.Name().empty() || !NamesAreWritable(root)) return 0;

  TzeXMLNode again;
  try {
    again.ParseXML(written);
  } catch (const Exception&) {
    std::abort();  // the writer's own text must read
  }
  if (again.ToXML() != written) std::abort();
  return 0;
}
