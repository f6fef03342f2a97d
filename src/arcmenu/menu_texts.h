// What V, R and E tell the caller and the caller log, whatever the
// archive's format: written once here for every format.
#pragma once

#include <string>

#include "common/pager.h"

namespace pelko {

struct Door;

/// text in red, the colour then back to green.
std::string Red(Door& d, const std::string& text);

void SayInvalidName(Door& d, const std::string& name);
void SayEmpty(Door& d, const std::string& archive);
/// "... is not available for <what>": viewing or extract.
void SayNotAvailable(Door& d, const std::string& archive, const std::string& what);
void SayCreating(Door& d, const std::string& temp_name);
void SayCouldNotCreate(Door& d, const std::string& temp_name);
/// The three paged lines before a member's text.
void SayExtracting(Door& d, const std::string& member, Pager& pager);
std::string AskReadPattern(Door& d, std::string& rest);

void LogViewed(Door& d, const std::string& archive);
void LogRead(Door& d, const std::string& pattern, const std::string& archive);
void LogCreated(Door& d, const std::string& temp_name, const std::string& archive);

}  // namespace pelko
