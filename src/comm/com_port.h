// The serial driver: two rings between the door and the caller's line, with
// XON/XOFF and CTS flow control, carrier watch, and keep-or-hang-up close.
// The line is serviced by polling (ComService) from every wait and output
// call, with the rules an interrupt handler would apply.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/clock.h"
#include "platform/line.h"

namespace pelko {

struct ComPort {
  bool IsOpen = false;
  int16_t TxCount = 0;
  int32_t LoopsPerMs = 1;
  std::unique_ptr<Line> Endpoint;
  Clock* Time = nullptr;
};

void ComSetupBuffers(ComPort& c, int16_t rx_size, int16_t tx_size, int16_t xoff_level,
                     int16_t xoff_repeat_level, int16_t xon_level);
/// Takes over an opened endpoint (see platform/line.h) for port 1..4.
bool ComOpen(ComPort& c, std::unique_ptr<Line> endpoint, int port, uint16_t rate, char parity,
             int data_bits, int stop_bits);
void ComClose(ComPort& c, bool hang_up);
void ComSendByte(ComPort& c, uint8_t b);
bool ComReadByte(ComPort& c, uint8_t* b);
bool ComCarrierLost(ComPort& c);
void ComResumeOutput(ComPort& c);
void ComPurgeInput(ComPort& c);
/// Moves bytes between the endpoint and the rings.
void ComService(ComPort& c);

}  // namespace pelko
