// The one error value the door's seams hand back: a call returns false (or
// an empty value) and fills an Error. Dos is the DOS error number the
// caller's texts show ("error 5"); Text says what went wrong in words.
#pragma once

#include <string>
#include <utility>

namespace pelko {

struct Error {
  int Dos = 0;       // DOS error number; 0 when the failure has none
  std::string Text;  // the reason, for the sysop's log and the caller

  bool Set() const { return Dos != 0 || !Text.empty(); }
};

/// Maps an errno value to the DOS error number the door shows.
int DosErrorFromErrno(int e);
/// The system's reason for a DOS error number as DosErrorFromErrno gives
/// it ("Permission denied", "No space left on device", ...).
std::string DosErrorText(int dos_error);

/// A DOS error with the system's reason for it.
inline Error DosError(int dos) {
  return Error{dos, DosErrorText(dos)};
}
/// The error an errno value stands for.
inline Error ErrnoError(int e) {
  return DosError(DosErrorFromErrno(e));
}
/// An error that is only words (no DOS number goes with it).
inline Error TextError(std::string text) {
  return Error{0, std::move(text)};
}

}  // namespace pelko
