// The device's identity towards the game-backend service, standing in for a phone's Android ID:
// an app-specific keyed hash of the machine id together with the app data folder, so that the
// id is stable across runs, differs between the system's users and data folders (each may be
// bound to another account), and never reveals the machine id itself.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kavro {

class DeviceIdentity {
 public:
  /// The id for this machine and data folder: 32 lower-case hexadecimal digits. Reads the
  /// machine id anew on each call (/etc/machine-id, else /var/lib/dbus/machine-id); a machine
  /// without one gets a random id kept in the data folder ("device-id", owner-only).
  static std::string AndroidDeviceId(const std::filesystem::path& dataFolder);
  /// The hash itself, for a given machine id.
  static std::string FromMachineId(std::string_view machineId,
                                   const std::filesystem::path& dataFolder);
  /// Where the machine id is read from; tests point it elsewhere ("" restores the default).
  static void SetMachineIdFiles(std::vector<std::filesystem::path> files);
};

}  // namespace kavro
