// The printer port: PELKO_LPT<n> or /dev/lp<n-1>.
#pragma once

#include <memory>
#include <string>

namespace pelko {

class Printer {
 public:
  virtual ~Printer() = default;
  /// Sends text; returns the BIOS-style status bits: 0x08 I/O error
  /// (cannot open or write), 0x20 out of paper (device full), 0x01 time-out
  /// (a write blocked over a second); 0 when all went out.
  virtual int Print(int port, const std::string& text) = 0;
};

class Programs;

/// The real printer ports, with PELKO_LPT<n> looked up in env's environment
/// (env must outlive the printer).
std::unique_ptr<Printer> MakePosixPrinter(Programs& env);

}  // namespace pelko
