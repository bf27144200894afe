#include "common/qt/app_start.h"

#include <gtest/gtest.h>

namespace rp {
namespace {

TEST(ProgramIcon, CarriesEveryDrawnSize) {
  for (const char* name : {"pelorin", "vardix", "ostrum"}) {
    const QList<QSize> sizes = ProgramIcon(name).availableSizes();
    for (int side : {16, 24, 32, 48, 64, 128, 256}) EXPECT_TRUE(sizes.contains(QSize(side, side))) << name << side;
  }
  EXPECT_TRUE(ProgramIcon("no-such-program").availableSizes().isEmpty());
}

}  // namespace
}  // namespace rp
