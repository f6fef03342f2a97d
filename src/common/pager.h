// How a run of paged output stands, handed down from the command that shows
// it to every line, block and decoder on the way.
#pragma once

namespace pelko {

struct Pager {
  /// The More prompt every page; NS on the command line or the caller's NS
  /// at a More prompt turns it off.
  bool Pause = true;
  /// Cleared when the run is to end: the caller's N at a More prompt, an
  /// abort key, a member or an archive that cannot go on.
  bool GoOn = true;

  /// A run without More prompts.
  static Pager NonStop() { return Pager{false, true}; }
};

}  // namespace pelko
