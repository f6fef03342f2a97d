// The ARC decoders: stored, run expansion, squeeze (Huffman), the old
// fixed 12-bit crunch, and the dynamic 9- to 13-bit crunch.
#pragma once

#include <cstdint>
#include <string>

#include "archive/arc_reader.h"

namespace pelko {

/// Hands the gathered decoded bytes to Out.Write (unless pager.GoOn is already
/// false) and checks the watchdog; sets Out.Halt when the member should end.
void ArcFlush(ArcState& st, ArcIo& io, Pager& pager);

/// One decoded byte to the output.
inline void ArcPutByte(ArcState& st, ArcIo& io, uint8_t b, Pager& pager) {
  st.Out.Buf[st.Out.Count++] = b;
  if (st.Out.Count == kArcSinkSize) ArcFlush(st, io, pager);
}

/// The run expansion stage: 0x90 n repeats the previous byte, 0x90 0 is 0x90.
void RunExpand(ArcState& st, ArcIo& io, uint8_t b, Pager& pager);

/// Reads the squeeze tree that starts the member; reports a bad one.
void SqueezeReadTree(ArcState& st, ArcIo& io, const std::string& name, Pager& pager);
/// Next squeezed value 0..255, or -1 at the end symbol or the end of data.
int SqueezeDecode(ArcState& st, ArcIo& io);

uint16_t CrunchHash(uint16_t pred, uint8_t foll, bool newHash);
void CrunchInit(ArcState& st, bool newHash);
/// Next byte of a fixed-code crunched member, or -1 at its end.
int CrunchGet(ArcState& st, ArcIo& io);

/// Decodes a whole method-8 (squashed false) or method-9 member.
void DynDecode(ArcState& st, ArcIo& io, bool squashed, const std::string& name, Pager& pager);
/// Next code of a dynamic-crunch member, or -1 at the end of its data.
int DynGetCode(ArcState& st, ArcIo& io);

/// Decodes the member whose header was just read (st.Header, st.ArcMethod)
/// into st.Out, and flushes it. The caller resets its own output state.
void ArcDecodeMember(ArcState& st, ArcIo& io, Pager& pager);

}  // namespace pelko
