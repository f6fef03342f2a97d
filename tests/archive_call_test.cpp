// A whole remote call through the File & ARC submenu on a ZIP made by zip:
// select it, list it, read a member, copy two of its three members into the
// temporary ZIP, download that with real rz, and go back to PCBoard: the
// temporary ZIP goes with the call.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/pty_call.h"

using ::testing::HasSubstr;

namespace {

using namespace pty_call;
using pelko::RunShell;

TEST(ArchiveCall, SelectViewReadCopyDownloadAndQuit) {
  if (!HaveLrzsz() || !RunShell("command -v zip >/dev/null && command -v unzip >/dev/null")) {
    GTEST_SKIP() << "lrzsz or zip is not installed";
  }
  RemoteCall call("--remote 19200 --reliable");
  const fs::path made = call.Root / "made";
  fs::create_directories(made / "docs");
  std::ofstream(made / "README.TXT", std::ios::binary) << "Read me first.\r\nThen the rest.\r\n";
  std::ofstream(made / "docs/WHATSNEW.TXT", std::ios::binary) << "Version 2: faster.\r\n";
  std::ofstream(made / "TOOL.EXE", std::ios::binary) << RandomBytes(3000, 7);
  ASSERT_TRUE(RunShell("cd '" + made.string() +
                       "' && zip -q tools.zip README.TXT docs/WHATSNEW.TXT && zip -q -0 tools.zip "
                       "TOOL.EXE"));
  fs::copy_file(made / "tools.zip", call.Board / "dl/gen/TOOLS.ZIP");

  ASSERT_TRUE(call.Start());
  ASSERT_TRUE(call.ToMenu()) << call.Output;
  call.Type("f\r");
  ASSERT_TRUE(call.WaitFor("View: (1 - ")) << call.Output;
  call.Type("s tools.zip\r");
  ASSERT_TRUE(call.ToPrompt("Arc: (1 - ")) << call.Output;
  call.Type("v ns\r");
  ASSERT_TRUE(call.ToPrompt("Arc: (1 - ")) << call.Output;
  call.Type("r readme.txt ns\r");
  ASSERT_TRUE(call.ToPrompt("Arc: (1 - ")) << call.Output;
  call.Type("e readme.txt tool.exe\r");
  ASSERT_TRUE(call.WaitFor("Selected ARC file is (")) << call.Output;
  ASSERT_TRUE(call.ToPrompt("Arc: (1 - ")) << call.Output;
  call.Type("d\r");
  ASSERT_TRUE(call.WaitFor("(Enter = Continue)? ")) << call.Output;
  call.Type("\r");
  ASSERT_TRUE(call.WaitFor("Start your ZModem download procedure now")) << call.Output;
  call.RunUntilDoorSpeaks({"rz", "-b"}, "Checking file transfer results ...");
  ASSERT_TRUE(call.ToPrompt("Arc: (1 - ")) << call.Output;
  // The temporary ZIP lives until the caller leaves the door: Q, back to
  // PCBoard.
  EXPECT_FALSE(FindNoCase(call.Board / "pelko/work", "PELKOTMP.ZIP").empty());
  call.Type("\r");
  ASSERT_TRUE(call.ToMenu()) << call.Output;
  call.Type("q\r");
  EXPECT_EQ(call.WaitDoor(), 0);

  const std::string& out = call.Output;
  EXPECT_THAT(out, HasSubstr("Archive: TOOLS.ZIP")) << out;
  EXPECT_THAT(out, HasSubstr("docs/WHATSNEW.TXT"));
  EXPECT_THAT(out, HasSubstr("Read me first.\r\nThen the rest.\r\n")) << out;
  EXPECT_THAT(out, HasSubstr("Creating PELKOTMP.ZIP...")) << out;
  EXPECT_THAT(out, HasSubstr("Selected ARC file is (\x1b[0;1;37;40mPELKOTMP.ZIP")) << out;

  // What the caller received holds exactly the two members, as zip made them.
  const fs::path got = FindNoCase(call.CallerDir, "PELKOTMP.ZIP");
  ASSERT_FALSE(got.empty()) << out;
  std::string test;
  EXPECT_TRUE(RunShell("unzip -t '" + got.string() + "'", &test)) << test;
  std::string names;
  ASSERT_TRUE(RunShell("unzip -Z1 '" + got.string() + "'", &names));
  EXPECT_EQ(names, "README.TXT\nTOOL.EXE\n");
  for (const char* m : {"README.TXT", "TOOL.EXE"}) {
    std::string a, b;
    ASSERT_TRUE(RunShell("unzip -p '" + got.string() + "' " + m, &a));
    ASSERT_TRUE(RunShell("unzip -p '" + (made / "tools.zip").string() + "' " + m, &b));
    EXPECT_EQ(a, b) << m;
  }
  // The temporary ZIP is gone with the call.
  EXPECT_TRUE(FindNoCase(call.Board / "pelko/work", "PELKOTMP.ZIP").empty());
  const std::string log = ReadFileBytes(call.Board / "pcb/main/CALLER");
  for (const char* line : {"      ARC view executed on file (TOOLS.ZIP).",
                           "      ARC read on file (README.TXT) in (TOOLS.ZIP).",
                           "      PELKOTMP.ZIP created from files in (TOOLS.ZIP)",
                           "      (D) PELKOTMP.ZIP Completed using Z"}) {
    EXPECT_THAT(log, HasSubstr(line)) << line << "\n" << log;
  }
}

}  // namespace
