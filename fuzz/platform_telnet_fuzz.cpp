// Fuzzes the telnet decoder with whatever a caller may send: a stream cut
// into reads at the places the input picks, decoded as the door's prompts
// and as a protocol driver's data. The data never outgrows the bytes read,
// answers stay within a bounded few per command received, and any data sent
// by a binary peer comes back unchanged, however it is cut.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/telnet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pelko;
  if (size < 2) return 0;
  const uint8_t cut = static_cast<uint8_t>(data[0] | 1);  // the length of each read
  const TelnetInput mode = (data[1] & 1) ? TelnetInput::kBinary : TelnetInput::kText;
  data += 2;
  size -= 2;

  TelnetCodec door;
  std::string reply;
  TelnetStart(door, &reply);
  reply.clear();
  std::vector<uint8_t> buf;
  std::string decoded;
  for (size_t at = 0; at < size; at += cut) {
    const size_t n = size - at < cut ? size - at : cut;
    buf.assign(data + at, data + at + n);
    const size_t k = TelnetDecode(door, mode, buf.data(), n, buf.data(), &reply);
    // An answer is three bytes, and so is the command it answers; a client
    // that offers its terminal type is asked for it besides (six more).
    if (k > n || reply.size() > 3 * (at + n)) std::abort();
    decoded.append(reinterpret_cast<const char*>(buf.data()), k);
  }

  // What the door sends to a peer in binary mode arrives as it was sent.
  TelnetCodec sender, receiver;
  sender.Us[telnet::kBinary] = true;
  receiver.Him[telnet::kBinary] = true;
  std::string wire;
  TelnetEncode(sender, reinterpret_cast<const uint8_t*>(decoded.data()), decoded.size(), &wire);
  std::string back;
  for (size_t at = 0; at < wire.size(); at += cut) {
    const size_t n = wire.size() - at < cut ? wire.size() - at : cut;
    buf.assign(wire.begin() + static_cast<std::ptrdiff_t>(at),
               wire.begin() + static_cast<std::ptrdiff_t>(at + n));
    std::string none;
    const size_t k = TelnetDecode(receiver, TelnetInput::kBinary, buf.data(), n, buf.data(), &none);
    if (!none.empty()) std::abort();
    back.append(reinterpret_cast<const char*>(buf.data()), k);
  }
  if (back != decoded) std::abort();
  return 0;
}
