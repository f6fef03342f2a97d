// A door on a temporary directory for the host-file tests: the real disk
// behind a fault injector, a clock the test sets, and a fatal stop that
// unwinds so the test can read its message and the files it left.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "comm/local_screen.h"
#include "core/door.h"
#include "testing/door_builder.h"
#include "testing/test_platform.h"

namespace pelko {

struct HostFixture : ::testing::Test {
  HostFixture() { door.Build(); }

  /// Runs f; the text after the last "ERROR: " on the local screen when it
  /// ended the door through a fatal stop, "(no stop)" otherwise.
  template <typename F>
  std::string StopOf(F f) {
    try {
      f();
    } catch (const TestExit& e) {
      EXPECT_EQ(e.Code, 0);
      for (int row = kScreenRows; row >= 1; --row) {
        std::string r = LocalRowText(d.Screen, row);
        size_t at = r.find("ERROR: ");
        if (at == std::string::npos) continue;
        r = r.substr(at + 7);
        // A text longer than a row goes on in the row below; the sysop's
        // detail (where and why) starts a row of its own, shown after "\n".
        bool full = r.size() + 7 >= kScreenCols && r.back() != ' ';
        for (int more = row + 1; more <= kScreenRows; ++more) {
          const std::string next = LocalRowText(d.Screen, more);
          if (next.rfind("Program execution aborted", 0) == 0) break;
          if (!full) {
            while (!r.empty() && r.back() == ' ') r.pop_back();
            r += "\n";
          }
          r += next;
          full = next.size() >= kScreenCols && next.back() != ' ';
        }
        while (!r.empty() && r.back() == ' ') r.pop_back();
        return r;
      }
      return "(stopped without a message)";
    }
    return "(no stop)";
  }

  TempDir dir;
  DoorBuilder door;
  FaultyFileSystem& faulty = *door.Files;
  TestClock& clock = door.Clock;
  TestPrinter& printer = door.Printer;
  Door& d = door.D;
};

}  // namespace pelko
