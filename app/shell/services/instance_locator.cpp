// InstanceLocator.
#include "app/shell/services/instance_locator.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace kavro {

// Holds one process-wide table of entries keyed by type, created on first use, and offers removal
// by identity and readable type names.
std::unordered_map<std::type_index, InstanceLocator::Entry>& InstanceLocator::instances() {
  static std::unordered_map<std::type_index, Entry> map;
  return map;
}

void InstanceLocator::ForgetIdentity(const void* identity) {
  // Goes through the whole table, because one identity may be entered under several types.
  std::erase_if(instances(),
                [identity](const auto& entry) { return entry.second.identity == identity; });
}

std::string InstanceLocator::TypeName(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  std::string name = status == 0 && demangled ? demangled.get() : type.name();
  // Template arguments may contain "::" too; only the part before them counts.
  const auto templateStart = name.find('<');
  // For "kavro::Box<engine::Task>" the search starts at the '<' and goes backwards, leaving
  // "Box<engine::Task>". Without a '<' it covers the whole name.
  const auto lastScope = name.rfind("::", templateStart);
  if (lastScope != std::string::npos) name.erase(0, lastScope + 2);
  return name;
}

}  // namespace kavro
