// InstanceLocator.
#include "app/ui/instance_locator.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace kavro {

// Holds the one map behind the header's templates, created on first use, and drops entries by
// object address instead of by type.
std::unordered_map<std::type_index, void*>& InstanceLocator::instances() {
  static std::unordered_map<std::type_index, void*> map;
  return map;
}

void InstanceLocator::Forget(const void* service) {
  std::erase_if(instances(), [service](const auto& entry) { return entry.second == service; });
}

std::string InstanceLocator::TypeName(const std::type_info& type) {
  int status = 0;
  // The demangler allocates its result with malloc, hence std::free; when it fails, the raw name
  // is used.
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  std::string name = status == 0 && demangled ? demangled.get() : type.name();
  // Template arguments may contain "::" too; only the part before them counts.
  const auto templateStart = name.find('<');
  // Searching back from the '<' turns a::Box<b::C> into Box<b::C>.
  const auto lastScope = name.rfind("::", templateStart);
  if (lastScope != std::string::npos) name.erase(0, lastScope + 2);
  return name;
}

}  // namespace kavro
