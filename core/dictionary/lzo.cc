/*
 * Expands an LZO1X stream into a byte vector, checking every input read and every output write.
 * lzo1xDecompress walks the opcode stream. A private Decoder holds the input position, the output
 * built so far and the output limit, and every literal copy and back-reference goes through its
 * methods, which throw the "compression" Error on any overrun. An opcode in the 16-31 range with
 * zero distance ends the stream, and the output must then be exactly the declared size.
 */
#include "core/dictionary/lzo.h"

#include "core/error.h"

namespace mirel::dict {
namespace {

[[noreturn]] void fail(const char* message) { throw Error("compression", message); }

class Decoder {
 public:
  Decoder(std::span<const std::uint8_t> in, std::size_t limit) : in_(in), limit_(limit) {}

  std::uint8_t next() {
    if (ip_ >= in_.size()) fail("LZO stream overrun");
    return in_[ip_++];
  }
  // A run length continued by zero bytes (each adding 255) and a final byte.
  std::size_t extended(std::size_t base) {
    std::size_t t = 0;
    std::uint8_t b;
    while ((b = next()) == 0) {
      t += 255;
      // The total is checked against the limit on each zero byte, so a long run of zeros cannot
      // grow it without bound. For example, with base 15, the bytes 0, 0, 5 give 255 + 255 + 15 +
      // 5 = 530.
      if (t > limit_) fail("LZO output exceeds the maximum block size");
    }
    return t + base + b;
  }
  void literals(std::size_t n) {
    // Both checks subtract from values that are never smaller (ip_ <= in_.size(), out_.size() <=
    // limit_), so neither subtraction can wrap.
    if (n > in_.size() - ip_) fail("LZO literal out of range");
    if (n > limit_ - out_.size()) fail("LZO output exceeds the maximum block size");
    out_.insert(out_.end(), in_.begin() + ip_, in_.begin() + ip_ + n);
    ip_ += n;
  }
  void match(std::size_t distance, std::size_t n) {
    // distance counts back from the end of the output, so 1 means the last byte written.
    if (distance == 0 || distance > out_.size()) fail("LZO match out of range");
    if (n > limit_ - out_.size()) fail("LZO output exceeds the maximum block size");
    std::size_t from = out_.size() - distance;
    // Bytes are appended one at a time because the source may overlap what is being written. With
    // distance 1 and n 4, the last byte is repeated four times.
    for (std::size_t i = 0; i < n; ++i) out_.push_back(out_[from + i]);  // may overlap
  }
  // Re-reads an input byte that was already consumed. previous(2) after an opcode and its one
  // following byte returns the opcode itself.
  std::uint8_t previous(std::size_t back) const { return in_[ip_ - back]; }
  Bytes take() { return std::move(out_); }

 private:
  std::span<const std::uint8_t> in_;
  std::size_t ip_ = 0;
  std::size_t limit_;
  Bytes out_;
};

}  // namespace

Bytes lzo1xDecompress(std::span<const std::uint8_t> in, std::size_t expectedSize,
                      std::size_t maxSize) {
  // The decoder's limit is expectedSize, so the output can never grow past it, even when maxSize
  // is larger.
  if (expectedSize > maxSize) fail("LZO output exceeds the maximum block size");
  Decoder d(in, expectedSize);
  // The first byte has its own forms. Above 17 it is a run of t-17 literals with no match before
  // it; for example, 20 copies 3 literals. A run of 4 or more literals makes the next short opcode
  // take the after-literal-run form.
  std::size_t t = d.next();
  // States: a literal run just ended (short matches then reach back 2049+
  // bytes), or a match ended with 1-3 trailing literals.
  bool afterLiteralRun;
  if (t > 17) {
    t -= 17;
    d.literals(t);
    afterLiteralRun = t >= 4;
    t = d.next();
  } else {
    afterLiteralRun = false;
    if (t < 16) {
      // t + 3 literals, or with t of 0 an extended count. For example, the bytes 0, 0, 10 give
      // extended(15) = 255 + 15 + 10 = 280, plus 3, which is 283 literals.
      d.literals(t == 0 ? d.extended(15) + 3 : t + 3);
      afterLiteralRun = true;
      t = d.next();
    }
  }
  for (;;) {
    std::size_t trailing;
    if (t >= 64) {
      // Length is 3-8 from the top three bits. For example, t = 76 followed by byte 2 gives
      // distance 1 + 3 + 16 = 20 and length 3.
      const std::size_t distance = 1 + ((t >> 2) & 7) + (std::size_t{d.next()} << 3);
      d.match(distance, (t >> 5) + 1);
      trailing = d.previous(2) & 3;
    } else if (t >= 32) {
      std::size_t len = t & 31;
      if (len == 0) len = d.extended(31);
      const std::uint8_t lo = d.next(), hi = d.next();
      // Distance comes from the upper six bits of lo and the whole of hi. For example, lo = 8 and
      // hi = 1 give 1 + 2 + 64 = 67.
      d.match(1 + (lo >> 2) + (std::size_t{hi} << 6), len + 2);
      trailing = lo & 3;
    } else if (t >= 16) {
      std::size_t len = t & 7;
      if (len == 0) len = d.extended(7);
      const std::uint8_t lo = d.next(), hi = d.next();
      // Bit 3 of t adds 0x4000, and the match distance is then offset by another 0x4000. A zero
      // value here marks the end of the stream.
      std::size_t distance = ((t & 8) << 11) + (lo >> 2) + (std::size_t{hi} << 6);
      if (distance == 0) {
        Bytes out = d.take();
        if (out.size() != expectedSize) fail("LZO stream ended before its declared length");
        return out;
      }
      d.match(distance + 0x4000, len + 2);
      trailing = lo & 3;
    } else if (afterLiteralRun) {
      // A short match right after a literal run copies 3 bytes from at least 2049 back. Otherwise,
      // the next branch copies 2 bytes from at most 1 + 3 + 255*4 = 1024 back.
      d.match(1 + 0x800 + (t >> 2) + (std::size_t{d.next()} << 2), 3);
      trailing = d.previous(2) & 3;
    } else {
      d.match(1 + (t >> 2) + (std::size_t{d.next()} << 2), 2);
      trailing = d.previous(2) & 3;
    }
    // The low two bits of the opcode (or of lo) say what follows. With 1-3, that many literals are
    // copied directly. With 0, a new byte is read: either another match (16 or above) or a literal
    // run.
    if (trailing == 0) {
      t = d.next();
      if (t >= 16) {
        afterLiteralRun = false;
        continue;
      }
      d.literals(t == 0 ? d.extended(15) + 3 : t + 3);
      afterLiteralRun = true;
      t = d.next();
    } else {
      d.literals(trailing);
      afterLiteralRun = false;
      t = d.next();
    }
  }
}

}  // namespace mirel::dict
