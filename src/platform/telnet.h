// The telnet protocol (RFC 854) on a caller's line, as a pure byte filter:
// the options a BBS offers and accepts, the decoder that takes commands and
// subnegotiations out of what the caller sends, and the encoder that doubles
// 0xFF in what goes back. The line and the protocol driver's relay both run
// their bytes through one TelnetCodec, so the state of the negotiation and
// of a sequence cut between two reads carries over between them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pelko {

namespace telnet {
constexpr uint8_t kSe = 240, kNop = 241, kSb = 250, kWill = 251, kWont = 252, kDo = 253,
                  kDont = 254, kIac = 255;
constexpr uint8_t kBinary = 0, kEcho = 1, kSga = 3, kTtype = 24, kNaws = 31;
}  // namespace telnet

/// What the caller's line ends mean to the reader of the decoded bytes.
enum class TelnetInput {
  // The door's own prompts: CR NUL, CR LF and a bare LF (a client in its
  // line mode ends lines so) are each one CR.
  kText,
  // A protocol driver's data: while the caller sends NVT text, CR NUL is
  // CR, the one sequence the encoder makes of a bare CR; everything else,
  // CR LF too, passes as sent.
  kBinary,
};

/// The longest subnegotiation kept; a longer one (or one that never ends)
/// gives the line back to data after this many bytes.
constexpr size_t kTelnetSubMax = 64;

struct TelnetCodec {
  enum class State : uint8_t { kData, kIac, kOption, kSbOption, kSb, kSbIac };
  State In = State::kData;
  uint8_t Verb = 0;         // WILL, WONT, DO or DONT awaiting its option
  bool AfterCr = false;     // the last data byte was CR
  bool Us[256] = {};        // options enabled on the door's side
  bool Him[256] = {};       // options enabled on the caller's side
  bool AskedUs[256] = {};   // WILL sent, answer awaited
  bool AskedHim[256] = {};  // DO sent, answer awaited
  // The subnegotiation being read.
  uint8_t SbOption = 0;
  uint8_t SbLength = 0;
  uint8_t Sb[kTelnetSubMax] = {};
  // What the caller's client told of its terminal; empty and 0 until then.
  std::string TerminalType;
  int Columns = 0, Rows = 0;
};

/// Binary in each direction: agreed, or asked for and not refused. A client
/// that the BBS has already put into binary mode before handing the call
/// over does not answer the door's offer again (RFC 1143: a request for a
/// mode already in force is not acknowledged), so its silence means yes.
inline bool TelnetSendsBinary(const TelnetCodec& t) {
  return t.Us[telnet::kBinary] || t.AskedUs[telnet::kBinary];
}
inline bool TelnetReceivesBinary(const TelnetCodec& t) {
  return t.Him[telnet::kBinary] || t.AskedHim[telnet::kBinary];
}

/// True while the door's side echoes what the caller types (offered, and
/// not refused or withdrawn); a client told otherwise echoes on its own.
inline bool TelnetDoorEchoes(const TelnetCodec& t) {
  return t.Us[telnet::kEcho] || t.AskedUs[telnet::kEcho];
}

/// The door's opening offer: it will echo, suppress go-ahead and send
/// binary, and asks the caller to send binary and to tell its window size
/// and terminal type. Appended to reply.
void TelnetStart(TelnetCodec& t, std::string* reply);

/// Decodes n received bytes from in into out (which may be in itself: the
/// data is never longer than the input) and returns the data length.
/// Answers to the caller's negotiation are appended to reply.
size_t TelnetDecode(TelnetCodec& t, TelnetInput mode, const uint8_t* in, size_t n, uint8_t* out,
                    std::string* reply);

/// Appends n bytes of data to out as they must be sent: 0xFF doubled, and
/// a CR not followed by LF sent as CR NUL while the door's side is not in
/// binary mode.
void TelnetEncode(const TelnetCodec& t, const uint8_t* in, size_t n, std::string* out);

/// True when data of n bytes can be sent as it stands.
bool TelnetPlain(const TelnetCodec& t, const uint8_t* in, size_t n);

}  // namespace pelko
