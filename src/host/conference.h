// The current conference's CNAMES entry ("Main Board" values for conference
// 0), and the join and abandon commands that replace it.
#pragma once

#include <cstdint>
#include <string>

#include "core/records.h"

namespace pelko {

struct Door;

/// Fills d.Conf for conference n (0: the main board). False when CNAMES is
/// empty; a CNAMES too short for n, or one that cannot be opened, is fatal.
bool LoadConference(Door& d, int32_t conference);
/// The J command: shows CNFN unless an answer is stacked, then joins.
void JoinCommand(Door& d, std::string& rest);
/// The A command: back to the main board.
void AbandonCommand(Door& d);

}  // namespace pelko
