// The caller's statistics screen: earlier calls from the user record, and
// how this call stands in time and download allowance.
#pragma once

namespace pelko {

struct Door;

/// The V command. Changes nothing but LineCount, set to 20 afterwards so
/// the next paged listing soon pauses.
void StatisticsCommand(Door& d);

/// Minutes charged for this call so far: minutes since logon, rounded, less
/// the whole minutes given back. Negative when more was given back.
int MinutesThisCall(Door& d);

}  // namespace pelko
