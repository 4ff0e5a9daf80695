/*
 * Finds embedded resources by walking the generated table from its start; type and name must both
 * match. GetResourceText copies what GetResourceBytes finds, so a missing resource raises the same
 * Exception from either.
 */
#include "web/resources.h"

#include "platform/cp1250.h"
#include "platform/exception.h"

namespace zelmora {

std::string_view GetResourceBytes(std::string_view name, TResourceType type) {
  for (size_t i = 0; i < kEmbeddedResourceCount; ++i) {
    const TzeEmbeddedResource& resource = kEmbeddedResources[i];
    if (resource.Type == type && SameText(resource.Name, name)) {
      // The length comes from the table, so zero bytes inside a picture do not cut it short.
      return std::string_view(reinterpret_cast<const char*>(resource.Data), resource.Size);
    }
  }
  throw Exception(Format("Resource %s not found", {name}));
}

std::string GetResourceText(std::string_view name, TResourceType type) {
  return std::string(GetResourceBytes(name, type));
}

}  // namespace zelmora
