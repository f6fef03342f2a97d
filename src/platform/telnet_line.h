// A caller's line that carries telnet: "telnet:" before another endpoint
// (fd:N, tcp:HOST:PORT, stdio). The door above sees plain bytes; this line
// negotiates, decodes and escapes, and gives the protocol driver a relayed
// socket pair instead of the telnet stream.
#pragma once

#include <memory>
#include <string>

#include "platform/line.h"

namespace pelko {

/// Opens inner_endpoint as OpenLine does and wraps it in telnet; nullptr
/// (and *err) when it cannot be opened or is itself a telnet endpoint.
std::unique_ptr<Line> OpenTelnetLine(int port, const std::string& inner_endpoint,
                                     const LineSettings& s, Error* err);

/// Wraps an open line in telnet and makes the door's opening offer.
std::unique_ptr<Line> MakeTelnetLine(std::unique_ptr<Line> inner);

}  // namespace pelko
