/*
 * Checks what happens when Check5 changes, from the probe of the readers through the message to
 * the value stored in the ini file. Only the first test asks the real libarchive; the others hand
 * in the readers as plain flags, so a missing one needs no special build. Each test or case that
 * stores something has its own temporary tree, so no state carries over.
 */
#include "pelmak/engine/archive_availability.h"

#include <gtest/gtest.h>

#include "common/ini_file.h"
#include "common/testing/temp_tree.h"

namespace pelmak {
namespace {

constexpr const char* kFixed = "がインストールされてない為、チェックを有効にできません。";

// Depends on the machine: it fails where libarchive lacks LHA, either ZIP reader, or either RAR
// reader.
TEST(ArchiveAvailability, ThisLibarchiveOffersAllThreeReaders) {
  ArchiveReaders readers = ProbeArchiveReaders();
  EXPECT_TRUE(readers.lzh);
  EXPECT_TRUE(readers.zip);
  EXPECT_TRUE(readers.rar);
}

TEST(ArchiveAvailability, CheckingWithReadersMissingUnchecksAndNamesThem) {
  const struct {
    ArchiveReaders readers;
    std::string message;
  } cases[] = {
      {{true, false, true}, std::string("libarchive(ZIP)") + kFixed},
      {{false, true, true}, std::string("libarchive(LZH)") + kFixed},
      {{true, false, false}, std::string("libarchive(ZIP),libarchive(RAR)") + kFixed},
      {{false, true, false}, std::string("libarchive(LZH),libarchive(RAR)") + kFixed},
      {{false, false, false}, std::string("libarchive(LZH),libarchive(ZIP),libarchive(RAR)") + kFixed},
  };
  for (const auto& c : cases) {
    rp::testing::TempTree program;
    const std::string ini = program.Path("MyData.ini");
    // Starting from "1" means the "0" read back below can only come from the write in
    // ChangeCheck5.
    ASSERT_EQ(rp::WriteIniString("TestSection", "UnCheck", "1", ini), "1");
    EXPECT_EQ(ArchiveAvailabilityMessage(c.readers), c.message);
    Check5Outcome outcome = ChangeCheck5(true, ini, c.readers);
    EXPECT_FALSE(outcome.checked) << c.message;
    EXPECT_EQ(outcome.message, c.message);
    EXPECT_TRUE(outcome.saved);
    EXPECT_EQ(rp::ReadIniString("TestSection", "UnCheck", ini), "0") << c.message;
  }
}

TEST(ArchiveAvailability, CheckingWithAllReadersStoresOneUncheckingStoresZero) {
  rp::testing::TempTree program;
  const std::string ini = program.Path("MyData.ini");
  const ArchiveReaders all{true, true, true};
  EXPECT_EQ(ArchiveAvailabilityMessage(all), "");
  Check5Outcome on = ChangeCheck5(true, ini, all);
  EXPECT_TRUE(on.checked);
  EXPECT_EQ(on.message, "");
  EXPECT_EQ(rp::ReadIniString("TestSection", "UnCheck", ini), "1");
  // Unchecking asks for no reader at all.
  Check5Outcome off = ChangeCheck5(false, ini, ArchiveReaders{});
  EXPECT_FALSE(off.checked);
  EXPECT_EQ(off.message, "");
  // The same file held "1" a moment ago, so this also shows the old value is replaced.
  EXPECT_EQ(rp::ReadIniString("TestSection", "UnCheck", ini), "0");
}

TEST(ArchiveAvailability, AFailedSettingsWriteIsReported) {
  rp::testing::TempTree program;
  Check5Outcome outcome = ChangeCheck5(true, program.Path("missing/MyData.ini"), ArchiveReaders{true, true, true});
  // The readers alone decide the state, so a failed write leaves the box checked.
  EXPECT_TRUE(outcome.checked);
  EXPECT_FALSE(outcome.saved);
}

}  // namespace
}  // namespace pelmak
