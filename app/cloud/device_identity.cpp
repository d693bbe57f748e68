// The device id from the machine id, hashed with a key of this app.
#include "app/cloud/device_identity.h"

#include <sodium.h>

#include <array>
#include <vector>

#include "engine/core/files.h"
#include "engine/core/log.h"

namespace kavro {

namespace {

// Keys the hash to this app, so the value means nothing to anyone else who hashes the machine id.
constexpr std::string_view kAppKey = "kavro.device-identity.v1:7c1f0e5b";

std::vector<std::filesystem::path>& MachineIdFiles() {
  static std::vector<std::filesystem::path> files = {"/etc/machine-id", "/var/lib/dbus/machine-id"};
  return files;
}

std::string Trim(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  return text;
}

std::string Hex(const unsigned char* bytes, std::size_t n) {
  std::string out(n * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), bytes, n);
  out.pop_back();
  return out;
}

}  // namespace

void DeviceIdentity::SetMachineIdFiles(std::vector<std::filesystem::path> files) {
  if (files.empty()) files = {"/etc/machine-id", "/var/lib/dbus/machine-id"};
  MachineIdFiles() = std::move(files);
}

std::string DeviceIdentity::FromMachineId(std::string_view machineId,
                                          const std::filesystem::path& dataFolder) {
  std::error_code ec;
  auto folder = std::filesystem::weakly_canonical(dataFolder, ec);
  if (ec) folder = dataFolder;
  const std::string message = std::string(machineId) + '\n' + folder.string();
  std::array<unsigned char, 16> hash{};
  crypto_generichash(hash.data(), hash.size(),
                     reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                     reinterpret_cast<const unsigned char*>(kAppKey.data()), kAppKey.size());
  return Hex(hash.data(), hash.size());
}

std::string DeviceIdentity::AndroidDeviceId(const std::filesystem::path& dataFolder) {
  for (const auto& file : MachineIdFiles()) {
    auto text = engine::files::read(file);
    if (!text) continue;
    std::string id = Trim(*text);
    // A machine id is 32 hexadecimal digits; anything much shorter identifies nothing.
    if (id.size() >= 16 && id.size() <= 256) return FromMachineId(id, dataFolder);
  }
  // No machine id: a random one of this installation, made once.
  const auto kept = dataFolder / "device-id";
  if (auto text = engine::files::read(kept); text && Trim(*text).size() == 32)
    return FromMachineId(Trim(*text), dataFolder);
  if (sodium_init() < 0) engine::log::error("DeviceIdentity: libsodium did not start");
  std::array<unsigned char, 16> random{};
  randombytes_buf(random.data(), random.size());
  const std::string made = Hex(random.data(), random.size());
  if (auto r = engine::files::writeAtomic(
          kept, made + "\n",
          std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
      !r)
    engine::log::error("DeviceIdentity: the device id could not be kept: {}", r.message());
  return FromMachineId(made, dataFolder);
}

}  // namespace kavro
