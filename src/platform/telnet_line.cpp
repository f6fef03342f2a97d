// The telnet line. Input is decoded as it is read and output escaped as it
// is written; what the endpoint will not take at once (answers to the
// caller's negotiation, the second half of an escaped write) waits in a
// small queue that every later call on the line moves on first; while more
// than a few answers wait there, the caller is not read, so a caller that
// never reads cannot make the door hold more. While the line is lent to the
// protocol driver a relay carries its bytes; the loan's end stops the relay
// and takes the line back, with every byte that was still on its way.
#include "platform/telnet_line.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/telnet.h"
#include "platform/telnet_relay.h"

namespace pelko {

namespace {

// The door's transmit ring holds 1024 bytes; an escaped write of that much
// is at most twice as long.
constexpr size_t kWriteChunk = 1024;

// Answers to the caller's negotiation that may wait for it before the door
// stops reading what it sends.
constexpr size_t kMaxWaiting = 4096;

class TelnetLine : public Line {
 public:
  explicit TelnetLine(std::unique_ptr<Line> inner) : inner_(std::move(inner)) {
    TelnetStart(codec_, &out_);
    Flush();
  }

  ~TelnetLine() override { TakeBack(); }

  long Read(unsigned char* buf, size_t n) override {
    if (in_.size() > in_at_) {
      const size_t k = std::min(n, in_.size() - in_at_);
      std::memcpy(buf, in_.data() + in_at_, k);
      in_at_ += k;
      if (in_at_ == in_.size()) {
        in_.clear();
        in_at_ = 0;
      }
      return static_cast<long>(k);
    }
    if (gone_ || Flush() < 0) return -1;
    if (n == 0 || Backlogged()) return 0;  // n 0: a call that only moves the queue on
    const long r = inner_->Read(buf, n);
    if (r <= 0) return r;
    std::string reply;
    const size_t k =
        TelnetDecode(codec_, TelnetInput::kText, buf, static_cast<size_t>(r), buf, &reply);
    if (!reply.empty()) {
      out_ += reply;
      Flush();
    }
    return static_cast<long>(k);
  }

  long Write(const unsigned char* buf, size_t n) override {
    if (gone_ || Flush() < 0) return -1;
    if (out_at_ < out_.size()) return 0;  // the endpoint is full
    n = std::min(n, kWriteChunk);
    if (TelnetPlain(codec_, buf, n)) return Written(inner_->Write(buf, n));
    std::string wire;
    TelnetEncode(codec_, buf, n, &wire);
    const long w =
        Written(inner_->Write(reinterpret_cast<const unsigned char*>(wire.data()), wire.size()));
    if (w < 0) return -1;
    out_.assign(wire, static_cast<size_t>(w));
    out_at_ = 0;
    return static_cast<long>(n);
  }

  void WaitReadable(int ms) override {
    if (in_.size() > in_at_ || gone_) return;
    Flush();
    // Input is not read while the caller leaves the answers unread, so
    // the wait is a pause before the next try at sending them.
    if (Backlogged()) {
      usleep(static_cast<useconds_t>(ms) * 1000);
      return;
    }
    inner_->WaitReadable(ms);
  }

  bool CarrierPresent() override {
    // Asked while the driver runs too: the relay, not the line, knows then.
    if (gone_ || (relay_ && relay_->CallerGone())) return false;
    return inner_->CarrierPresent();
  }

  bool ClearToSend() override { return inner_->ClearToSend(); }
  bool DataSetReady() override { return inner_->DataSetReady(); }

  void Close(bool hang_up) override {
    TakeBack();  // a loan left open ends with the line
    // What is queued still goes out before the line is closed or handed
    // back, if the caller takes it within half a second.
    for (int i = 0; i < 100 && !gone_ && out_at_ < out_.size(); ++i) {
      if (Flush() < 0) break;
      if (out_at_ < out_.size()) usleep(5000);
    }
    inner_->Close(hang_up);
  }

  LineLoan Lend() override {
    auto inner_loan = std::make_shared<LineLoan>(inner_->Lend());
    relay_ =
        TelnetRelay::Start(inner_loan->Handle(), &codec_, out_.substr(out_at_), in_.substr(in_at_));
    // Without a socket pair the driver gets the line itself: 0xFF is not
    // escaped then, but every other byte goes through.
    if (!relay_) return std::move(*inner_loan);
    out_.clear();
    in_.clear();
    out_at_ = in_at_ = 0;
    return LineLoan(relay_->DriverHandle(), [this, inner_loan]() mutable {
      TakeBack();
      inner_loan.reset();
    });
  }

  // Decoded input, or answers a read would move on, make a read worth its
  // call; otherwise the line below knows whether anything has arrived.
  bool InputMayWait() override {
    return in_.size() > in_at_ || out_at_ < out_.size() || inner_->InputMayWait();
  }

  bool EchoWanted() override { return TelnetDoorEchoes(codec_); }
  TerminalInfo CallerTerminal() override {
    return {codec_.TerminalType, codec_.Columns, codec_.Rows};
  }

  void Configure(const LineSettings& s) override { inner_->Configure(s); }
  bool CharacterTimed() override { return inner_->CharacterTimed(); }

  bool WaitWritable(int ms) override {
    if (gone_ || Flush() < 0) return false;
    return inner_->WaitWritable(ms);
  }

  bool WaitQueueBelow(long level, int ms) override {
    if (gone_ || Flush() < 0) return false;
    // What waits here goes only once the kernel has room for it.
    if (out_at_ < out_.size()) return false;
    return inner_->WaitQueueBelow(level, ms);
  }

  long OutputRoom() override {
    if (out_at_ < out_.size()) return 0;  // what waits here goes first
    return inner_->OutputRoom();
  }

  bool WaitOutputRoom(int ms) override {
    if (gone_ || Flush() < 0) return false;
    if (out_at_ < out_.size()) return false;
    return inner_->WaitOutputRoom(ms);
  }

  long OutputQueued() override {
    const long queued = inner_->OutputQueued();
    if (queued < 0) return queued;
    // What waits here is on its way to the caller as much as the kernel's.
    return queued + static_cast<long>(out_.size() - out_at_);
  }

 private:
  long Written(long w) {
    if (w < 0) gone_ = true;
    return w;
  }

  // Moves queued bytes on; -1 once the caller has gone.
  int Flush() {
    while (out_at_ < out_.size()) {
      const long w = Written(inner_->Write(
          reinterpret_cast<const unsigned char*>(out_.data()) + out_at_, out_.size() - out_at_));
      if (w < 0) return -1;
      if (w == 0) return 0;
      out_at_ += static_cast<size_t>(w);
    }
    out_.clear();
    out_at_ = 0;
    return 0;
  }

  bool Backlogged() const { return out_.size() - out_at_ > kMaxWaiting; }

  // Ends the driver's loan: stops the relay and keeps what it still held.
  void TakeBack() {
    if (!relay_) return;
    std::string to_caller, from_caller;
    relay_->Stop(&to_caller, &from_caller);
    if (relay_->CallerGone()) gone_ = true;
    relay_.reset();
    out_ = std::move(to_caller);
    out_at_ = 0;
    in_ = std::move(from_caller);
    in_at_ = 0;
  }

  std::unique_ptr<Line> inner_;
  TelnetCodec codec_;
  std::string out_, in_;
  size_t out_at_ = 0, in_at_ = 0;
  bool gone_ = false;
  std::unique_ptr<TelnetRelay> relay_;
};

}  // namespace

std::unique_ptr<Line> MakeTelnetLine(std::unique_ptr<Line> inner) {
  return std::make_unique<TelnetLine>(std::move(inner));
}

std::unique_ptr<Line> OpenTelnetLine(int port, const std::string& inner_endpoint,
                                     const LineSettings& s, Error* err) {
  // Telnet on telnet makes no sense, and nothing after the prefix is a
  // setting cut short, not a device without a name.
  if (inner_endpoint.empty() || inner_endpoint.rfind("telnet:", 0) == 0) {
    *err = TextError("telnet: needs one endpoint after it (fd:N, tcp:HOST:PORT or stdio)");
    return nullptr;
  }
  std::unique_ptr<Line> inner = OpenLine(port, inner_endpoint, s, err);
  if (!inner) return nullptr;
  return MakeTelnetLine(std::move(inner));
}

}  // namespace pelko
