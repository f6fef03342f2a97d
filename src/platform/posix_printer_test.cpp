/*
 * Prints to ports that PELKO_LPT variables point at files or devices, and checks the returned
 * status.
 */
#include <gtest/gtest.h>

#include "platform/printer.h"
#include "testing/test_platform.h"

namespace pelko {
namespace {

struct PrinterFixture : ::testing::Test {
  TestPrograms env;
  std::unique_ptr<Printer> prn = MakePosixPrinter(env);
  TempDir dir;
};

TEST_F(PrinterFixture, NamedPortCollectsThePrintout) {
  env.Env["PELKO_LPT2"] = dir.At("lpt2.txt");
  EXPECT_EQ(prn->Print(2, "one\r\n"), 0);
  // Each print opens the file anew for appending, so the first text survives.
  EXPECT_EQ(prn->Print(2, "two\r\n"), 0);
  EXPECT_EQ(dir.Get("lpt2.txt"), "one\r\ntwo\r\n");
}

TEST_F(PrinterFixture, FailuresGiveTheStatusBits) {
  env.Env["PELKO_LPT1"] = dir.At("no/such/dir/lpt");
  EXPECT_EQ(prn->Print(1, "x"), 0x08);
  // Linux fails writes to /dev/full with ENOSPC.
  env.Env["PELKO_LPT1"] = "/dev/full";
  EXPECT_EQ(prn->Print(1, "x"), 0x20);
}

}  // namespace
}  // namespace pelko
