/*
 * Builds the fixed sentences for viewing, reading and extracting from an archive, so that their
 * wording and colours are the same for every caller of these functions. The Say functions print to
 * the screen and the Log functions write to the caller log, indented by six spaces. Refusals go
 * through Red, which ends in green so that later text is not left red.
 */
#include "arcmenu/menu_texts.h"

#include "common/text.h"
#include "console/input.h"
#include "console/output.h"
#include "core/door.h"
#include "services/caller_log.h"

namespace pelko {

std::string Red(Door& d, const std::string& text) {
  return d.Colors.ColorRed + text + d.Colors.ColorGreen;
}

void SayInvalidName(Door& d, const std::string& name) {
  PrintSpaced(d, 1, 0, Red(d, "(" + name + ")" + " is an invalid filename!"));
}

void SayEmpty(Door& d, const std::string& archive) {
  PrintSpaced(d, 1, 1, Red(d, "Sorry, but (" + archive + ") is empty!"));
}

void SayNotAvailable(Door& d, const std::string& archive, const std::string& what) {
  PrintSpaced(d, 1, 1, Red(d, "Sorry, but (" + archive + ") is not available for " + what));
}

// Only the file name is shown here, while SayCouldNotCreate prints temp_name just as it was given.
void SayCreating(Door& d, const std::string& temp_name) {
  const ColorStrings& c = d.Colors;
  PrintSpaced(d, 1, 1, c.ColorWhite + "Creating " + FileNamePart(temp_name) + "..." + c.ColorGreen);
}

void SayCouldNotCreate(Door& d, const std::string& temp_name) {
  PrintSpaced(d, 1, 1, Red(d, "Error: Could not create " + temp_name));
}

// All three pieces go through the caller's pager, so they take part in its paging.
void SayExtracting(Door& d, const std::string& member, Pager& pager) {
  PrintPaged(d, d.Colors.ColorWhite, pager);
  PrintPaged(d, "Extracting file " + member, pager);
  PrintPaged(d, d.Colors.ColorGreen, pager);
}

std::string AskReadPattern(Door& d, std::string& rest) {
  return PromptOrTake(d, rest, "Filename to read (wildcards are ok)? ");
}

void LogViewed(Door& d, const std::string& archive) {
  LogCaller(d, "      ARC view executed on file (" + archive + ").");
}

void LogRead(Door& d, const std::string& pattern, const std::string& archive) {
  LogCaller(d, "      ARC read on file (" + pattern + ") in (" + archive + ").");
}

void LogCreated(Door& d, const std::string& temp_name, const std::string& archive) {
  LogCaller(d, "      " + FileNamePart(temp_name) + " created from files in (" + archive + ")");
}

}  // namespace pelko
