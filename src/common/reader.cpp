// Block reader and PCBoard item reader.
#include "common/reader.h"

#include <cstdlib>
#include <cstring>

namespace pelko {

void ReaderFatal(Reader& r, const std::string& message) {
  if (r.Fatal) r.Fatal(message);
  // A reader without a fatal hook, or one that came back, is a programming
  // error; stop hard.
  std::abort();
}

void ReaderStart(Reader& r, File* f, const std::string& name) {
  r.ReaderFile = f;
  r.FileName = name;
  r.ItemCounter = 1;
  ReaderFill(r);
}

// Through the plain constructor: the loan is whole before the first block
// is read, so a fatal stop that unwinds out of that read still ends it.
ReaderLoan::ReaderLoan(Reader& r, File* f, const std::string& name) : ReaderLoan(r) {
  ReaderStart(r, f, name);
}

ReaderLoan::~ReaderLoan() {
  r_.ReaderFile = nullptr;
  r_.ReaderAtEnd = true;
}

void ReaderFill(Reader& r) {
  std::memset(r.ReaderBuffer, 0, sizeof r.ReaderBuffer);
  long got = 0;
  if (r.ReaderFile != nullptr) {
    Error err;
    got = r.ReaderFile->Read(r.ReaderBuffer, sizeof r.ReaderBuffer, &err);
    if (got < 0) {
      ReaderFatal(r, "Could not read file (" + r.FileName + "), error " + std::to_string(err.Dos));
    }
  }
  r.ReaderCount = static_cast<int16_t>(got);
  r.ReaderAtEnd = got == 0;
  r.ReaderPos = 1;
}

void ReaderGetBytes(Reader& r, void* buf, int n) {
  auto* out = static_cast<uint8_t*>(buf);
  for (int i = 0; i < n; ++i) out[i] = ReaderGetByte(r);
}

int64_t ReaderOffset(Reader& r) {
  if (r.ReaderFile == nullptr) return 0;
  return r.ReaderFile->Tell() - r.ReaderCount + r.ReaderPos - 1;
}

void ReaderSeek(Reader& r, int32_t offset, SeekFrom origin) {
  int64_t target;
  if (origin == SeekFrom::kStart) {
    target = static_cast<int64_t>(offset) - 1;
  } else if (origin == SeekFrom::kNextByte) {
    target = ReaderOffset(r) + offset;
  } else {
    ReaderFatal(r, "Invalid parameters to fseek");
  }
  if (target < 0) target = 0;
  Error err;
  if (r.ReaderFile == nullptr || !r.ReaderFile->Seek(target, &err)) {
    ReaderFatal(r, "Could not seek in file (" + r.FileName + "), error " + std::to_string(err.Dos));
  }
  ReaderFill(r);
}

std::string ReadItem(Reader& r, const std::string& name, int16_t n) {
  auto next = [&]() -> uint8_t {
    uint8_t b = ReaderGetByte(r);
    if (b == 0x1A || r.ReaderAtEnd) {
      ReaderFatal(r, "Unexpected end-of-file encountered in [" + name + "].");
    }
    return b;
  };
  // A comma or a line end ends an item. Host files in the wild end their
  // lines with CR LF, LF or CR alone; a CR LF is one line end, and the CR
  // never counts towards the item's length.
  auto ends_item = [&](uint8_t b) {
    if (b == ',' || b == '\n') return true;
    if (b != '\r') return false;
    if (!r.ReaderAtEnd && r.ReaderBuffer[r.ReaderPos - 1] == '\n') next();
    return true;
  };
  while (r.ItemCounter < n) {
    if (ends_item(next())) ++r.ItemCounter;
  }
  std::string item;
  while (r.ItemCounter == n) {
    uint8_t b = next();
    if (ends_item(b)) {
      ++r.ItemCounter;
    } else {
      item.push_back(static_cast<char>(b));
      if (item.size() >= 255) ReaderFatal(r, "Item in [" + name + "] exceeds 255 characters!");
    }
  }
  return item;
}

}  // namespace pelko
