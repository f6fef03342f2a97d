// ARC archives for the sample board's download directories, written here at
// board-making time: members stored as they are or packed with the run
// expansion marker, as the archivers of the time stored text and binaries.
#include <cstdint>
#include <string>
#include <vector>

#include "common/crc16.h"

namespace boardmaker {

using pelko::Crc16;

namespace {

struct ArcMember {
  std::string Name;
  std::string Bytes;
  bool Pack;  // method 3 (runs packed) instead of method 2 (stored)
};

// Runs of three to 255 equal bytes become byte, 0x90, count; the marker
// itself is sent as 0x90 0x00.
std::string PackRuns(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (static_cast<unsigned char>(c) == 0x90) {
      out += '\x90';
      out += '\0';
      ++i;
      continue;
    }
    size_t n = 1;
    while (i + n < s.size() && s[i + n] == c && n < 255) ++n;
    if (n >= 3) {
      out += c;
      out += '\x90';
      out += static_cast<char>(n);
    } else {
      out.append(n, c);
    }
    i += n;
  }
  return out;
}

void Le(std::string& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Every member is dated 14 June 1993, 12:30.
constexpr uint16_t kDosDate = ((1993 - 1980) << 9) | (6 << 5) | 14;
constexpr uint16_t kDosTime = (12 << 11) | (30 << 5);

std::string WriteArc(const std::vector<ArcMember>& members) {
  std::string arc;
  for (const ArcMember& m : members) {
    // Packing only where it saves bytes, as an archiver would choose.
    std::string packed = m.Pack ? PackRuns(m.Bytes) : m.Bytes;
    const bool use_pack = m.Pack && packed.size() < m.Bytes.size();
    if (!use_pack) packed = m.Bytes;
    arc += '\x1A';
    arc += static_cast<char>(use_pack ? 3 : 2);
    std::string field = m.Name.substr(0, 12);
    field.resize(13, '\0');
    arc += field;
    Le(arc, static_cast<uint32_t>(packed.size()), 4);
    Le(arc, kDosDate, 2);
    Le(arc, kDosTime, 2);
    Le(arc, Crc16(m.Bytes), 2);
    Le(arc, static_cast<uint32_t>(m.Bytes.size()), 4);
    arc += packed;
  }
  arc += '\x1A';
  arc += '\0';
  return arc;
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

std::string ReadMe() {
  std::vector<std::string> l = {
      "Modem texts for the Pelko demonstration board",
      "=============================================",
      "",
      "This archive holds a few texts about modems and terminal programs.",
      "Read them on line with the R command of the File & ARC submenu, or",
      "copy some of them into your own archive with E and download it.",
      ""};
  for (int i = 1; i <= 30; ++i) {
    l.push_back("  " + std::to_string(i) + ". Line " + std::to_string(i) +
                " of the read-me, so that a long text shows the More prompt.");
  }
  l.push_back("");
  l.push_back("End of the read-me.");
  return Lines(l);
}

std::string InitStrings() {
  return Lines({"Modem                    Init string",
                "------------------------------------------------------------",
                "Hayes Smartmodem 2400    AT&F E1 V1 Q0 X4 &C1 &D2 S0=0",
                "USRobotics Courier HST   AT&F B0 X7 &A3 &B1 &H1 &R2 &M4",
                "Telebit TrailBlazer      AT&F S50=255 S51=4 S52=2 S58=2", "",
                "          ----------          ",
                "Spaces and dashes above are packed into short runs."});
}

std::string Banner() {
  std::string s;
  for (int row = 0; row < 6; ++row) {
    s += std::string(static_cast<size_t>(row), ' ') + std::string(40, '\xDB') + "\r\n";
  }
  return s;
}

std::string ChessDoc() {
  return Lines({"CHESS 1.0 - a chess program for the IBM PC", "",
                "Start it with CHESS at the DOS prompt. Moves are typed as e2e4.",
                "Press Esc to leave the game; your position is kept in CHESS.SAV."});
}

// A stand-in program image: an MZ header and bytes of every value.
std::string ChessExe() {
  std::string s = "MZ";
  for (int i = 0; i < 1500; ++i) s += static_cast<char>((i * 37 + i / 7) & 0xFF);
  return s;
}

}  // namespace

/// The bytes of one of the sample board's archives, or "" for a name the
/// board does not have.
std::string SampleArc(const std::string& name) {
  if (name == "TEXTS.ARC") {
    return WriteArc({{"README.TXT", ReadMe(), false},
                     {"MODEMS.TXT", InitStrings(), true},
                     {"BANNER.TXT", Banner(), true}});
  }
  if (name == "CHESS.ARC") {
    return WriteArc({{"CHESS.DOC", ChessDoc(), true}, {"CHESS.EXE", ChessExe(), false}});
  }
  return "";
}

}  // namespace boardmaker
