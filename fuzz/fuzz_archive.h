// The archive a fuzz target works on: the input bytes as a file in memory,
// read through the door's block reader, with every message dropped and
// every fatal stop unwinding to the target as FuzzFatalStop.
#pragma once

#include <string>

#include "archive/arc_reader.h"
#include "testing/memory_file.h"

struct FuzzFatalStop {};

struct FuzzArchive {
  explicit FuzzArchive(std::string bytes) : File(std::move(bytes)) {
    Rdr.Fatal = [](const std::string&) { throw FuzzFatalStop{}; };
    pelko::ReaderStart(Rdr, &File, "FUZZ.ARC");
    Io.Rdr = &Rdr;
    Io.SelectedArc = "FUZZ.ARC";
    Io.PrintPaged = [](const std::string&, pelko::Pager&) {};
    Io.WatchdogTripped = [] { return false; };
  }
  FuzzArchive(const FuzzArchive&) = delete;
  FuzzArchive& operator=(const FuzzArchive&) = delete;

  pelko::MemoryFile File;
  pelko::Reader Rdr;
  pelko::ArcIo Io;
};
