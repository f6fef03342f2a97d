/*
 * Feeds hand-built wire bytes to the telnet codec and compares the data that comes out, the
 * answers it wants sent and the state it keeps. Apart from the check of the opening offer itself,
 * the tests begin with a codec that has already made that offer and steer it with option commands
 * before they decode or encode. The codec carries state from call to call, so the order of calls
 * within a test is part of what is checked. The round-trip tests encode with one codec and decode
 * with another, as the two ends of a line would.
 */
#include "platform/telnet.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace pelko {
namespace {

using namespace telnet;
using namespace std::string_literals;

// The casts are needed because a braced list of char does not take a uint8_t variable without one.
std::string Cmd(uint8_t verb, uint8_t opt) {
  return {static_cast<char>(kIac), static_cast<char>(verb), static_cast<char>(opt)};
}
const std::string kIacS(1, '\xff');
// The s suffix keeps the NUL bytes; as a plain C string this would end after the third byte. Each
// number is two bytes, high byte first: 00 50 is 80 and 00 18 is 24.
const std::string kSbNaws = "\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0"s;  // 80 x 24

struct Decoded {
  std::string Data, Reply;
};

// Decodes in place, with one pointer as both input and output, as the relay does. The returned
// count is the length of the data left at the front of buf. The codec is taken by reference, so a
// command in one call affects the next.
Decoded Decode(TelnetCodec& t, const std::string& in, TelnetInput mode = TelnetInput::kText) {
  Decoded d;
  std::string buf = in;
  auto* p = reinterpret_cast<uint8_t*>(buf.data());
  d.Data.assign(buf.data(), TelnetDecode(t, mode, p, buf.size(), p, &d.Reply));
  return d;
}

// A codec after the door's offer.
TelnetCodec Offered() {
  // The offer's bytes are dropped here, so a later Reply holds only what the decoded input caused.
  TelnetCodec t;
  std::string reply;
  TelnetStart(t, &reply);
  return t;
}

TEST(Telnet, TheOpeningOfferIsWillEchoSgaBinaryAndDoBinaryNawsTtype) {
  TelnetCodec t;
  std::string reply;
  TelnetStart(t, &reply);
  EXPECT_EQ(reply, Cmd(kWill, kEcho) + Cmd(kWill, kSga) + Cmd(kWill, kBinary) + Cmd(kDo, kBinary) +
                       Cmd(kDo, kNaws) + Cmd(kDo, kTtype));
}

TEST(Telnet, CommandsAndSubnegotiationsLeaveOnlyTheData) {
  // Literals are split where a hex escape is followed by a character such as b or 1, which the
  // compiler would otherwise read as part of the escape. Those holding a NUL need the s suffix.
  const struct Case {
    const char* Name;
    std::string In, Data;
  } cases[] = {
      {"plain", "d qmodem45.zip", "d qmodem45.zip"},
      {"doubled IAC", "a" + kIacS + kIacS + "b",
       "a\xff"
       "b"},
      {"NOP and go-ahead",
       "a\xff\xf1"
       "b\xff\xf9"
       "c",
       "abc"},
      {"window size", "qmo" + kSbNaws + "dem", "qmodem"},
      {"terminal type with an IAC inside",
       "x\xff\xfa\x18\x00VT\xff\xff"
       "100\xff\xf0y"s,
       "xy"},
      {"a command cuts a subnegotiation short",
       "a\xff\xfa\x1f\x00\xff\xf1"
       "b"s,
       "ab"},
      {"CR NUL", "a\r\0b"s, "a\rb"},
      {"CR LF", "a\r\nb", "a\rb"},
      {"CR CR LF", "\r\r\n", "\r\r"},
      {"LF alone ends a line", "a\nb\n\n", "a\rb\r\r"},
      {"NUL alone stays", "a\0b"s, "a\0b"s},
      {"a command between CR and LF", "a\r\xff\xf1\nb", "a\rb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TelnetCodec t = Offered();
    const Decoded whole = Decode(t, c.In);
    EXPECT_EQ(whole.Data, c.Data);
    EXPECT_EQ(whole.Reply, "");
    // Cut anywhere between two reads, the result is the same.
    for (size_t cut = 1; cut < c.In.size(); ++cut) {
      // Both parts go through one fresh codec, which must remember an unfinished command or a CR
      // between them. CR LF cut in the middle ends the first read with CR, and the second must
      // still drop the LF.
      TelnetCodec u = Offered();
      // Kept in a statement of its own because the operands of + may be evaluated in either order,
      // and the first part has to be decoded first.
      const std::string first = Decode(u, c.In.substr(0, cut)).Data;
      EXPECT_EQ(first + Decode(u, c.In.substr(cut)).Data, c.Data) << "cut at " << cut;
    }
  }
}

// Moving a step changes what later ones should answer. WONT NAWS is answered with DONT while the
// option is on from the fourth step, but the same command in the last step finds it off and gets
// nothing.
TEST(Telnet, NegotiationAnswersOnlyChangesAndRefusesTheRest) {
  // Each step runs on the codec the earlier steps left.
  const struct Step {
    const char* Name;
    std::string In, Reply;
  } steps[] = {
      {"our offers accepted", Cmd(kDo, kEcho) + Cmd(kDo, kSga) + Cmd(kDo, kBinary), ""},
      {"and asked again", Cmd(kDo, kEcho), ""},
      {"binary from the caller", Cmd(kWill, kBinary), ""},
      {"window size and terminal type, asked for, taken; speed refused",
       Cmd(kWill, kNaws) + Cmd(kWill, kTtype) + Cmd(kWill, 32),
       "\xff\xfa\x18\x01\xff\xf0"s + Cmd(kDont, 32)},
      {"repeats within one read are refused once", Cmd(kDo, 7) + Cmd(kWill, 7) + Cmd(kDo, 7),
       Cmd(kWont, 7) + Cmd(kDont, 7)},
      {"window size withdrawn", Cmd(kWont, kNaws), Cmd(kDont, kNaws)},
      {"status and timing mark refused", Cmd(kDo, 5) + Cmd(kDo, 6), Cmd(kWont, 5) + Cmd(kWont, 6)},
      {"the caller's echo refused", Cmd(kWill, kEcho), Cmd(kDont, kEcho)},
      {"go-ahead suppressed by the caller too", Cmd(kWill, kSga), Cmd(kDo, kSga)},
      {"echo switched off", Cmd(kDont, kEcho), Cmd(kWont, kEcho)},
      {"and off again", Cmd(kDont, kEcho), ""},
      {"and on again", Cmd(kDo, kEcho), Cmd(kWill, kEcho)},
      {"binary ends", Cmd(kWont, kBinary), Cmd(kDont, kBinary)},
      {"already off", Cmd(kWont, kNaws) + Cmd(kDont, kNaws), ""},
  };
  TelnetCodec t = Offered();
  for (const Step& s : steps) {
    SCOPED_TRACE(s.Name);
    // The brackets show that a command neither leaks bytes into the data nor swallows its
    // neighbours.
    const Decoded d = Decode(t, "<" + s.In + ">");
    EXPECT_EQ(d.Data, "<>");
    EXPECT_EQ(d.Reply, s.Reply);
  }
  // Us is the door's side of an option and Him the caller's. WONT BINARY ended only the caller's
  // direction, so the two differ for binary.
  EXPECT_TRUE(t.Us[kEcho]);
  EXPECT_TRUE(t.Us[kBinary]);
  EXPECT_FALSE(t.Him[kBinary]);
  EXPECT_FALSE(t.Us[kNaws]);
  EXPECT_FALSE(t.Him[kNaws]);
}

// DONT here answers an offer still open, so it needs no reply. Once echo has been accepted, as in
// the steps above, the same DONT is a change and gets WONT.
TEST(Telnet, ARefusedOfferIsNotAnswered) {
  TelnetCodec t = Offered();
  EXPECT_EQ(Decode(t, Cmd(kDont, kEcho) + Cmd(kWont, kBinary)).Reply, "");
  EXPECT_FALSE(t.Us[kEcho]);
  EXPECT_FALSE(t.Him[kBinary]);
}

TEST(Telnet, DriverDataKeepsItsLineEndsOnlyWhileTheCallerSendsBinary) {
  // These seven bytes come out as seven in binary, as five in text mode, where the NUL and the LF
  // behind a CR both go, and as six for driver data after binary is refused, where only the NUL
  // goes.
  const std::string in = "a\r\0b\r\nc"s;
  TelnetCodec t = Offered();
  Decode(t, Cmd(kWill, kBinary));
  EXPECT_EQ(Decode(t, in, TelnetInput::kBinary).Data, in);
  EXPECT_EQ(Decode(t, in, TelnetInput::kText).Data, "a\rb\rc");
  Decode(t, Cmd(kWont, kBinary));
  EXPECT_EQ(Decode(t, in, TelnetInput::kBinary).Data, "a\rb\r\nc");
  // Switched within one read, the bytes after the switch count as binary.
  EXPECT_EQ(Decode(t, Cmd(kWill, kBinary) + in, TelnetInput::kBinary).Data, in);
}

TEST(Telnet, EncodingDoublesIacAndSendsBareCrAsCrNulOutsideBinary) {
  TelnetCodec t = Offered();
  Decode(t, Cmd(kDont, kBinary));
  // Ten bytes become fourteen outside binary: two more for the doubled 255s and two for the NULs
  // behind the bare CRs. The last CR gets its NUL although no byte follows it. With binary on,
  // only the 255s grow, giving twelve.
  const std::string in =
      "a\xff\xff"
      "b\r\nc\rd\r"s;
  std::string out;
  TelnetEncode(t, reinterpret_cast<const uint8_t*>(in.data()), in.size(), &out);
  EXPECT_EQ(out,
            "a\xff\xff\xff\xff"
            "b\r\nc\r\0d\r\0"s);
  Decode(t, Cmd(kDo, kBinary));
  // TelnetEncode appends to its output, so the earlier result has to go first.
  out.clear();
  TelnetEncode(t, reinterpret_cast<const uint8_t*>(in.data()), in.size(), &out);
  EXPECT_EQ(out,
            "a\xff\xff\xff\xff"
            "b\r\nc\rd\r");
  // With binary on, a bare CR can go out as it is, but a 255 still has to be doubled.
  EXPECT_TRUE(TelnetPlain(t, reinterpret_cast<const uint8_t*>("a\rb"), 3));
  EXPECT_FALSE(TelnetPlain(t, reinterpret_cast<const uint8_t*>("a\xff"), 2));
}

// A BBS that negotiated with the caller's client before it started the door
// leaves a client that does not answer the same offer twice.
TEST(Telnet, AnOfferLeftUnansweredCountsAsBinaryUntilRefused) {
  const std::string data = "a\r\0b\r\nc\rd"s;
  TelnetCodec t = Offered();
  std::string out;
  TelnetEncode(t, reinterpret_cast<const uint8_t*>(data.data()), data.size(), &out);
  EXPECT_EQ(out, data);
  EXPECT_TRUE(TelnetPlain(t, reinterpret_cast<const uint8_t*>(data.data()), data.size()));
  EXPECT_EQ(Decode(t, data, TelnetInput::kBinary).Data, data);
  // Refused, both directions are NVT text.
  Decode(t, Cmd(kDont, kBinary) + Cmd(kWont, kBinary));
  out.clear();
  TelnetEncode(t, reinterpret_cast<const uint8_t*>(data.data()), data.size(), &out);
  EXPECT_EQ(out, "a\r\0\0b\r\nc\r\0d"s);
  // On input the NUL behind a CR is padding and is dropped, while the encoder above took the same
  // NUL as data and sent it after the one it added.
  EXPECT_EQ(Decode(t, data, TelnetInput::kBinary).Data, "a\rb\r\nc\rd");
}

// A caller that refuses binary gets CR LF sent as it stands and a bare CR
// as CR NUL; decoded, both come back as the driver sent them.
TEST(Telnet, DriverDataWithLineEndsSurvivesANonBinaryCaller) {
  // CR CR LF must travel as CR NUL CR LF, since its first CR is bare. The closing NUL follows an
  // LF, so it is data and has to stay.
  const std::string data = "one\r\ntwo\rthree\n\r\r\n\0"s;
  TelnetCodec sender = Offered(), receiver = Offered();
  // DONT stops binary in the direction this codec sends; the receiver needs WONT, which stops it
  // in the direction it reads.
  Decode(sender, Cmd(kDont, kBinary));
  Decode(receiver, Cmd(kWont, kBinary));
  std::string wire;
  TelnetEncode(sender, reinterpret_cast<const uint8_t*>(data.data()), data.size(), &wire);
  EXPECT_EQ(Decode(receiver, wire, TelnetInput::kBinary).Data, data);
}

TEST(Telnet, SubnegotiationsTellTheTerminalAndNeverSwallowTheLine) {
  // An empty Type and zero sizes mean that the codec learned nothing. The unknown subnegotiation
  // never ends: 64 of its 70 bytes are swallowed, then the other six and "ok" come out as data. A
  // control byte ends a terminal type in the same way and is itself kept as data.
  const struct Case {
    const char* Name;
    std::string In, Data, Type;
    int Columns, Rows;
  } cases[] = {
      {"window size", kSbNaws + "ok", "ok", "", 80, 24},
      {"window size with a doubled 255", "\xff\xfa\x1f\x00\xff\xff\x00\x30\xff\xf0ok"s, "ok", "",
       255, 48},
      // Two bytes short, the first two typed make up the size; the rest is data.
      {"window size left open", "\xff\xfa\x1f\x00\x50MODEMS\r"s, "DEMS\r", "", 80, 0x4D4F},
      {"window size complete but left open", "\xff\xfa\x1f\x00\x50\x00\x18MODEMS\r"s, "MODEMS\r",
       "", 80, 24},
      {"terminal type", "\xff\xfa\x18\x00XTERM-256COLOR\xff\xf0ok"s, "ok", "XTERM-256COLOR", 0, 0},
      {"terminal type left open",
       "\xff\xfa\x18\x00"
       "ANSI\rMODEMS\r"s,
       "\rMODEMS\r", "ANSI", 0, 0},
      {"terminal type with control bytes",
       "\xff\xfa\x18\x00"
       "A\x1b[2J\xff\xf0"s,
       "\x1b[2J", "A", 0, 0},
      {"long and unknown", "\xff\xfa\x63"s + std::string(70, 'x') + "ok", "xxxxxxok", "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TelnetCodec t = Offered();
    const Decoded d = Decode(t, c.In);
    EXPECT_EQ(d.Data, c.Data);
    EXPECT_EQ(t.TerminalType, c.Type);
    EXPECT_EQ(t.Columns, c.Columns);
    EXPECT_EQ(t.Rows, c.Rows);
  }
}

TEST(Telnet, BinaryDataSurvivesEncodeAndDecodeCutAnywhere) {
  // The fixed seed gives the same data and the same cuts on each run, so a failure can be
  // repeated.
  std::mt19937 gen(14);
  std::string data(20000, '\0');
  // Dense in the bytes that matter: IAC, SB, SE, CR, LF, NUL.
  const char special[] = {'\xff', '\xfa', '\xf0', '\r', '\n', '\0', '\xfd'};
  for (char& c : data) c = (gen() % 2) ? special[gen() % sizeof special] : static_cast<char>(gen());
  TelnetCodec sender = Offered(), receiver = Offered();
  Decode(sender, Cmd(kDo, kBinary));
  Decode(receiver, Cmd(kWill, kBinary));
  std::string wire;
  TelnetEncode(sender, reinterpret_cast<const uint8_t*>(data.data()), data.size(), &wire);
  std::string got;
  // Each read takes 1 to 700 bytes, never none, so the loop ends.
  for (size_t at = 0; at < wire.size();) {
    const size_t n = std::min(wire.size() - at, static_cast<size_t>(gen() % 700 + 1));
    const Decoded d = Decode(receiver, wire.substr(at, n), TelnetInput::kBinary);
    // The data holds pairs such as 255 253, which would read as DO if the 255 were not doubled; an
    // answer here would mean that data was taken for a command.
    EXPECT_EQ(d.Reply, "");
    got += d.Data;
    at += n;
  }
  EXPECT_EQ(got, data);
}

}  // namespace
}  // namespace pelko
