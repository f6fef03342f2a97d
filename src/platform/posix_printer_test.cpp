#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/printer.h"
#include "testing/test_platform.h"

namespace pelko {
namespace {

struct PrinterFixture : ::testing::Test {
  ~PrinterFixture() override {
    unsetenv("PELKO_LPT1");
    unsetenv("PELKO_LPT2");
  }
  std::unique_ptr<Printer> prn = MakePosixPrinter();
  TempDir dir;
};

TEST_F(PrinterFixture, NamedPortCollectsThePrintout) {
  setenv("PELKO_LPT2", dir.At("lpt2.txt").c_str(), 1);
  EXPECT_EQ(prn->Print(2, "one\r\n"), 0);
  EXPECT_EQ(prn->Print(2, "two\r\n"), 0);
  EXPECT_EQ(dir.Get("lpt2.txt"), "one\r\ntwo\r\n");
}

TEST_F(PrinterFixture, FailuresGiveTheStatusBits) {
  setenv("PELKO_LPT1", dir.At("no/such/dir/lpt").c_str(), 1);
  EXPECT_EQ(prn->Print(1, "x"), 0x08);
  setenv("PELKO_LPT1", "/dev/full", 1);
  EXPECT_EQ(prn->Print(1, "x"), 0x20);
}

}  // namespace
}  // namespace pelko
