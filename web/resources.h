// The resources compiled into both programs: the four page templates (TEXT)
// and the style sheet and two pictures (RCDATA), embedded at build time from
// web/resources/ byte for byte. Read-only data; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zelmora {

enum class TResourceType { Text, RCData };

struct TzeEmbeddedResource {
  const char* Name;
  TResourceType Type;
  const unsigned char* Data;
  size_t Size;
};

// The table generated from web/resources/ (web/build.cmake).
extern const TzeEmbeddedResource kEmbeddedResources[];
extern const size_t kEmbeddedResourceCount;

// The whole content of the named resource of that type, the name compared
// ignoring letter case. Raises Exception "Resource %s not found".
std::string GetResourceText(std::string_view name, TResourceType type = TResourceType::Text);
// The same bytes without a copy (they live as long as the program).
std::string_view GetResourceBytes(std::string_view name, TResourceType type);

}  // namespace zelmora
