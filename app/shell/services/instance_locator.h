// InstanceLocator: the process-wide registry of shared controllers, keyed by the static type
// named at the call. Controllers bind themselves when their scene object is created and every
// consumer asks again on every use, so it always reaches the current scene's instance.
#pragma once

#include <string>
#include <type_traits>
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
    map.emplace(typeid(T), Entry{static_cast<void*>(service), Identity(service)});
    return {};
  }

  /// The object bound under T, or null.
  template <class T>
  static T* Get() {
    auto& map = instances();
    auto it = map.find(typeid(T));
    return it == map.end() ? nullptr : static_cast<T*>(it->second.service);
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

  /// Drops every entry that refers to `service`, whichever of its types it was bound under. A
  /// registered object calls this (with `this`) when it is destroyed, so that nobody reaches a
  /// destroyed controller: they get null instead, as for a controller that was never there.
  template <class T>
  static void Forget(const T* service) {
    ForgetIdentity(Identity(service));
  }

  /// The simple name of a type, without its namespaces ("UserManager").
  static std::string TypeName(const std::type_info& type);

 private:
  struct Entry {
    void* service;
    const void* identity;  ///< the whole object, whatever base it was bound as
  };
  // An object bound under one of several base classes sits at another address than the object
  // itself; entries remember the whole object so that Forget(this) finds them all.
  template <class T>
  static const void* Identity(const T* service) {
    if constexpr (std::is_polymorphic_v<T>)
      return service ? dynamic_cast<const void*>(service) : nullptr;
    else
      return service;
  }
  static void ForgetIdentity(const void* identity);
  static std::unordered_map<std::type_index, Entry>& instances();
};

}  // namespace kavro
