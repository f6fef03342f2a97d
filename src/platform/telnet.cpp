// Telnet negotiation, decoding and encoding. The negotiation follows the
// "Q method" of RFC 1143 in its simple form: an answer is sent only when an
// option changes state (or is refused), so two sides that both insist can
// never loop. The door wants three things, those of every BBS: it echoes
// (so the caller's client stops echoing and sends each key as typed), it
// suppresses go-ahead, and both directions are binary, so that 0xFF is the
// only byte that needs care. Every other option is refused.
#include "platform/telnet.h"

#include <cstring>

namespace pelko {

namespace {

using namespace telnet;

bool WeOffer(uint8_t opt) {
  return opt == kEcho || opt == kSga || opt == kBinary;
}

bool WeAccept(uint8_t opt) {
  return opt == kBinary || opt == kSga || opt == kTtype || opt == kNaws;
}

void Send(std::string* reply, uint8_t verb, uint8_t opt) {
  reply->push_back(static_cast<char>(kIac));
  reply->push_back(static_cast<char>(verb));
  reply->push_back(static_cast<char>(opt));
}

// Asks the caller's client to name its terminal (RFC 1091: SEND is 1).
void AskTerminalType(std::string* reply) {
  reply->append({static_cast<char>(kIac), static_cast<char>(kSb), static_cast<char>(kTtype), '\1',
                 static_cast<char>(kIac), static_cast<char>(kSe)});
}

// A request repeated within what one read brought is refused once: the
// answers of a read never outgrow the options there are.
void Refuse(std::string* reply, uint8_t verb, uint8_t opt) {
  const char answer[3] = {static_cast<char>(kIac), static_cast<char>(verb), static_cast<char>(opt)};
  if (reply->find(answer, 0, 3) == std::string::npos) reply->append(answer, 3);
}

void Negotiate(TelnetCodec& t, uint8_t verb, uint8_t opt, std::string* reply) {
  switch (verb) {
    case kDo:
      if (!WeOffer(opt)) {
        Refuse(reply, kWont, opt);
      } else if (!t.Us[opt]) {
        t.Us[opt] = true;
        if (!t.AskedUs[opt]) Send(reply, kWill, opt);
      }
      t.AskedUs[opt] = false;
      break;
    case kDont:
      if (t.Us[opt]) {
        t.Us[opt] = false;
        Send(reply, kWont, opt);
      }
      t.AskedUs[opt] = false;
      break;
    case kWill:
      if (!WeAccept(opt)) {
        Refuse(reply, kDont, opt);
      } else if (!t.Him[opt]) {
        t.Him[opt] = true;
        if (!t.AskedHim[opt]) Send(reply, kDo, opt);
        if (opt == kTtype) AskTerminalType(reply);
      }
      t.AskedHim[opt] = false;
      break;
    case kWont:
      if (t.Him[opt]) {
        t.Him[opt] = false;
        Send(reply, kDont, opt);
      }
      t.AskedHim[opt] = false;
      break;
    default:
      break;
  }
}

// True when b cannot belong to the subnegotiation being read: it is full
// (a window size has four bytes), or a terminal's name has ended. The line
// is then back to data, so that a subnegotiation left open never swallows
// what the caller types after it.
bool SubFull(const TelnetCodec& t) {
  return t.SbLength >= (t.SbOption == kNaws ? 4 : kTelnetSubMax);
}
bool SubEnds(const TelnetCodec& t, uint8_t b) {
  if (SubFull(t)) return true;
  return t.SbOption == kTtype && t.SbLength >= 1 && (b < 0x21 || b > 0x7E);
}

// Takes what a finished subnegotiation tells: the window size, or the
// terminal's name (IS is 0), kept only in the printable form names have.
void SubDone(TelnetCodec& t) {
  if (t.SbOption == kNaws && t.SbLength == 4) {
    t.Columns = t.Sb[0] << 8 | t.Sb[1];
    t.Rows = t.Sb[2] << 8 | t.Sb[3];
  } else if (t.SbOption == kTtype && t.SbLength > 1 && t.Sb[0] == 0) {
    t.TerminalType.clear();
    for (size_t i = 1; i < t.SbLength; ++i) {
      if (t.Sb[i] < 0x21 || t.Sb[i] > 0x7E) return;
      t.TerminalType.push_back(static_cast<char>(t.Sb[i]));
    }
  }
}

// The byte after an IAC.
void AfterIac(TelnetCodec& t, uint8_t b, uint8_t* out, size_t* k) {
  t.In = TelnetCodec::State::kData;
  if (b == kIac) {
    out[(*k)++] = b;
    t.AfterCr = false;
  } else if (b == kWill || b == kWont || b == kDo || b == kDont) {
    t.Verb = b;
    t.In = TelnetCodec::State::kOption;
  } else if (b == kSb) {
    t.In = TelnetCodec::State::kSbOption;
  }
  // Any other command (NOP, AYT, a go-ahead, a break) has nothing to say
  // to a door and is dropped.
}

}  // namespace

void TelnetStart(TelnetCodec& t, std::string* reply) {
  for (uint8_t opt : {kEcho, kSga, kBinary}) {
    t.AskedUs[opt] = true;
    Send(reply, kWill, opt);
  }
  // Binary from the caller; and the window's size and the terminal's type,
  // which set the caller's page and character set when the client tells.
  for (uint8_t opt : {kBinary, kNaws, kTtype}) {
    t.AskedHim[opt] = true;
    Send(reply, kDo, opt);
  }
}

size_t TelnetDecode(TelnetCodec& t, TelnetInput mode, const uint8_t* in, size_t n, uint8_t* out,
                    std::string* reply) {
  using State = TelnetCodec::State;
  const bool text = mode == TelnetInput::kText;
  size_t k = 0;
  for (size_t i = 0; i < n;) {
    const uint8_t b = in[i];
    bool again = false;  // b ended a subnegotiation and is data
    switch (t.In) {
      case State::kData:
        if (b == kIac) {
          t.In = State::kIac;
        } else if (t.AfterCr && (b == 0 || (b == '\n' && text))) {
          // The second half of a line end. Asked byte by byte: the caller
          // may switch to binary mid-read.
          t.AfterCr = false;
          if (!text && TelnetReceivesBinary(t)) out[k++] = b;
        } else if (b == '\n' && text) {
          out[k++] = '\r';
          t.AfterCr = false;
        } else {
          out[k++] = b;
          t.AfterCr = b == '\r';
        }
        break;
      case State::kIac:
        AfterIac(t, b, out, &k);
        break;
      case State::kOption:
        Negotiate(t, t.Verb, b, reply);
        t.In = State::kData;
        break;
      case State::kSbOption:
        t.SbOption = b;
        t.SbLength = 0;
        t.In = State::kSb;
        break;
      case State::kSb:
        if (b == kIac) {
          t.In = State::kSbIac;
        } else if (SubEnds(t, b)) {
          SubDone(t);
          t.In = State::kData;
          again = true;
        } else {
          t.Sb[t.SbLength++] = b;
        }
        break;
      case State::kSbIac:
        if (b == kSe) {
          SubDone(t);
          t.In = State::kData;
        } else if (b == kIac && !SubFull(t)) {
          t.Sb[t.SbLength++] = b;  // a doubled 0xFF inside the subnegotiation
          t.In = State::kSb;
        } else {
          // A command cut the subnegotiation short, or a doubled 0xFF that
          // no longer fits: the line is back to data either way.
          SubDone(t);
          AfterIac(t, b, out, &k);
        }
        break;
    }
    if (!again) ++i;
  }
  return k;
}

bool TelnetPlain(const TelnetCodec& t, const uint8_t* in, size_t n) {
  if (std::memchr(in, kIac, n) != nullptr) return false;
  return TelnetSendsBinary(t) || std::memchr(in, '\r', n) == nullptr;
}

void TelnetEncode(const TelnetCodec& t, const uint8_t* in, size_t n, std::string* out) {
  const bool nvt = !TelnetSendsBinary(t);
  const char* p = reinterpret_cast<const char*>(in);
  const char* end = p + n;
  while (p < end) {
    // Runs of ordinary bytes are copied whole.
    const char* stop = static_cast<const char*>(std::memchr(p, kIac, static_cast<size_t>(end - p)));
    if (nvt) {
      const char* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<size_t>(end - p)));
      if (cr != nullptr && (stop == nullptr || cr < stop)) stop = cr;
    }
    if (stop == nullptr) {
      out->append(p, end);
      return;
    }
    out->append(p, stop);
    if (static_cast<uint8_t>(*stop) == kIac) {
      out->append(2, static_cast<char>(kIac));
    } else {
      out->push_back('\r');
      if (stop + 1 == end || stop[1] != '\n') out->push_back('\0');
    }
    p = stop + 1;
  }
}

}  // namespace pelko
