/*
 * Checks the two parts of drop-file setup that need no drop file on disk: numbering names by node,
 * and taking the door's options out of its arguments. Both work on plain values, so a bare Door is
 * enough and no harness is built.
 */
#include "call/drop_call.h"

#include <gtest/gtest.h>

#include "core/door.h"

namespace pelko {
namespace {

// The search for a dot starts after the last separator. In /var/bbs.d/dszlog the directory's dot
// is passed over and the number goes at the end, while dsz.log.txt takes it before the first of
// its two dots.
TEST(NodeFileName, MarksOrNumbers) {
  struct Case {
    const char* Name;
    int Node;
    const char* Want;
  } cases[] = {
      {"/bbs/node%N/DOOR.SYS", 3, "/bbs/node3/DOOR.SYS"},
      {"C:\\TMP\\P%n.ARC", 12, "C:\\TMP\\P12.ARC"},
      {"C:\\TMP\\PELKOTMP.ARC", 3, "C:\\TMP\\PELKOTMP-3.ARC"},
      {"/var/bbs.d/dszlog", 2, "/var/bbs.d/dszlog-2"},
      {"/var/bbs/dsz.log.txt", 2, "/var/bbs/dsz-2.log.txt"},
      {"PELKO.ARC", 0, "PELKO.ARC"},  // no node known: as configured
      {"", 4, ""},
  };
  for (const Case& k : cases) EXPECT_EQ(NodeFileName(k.Name, k.Node), k.Want) << k.Name;
}

TEST(DoorOptions, TakenOutOfTheArguments) {
  Door d;
  d.Args = {"PELKO.CFG", "--doorsys", "/bbs/DOOR.SYS",   "--node",        "7",
            "--find-by", "alias",     "--logoff-status", "--temp",        "/tmp/P.ARC",
            "--dszlog",  "/tmp/log",  "--callers",       "/bbs/USERS.PLK"};
  TakeDoorOptions(d);
  EXPECT_EQ(d.Args, std::vector<std::string>{"PELKO.CFG"});
  EXPECT_EQ(d.Drop.Kind, DropKind::kDoorSys);
  EXPECT_EQ(d.Drop.Path, "/bbs/DOOR.SYS");
  EXPECT_EQ(d.Drop.Node, 7);
  EXPECT_TRUE(d.Drop.ByAlias);
  EXPECT_TRUE(d.Drop.LogoffStatus);
  EXPECT_EQ(d.Drop.TempName, "/tmp/P.ARC");
  EXPECT_EQ(d.Drop.DszLog, "/tmp/log");
  EXPECT_EQ(d.Drop.CallerFile, "/bbs/USERS.PLK");

  // A malformed option leaves the arguments as given: the usage shows.
  for (const std::vector<std::string>& bad :
       std::vector<std::vector<std::string>>{{"PELKO.CFG", "--door32"},
                                             {"PELKO.CFG", "--node", "0"},
                                             {"PELKO.CFG", "--node", "12x"},
                                             {"PELKO.CFG", "--find-by", "handle"},
                                             {"PELKO.CFG", "--door32", "a", "--doorsys", "b"}}) {
    // A new Door per case, because options read before the bad one stay in Drop: in the last case
    // --door32 has already set Kind when --doorsys is refused.
    Door e;
    e.Args = bad;
    TakeDoorOptions(e);
    EXPECT_EQ(e.Args, bad);
  }
}

}  // namespace
}  // namespace pelko
