// InstanceLocator: the process-wide registry of shared controllers, keyed by the static type
// named at the call. Controllers bind themselves when their scene object is created and every
// consumer asks again on every use, so it always reaches the current scene's instance.
#pragma once

#include <string>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>

#include "engine/core/result.h"

namespace kavro {

class InstanceLocator {
 public:
  /// Registers `service` under T. When T is bound already, the old entry is replaced with
  /// `overrideBound`, else the call fails with "An instance of type T is already bound." and the
  /// registry is unchanged.
  template <class T>
  static engine::Result<void> Bind(T* service, bool overrideBound) {
    auto& map = instances();
    auto it = map.find(typeid(T));
    if (it != map.end()) {
      if (!overrideBound)
        return engine::fail("An instance of type " + TypeName(typeid(T)) + " is already bound.");
      map.erase(it);
    }
    map.emplace(typeid(T), static_cast<void*>(service));
    return {};
  }

  /// The object bound under T, or null.
  template <class T>
  static T* Get() {
    auto& map = instances();
    auto it = map.find(typeid(T));
    return it == map.end() ? nullptr : static_cast<T*>(it->second);
  }

  template <class T>
  static bool IsBound() {
    return instances().count(typeid(T)) != 0;
  }

  /// Removes the entry for T, whatever object it holds.
  template <class T>
  static void Unbind(T* /*service*/) {
    instances().erase(typeid(T));
  }

  /// Drops every entry that refers to `service`. A registered object calls this when it is
  /// destroyed, so that nobody reaches a destroyed controller: they get null instead, as for a
  /// controller that was never there.
  static void Forget(const void* service);

  /// The simple name of a type, without its namespaces ("UserManager").
  static std::string TypeName(const std::type_info& type);

 private:
  static std::unordered_map<std::type_index, void*>& instances();
};

}  // namespace kavro
