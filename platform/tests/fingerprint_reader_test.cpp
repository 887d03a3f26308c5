#include "machine/fingerprint_reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "temp_dir.h"

namespace morvanta {
namespace {

namespace fs = std::filesystem;

void put(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

// udev's record of the block device that holds the folder.
fs::path udevRecordOf(const fs::path& root) {
  struct stat st {};
  EXPECT_EQ(::stat(root.c_str(), &st), 0);
  std::ostringstream name;
  name << 'b' << major(st.st_dev) << ':' << minor(st.st_dev);
  return root / "run/udev/data" / name.str();
}

TEST(HardwareFingerprint, ReadsMachineIdDiskSerialAndThePhysicalInterface) {
  test::TempDir root;
  put(root.path() / "etc/machine-id", "4f1c2d3e4b5a69788796a5b4c3d2e1f0\n");
  put(udevRecordOf(root.path()), "S:disk/by-id/ata-DISK\nE:ID_SERIAL=Samsung_SSD_870_S5Y1NX0R\n"
                                 "E:ID_SERIAL_SHORT=S5Y1NX0R\nE:ID_FS_TYPE=ext4\n");
  put(root.path() / "sys/class/net/lo/address", "00:00:00:00:00:00\n");
  put(root.path() / "sys/class/net/br0/address", "02:42:ac:11:00:01\n");  // no device behind it
  put(root.path() / "sys/class/net/enp3s0/address", "3c:52:82:11:22:33\n");
  fs::create_directories(root.path() / "sys/class/net/enp3s0/device");
  put(root.path() / "sys/class/net/wlp2s0/address", "00:00:00:00:00:00\n");
  fs::create_directories(root.path() / "sys/class/net/wlp2s0/device");

  HardwareFingerprint fingerprint = readHardwareFingerprint(root.path());
  EXPECT_EQ(fingerprint.toJson(), (Json{{"machine_guid", "4f1c2d3e4b5a69788796a5b4c3d2e1f0"},
                                         {"disk_serial", "S5Y1NX0R"},
                                         {"mac", "3c:52:82:11:22:33"}}));

  put(udevRecordOf(root.path()), "E:ID_SERIAL=QEMU_HARDDISK_QM00001\n");
  EXPECT_EQ(readHardwareFingerprint(root.path()).diskSerial, "QEMU_HARDDISK_QM00001");
}

TEST(HardwareFingerprint, LeavesWhatCannotBeReadEmpty) {
  test::TempDir root;
  put(root.path() / "sys/class/net/veth0/address", "9a:1b:2c:3d:4e:5f\n");
  HardwareFingerprint fingerprint = readHardwareFingerprint(root.path());
  EXPECT_EQ(fingerprint.toJson(), (Json{{"machine_guid", ""}, {"disk_serial", ""}, {"mac", ""}}));
}

}  // namespace
}  // namespace morvanta
