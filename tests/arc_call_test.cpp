// A whole call through the File & ARC submenu on the sample board: a
// directory without pauses, the directory list, choosing an archive, its
// listing, reading a member, copying members into the temporary ARC and
// downloading it, then back to the main menu.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "services/caller_log.h"
#include "testing/door_harness.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace pelko {
namespace {

namespace fs = std::filesystem;

bool OnPath(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Standard output of a command of the test's own making; false when it failed.
bool Output(const std::string& cmd, std::string* out) {
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return false;
  char buf[4096];
  size_t n;
  out->clear();
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out->append(buf, n);
  return pclose(p) == 0;
}

int Count(const std::string& s, const std::string& what) {
  int n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

class ArcCall : public ::testing::Test {
 protected:
  void SetUp() override {
    // The temporary ARC is erased when the call ends; keep what DSZ was
    // given to send.
    h.Progs.OnRun = [this](const ProgramCall& call) {
      for (const std::string& a : call.Args) {
        if (a.find("PELKOTMP.ARC") == std::string::npos) continue;
        sent_arc = fs::path(h.Root) / "sent.arc";
        fs::copy_file(h.Files->Resolve(a), sent_arc, fs::copy_options::overwrite_existing);
      }
    };
    h.CallerTypes({"\r", "f 3 ns\r", "x l\r", "s texts\r", "v\r", "r readme.txt\r", "\r",
                   "e readme.txt banner.txt\r", "d\r", "\r", "\r", "q\r"});
    ASSERT_EQ(h.Run(), 0);
    sent = h.Caller->Sent;
  }

  DoorHarness h{"--remote 2400 --graphics off"};
  std::string sent;
  fs::path sent_arc;
};

TEST_F(ArcCall, SubmenuFromDirectoryToDownload) {
  // F 3 NS: the games directory without a More prompt, then the box.
  const size_t games = sent.find("CHESS.ARC        1739  04-01-89  Chess program, ARC archive");
  ASSERT_NE(games, std::string::npos) << sent;
  const size_t box = sent.find("\xDA" + std::string(30, '\xC4') + "\xC2", games);
  ASSERT_NE(box, std::string::npos);
  EXPECT_THAT(sent.substr(games, box - games), Not(HasSubstr("More:")));
  EXPECT_NE(sent.find("View: (1 - 4), (S), (V), (R), (E), (D), (L)? ", box), std::string::npos);
  // Expert mode from then on: the box is drawn once.
  EXPECT_EQ(Count(sent, " Pelko File Dir & Arc Submenu "), 1);
  EXPECT_THAT(sent, HasSubstr("Pelko Demo Board - file directories"));

  // S lists the archive at once; V lists it again.
  EXPECT_EQ(Count(sent, "Archive: TEXTS.ARC\r\n"), 2);
  EXPECT_THAT(sent, HasSubstr("Selected ARC file is (TEXTS.ARC)\r\nArc: (1 - 4), "));

  // R: the read-me, paged once.
  const size_t read = sent.find("Extracting file README.TXT\r\n");
  ASSERT_NE(read, std::string::npos);
  const size_t more = sent.find("More: (Y), (N), (NS)? ", read);
  ASSERT_NE(more, std::string::npos);
  EXPECT_NE(sent.find("End of the read-me.\r\n", more), std::string::npos);
  EXPECT_THAT(sent, Not(HasSubstr("Extracting file MODEMS.TXT")));

  // E: two members copied; then the temporary ARC is the chosen one, and D
  // sends it.
  EXPECT_THAT(
      sent,
      HasSubstr("Creating PELKOTMP.ARC...\r\n\r\nCopying README.TXT\r\nCopying BANNER.TXT\r\n"))
      << sent;
  EXPECT_THAT(sent, HasSubstr("Selected ARC file is (PELKOTMP.ARC)"));
  EXPECT_THAT(sent, HasSubstr("Download Successful!")) << sent;
  ASSERT_FALSE(sent_arc.empty());
  // Back at the main menu, and the temporary ARC is gone with the call.
  EXPECT_FALSE(fs::exists(h.Files->Resolve(h.D.Config.TempArcName)));

  const std::string log = ReadFileBytes(h.Files->Resolve(CallerLogPath(h.D)));
  for (const char* line : {"      ARC view executed on file (TEXTS.ARC).",
                           "      ARC read on file (README.TXT) in (TEXTS.ARC).",
                           "      PELKOTMP.ARC created from files in (TEXTS.ARC)",
                           "      (D) PELKOTMP.ARC Completed using Z"}) {
    EXPECT_THAT(log, HasSubstr(line)) << line << "\n" << log;
  }
  EXPECT_EQ(Count(log, "      ARC view executed on file (TEXTS.ARC)."), 2);
}

TEST_F(ArcCall, ListingAgreesWithArc) {
  if (!OnPath("arc")) GTEST_SKIP() << "arc is not installed";
  std::string listing;
  ASSERT_TRUE(Output("arc v '" + h.BoardFile("dl/gen/Texts.arc").string() + "'", &listing));
  std::istringstream lines(listing);
  std::string line;
  int members = 0;
  while (std::getline(lines, line)) {
    std::istringstream f(line);
    std::string name, length, stowage;
    f >> name >> length;
    if (name.find(".TXT") == std::string::npos) continue;
    std::string crc = line.substr(line.size() - 4);
    for (char& c : crc) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string pad = name + std::string(12 - name.size(), ' ') + "  " +
                      std::string(8 - length.size(), ' ') + length;
    const size_t row = sent.find(pad);
    ASSERT_NE(row, std::string::npos) << pad;
    EXPECT_EQ(sent.substr(row + 69, 4), crc) << line;
    ++members;
  }
  EXPECT_EQ(members, 3);
}

TEST_F(ArcCall, TemporaryArcPassesTheArchivers) {
  ASSERT_FALSE(sent_arc.empty());
  const std::string source = h.BoardFile("dl/gen/Texts.arc").string();
  bool any = false;
  std::string out, want;
  if (OnPath("arc")) {
    any = true;
    EXPECT_TRUE(Output("arc t '" + sent_arc.string() + "'", &out)) << out;
    EXPECT_THAT(out, HasSubstr("No errors detected")) << out;
    for (const char* m : {"README.TXT", "BANNER.TXT"}) {
      ASSERT_TRUE(Output("arc p '" + sent_arc.string() + "' " + m, &out));
      ASSERT_TRUE(Output("arc p '" + source + "' " + m, &want));
      EXPECT_EQ(out, want) << m;
    }
    ASSERT_TRUE(Output("arc l '" + sent_arc.string() + "'", &out));
    EXPECT_THAT(out, Not(HasSubstr("MODEMS.TXT")));
  }
  if (OnPath("nomarch")) {
    any = true;
    EXPECT_TRUE(Output("nomarch -t '" + sent_arc.string() + "'", &out)) << out;
    EXPECT_EQ(Count(out, "\tok"), 2) << out;
  }
  if (!any) GTEST_SKIP() << "neither arc nor nomarch is installed";
}

}  // namespace
}  // namespace pelko
