// The device id: stable, specific to the data folder, never the machine id itself, and made up
// once when the machine has none.
#include "app/cloud/device_identity.h"

#include <gtest/gtest.h>

#include "engine/core/files.h"
#include "tests/support/test_runtime.h"

namespace kavro {
namespace {

using engine::testing::TempDir;

class DeviceIdentityTest : public ::testing::Test {
 protected:
  // Empties the static list of machine id files, which would otherwise outlast the test and still
  // name a path inside `dir`.
  ~DeviceIdentityTest() override { DeviceIdentity::SetMachineIdFiles({}); }
  TempDir dir;
};

TEST_F(DeviceIdentityTest, StablePerFolderAndHidesTheMachineId) {
  const std::string machine = "4f1c2b3a9d8e7f6a5b4c3d2e1f0a9b8c";
  ASSERT_TRUE(engine::files::writeAtomic(dir.path() / "machine-id", machine + "\n").ok());
  DeviceIdentity::SetMachineIdFiles({dir.path() / "machine-id"});
  TempDir data1, data2;
  const std::string id = DeviceIdentity::AndroidDeviceId(data1.path());
  // The id is exactly 32 lowercase hex digits, whatever text the machine id holds.
  EXPECT_EQ(id.size(), 32u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(DeviceIdentity::AndroidDeviceId(data1.path()), id);
  EXPECT_NE(DeviceIdentity::AndroidDeviceId(data2.path()), id);
  // Looking for the first eight characters, "4f1c2b3a", also catches an id that carries just a
  // piece of the machine id.
  EXPECT_EQ(id.find(machine.substr(0, 8)), std::string::npos);
  // Same folder, other machine id: with the `data2` check above, this shows that both inputs shape
  // the result.
  EXPECT_NE(DeviceIdentity::FromMachineId("another machine id", data1.path()), id);
}

TEST_F(DeviceIdentityTest, WithoutMachineIdARandomOneIsKept) {
  DeviceIdentity::SetMachineIdFiles({dir.path() / "missing"});
  TempDir data;
  const std::string id = DeviceIdentity::AndroidDeviceId(data.path());
  // With no machine id to derive from, the second call can only match by reading back what the
  // first one stored.
  EXPECT_EQ(DeviceIdentity::AndroidDeviceId(data.path()), id);
  const auto kept = data.path() / "device-id";
  ASSERT_TRUE(std::filesystem::exists(kept));
  // Masking with `all` leaves the nine rwx bits, which must equal owner read and write exactly,
  // 0600.
  EXPECT_EQ(std::filesystem::status(kept).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace
}  // namespace kavro
