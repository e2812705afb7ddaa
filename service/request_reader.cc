/*
 * Parses one HTTP/1.x request incrementally from a byte string that the caller keeps appending to,
 * consuming bytes from its front. `read` runs `readHead` while in kHead, then, in the same call,
 * either `readFixedBody` or `readChunkedBody` once the head has switched the state to kBody. Every
 * path that rejects input goes through `fail`, which records a status and message and leaves the
 * state at kFailed. Because `read` acts only in kHead and kBody, nothing more is consumed after
 * completion or failure. Bytes beyond the request stay in the caller's string for the next reader.
 */
#include "service/request_reader.h"

#include <limits>
#include <string_view>
#include <vector>

#include "core/base/ascii.h"
#include "core/base/text_codec.h"

namespace mirel::service {

namespace {

// A chunk-size line ("1a2b;ext=1") longer than this is not a client's.
constexpr std::size_t kMaxChunkLine = 1024;

// The RFC 9110 `tchar` set: letters, digits and these fifteen symbols. Method names and header
// names must consist of these characters only.
bool isTokenChar(char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isToken(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!isTokenChar(c)) return false;
  }
  return true;
}

// Visible characters and the space and tab between them; no control bytes.
bool isFieldValue(std::string_view text) {
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    // The comparison uses the unsigned byte, so 0x01 is rejected while bytes 0x80 and above pass.
    // Tab is the only control byte allowed.
    if ((byte < 0x20 && c != '\t') || byte == 0x7f) return false;
  }
  return true;
}

// Calls `each` with every trimmed, non-empty element of a comma-separated list.
template <typename Each>
void forEachListElement(std::string_view list, Each each) {
  while (!list.empty()) {
    std::size_t comma = list.find(',');
    std::string_view element = trimAscii(list.substr(0, comma), kHttpWhitespace);
    // Empty elements are skipped, so "close, , " yields only "close", and an all-comma list yields
    // nothing.
    if (!element.empty()) each(element);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
}

// The line without its "\r\n" or "\n" ending.
std::string_view withoutLineEnd(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  // '\n' is removed before '\r', so both "abc\r\n" and "abc\n" give "abc".
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// Decimal digits only, as Content-Length requires; a sign, spaces or a list
// make it unusable. Values beyond size_t saturate: they exceed any limit.
bool parseLength(std::string_view text, std::size_t& value) {
  if (text.empty()) return false;
  value = 0;
  constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    auto digit = static_cast<std::size_t>(c - '0');
    // If `value * 10 + digit` would overflow, it is pinned to the maximum, and every later digit
    // keeps it there. "123456789012345678901234567890" therefore parses to SIZE_MAX, which exceeds
    // any body limit and leads to 413 rather than 400.
    value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
  }
  return true;
}

}  // namespace

RequestReader::RequestReader(RequestLimits limits) : limits_(limits) {}

// Sets the terminal state. Later `read` calls return kFailed without touching the input.
RequestReader::State RequestReader::fail(int status, std::string message) {
  state_ = State::kFailed;
  failureStatus_ = status;
  failureMessage_ = std::move(message);
  return state_;
}

RequestReader::State RequestReader::read(std::string& input) {
  // No `else` follows, because a head that arrives together with its body bytes must be consumed
  // in one call. `readHead` sets kBody, and the body branch then takes what is already there.
  if (state_ == State::kHead) readHead(input);
  if (state_ == State::kBody) {
    if (chunked_) {
      readChunkedBody(input);
    } else {
      readFixedBody(input);
    }
  }
  return state_;
}

RequestReader::State RequestReader::readHead(std::string& input) {
  // Blank lines before a request line are left-overs of the previous request.
  if (scanned_ == 0) {
    std::size_t skip = 0;
    while (skip < input.size() && (input[skip] == '\r' || input[skip] == '\n')) ++skip;
    input.erase(0, skip);
  }
  // Rescanning starts two bytes back so that a terminator split across reads is still found. If
  // "\r\n\r" ended the last read and "\n" arrives, the search restarts at that '\n' and sees
  // "\n\r\n".
  std::size_t from = scanned_ >= 2 ? scanned_ - 2 : 0;
  std::size_t end = std::string::npos;
  for (std::size_t i = input.find('\n', from); i != std::string::npos;
       i = input.find('\n', i + 1)) {
    // A blank line is "\n\n" or "\n\r\n". `end` is the index just past it, so the head includes
    // its terminator.
    if (i + 1 < input.size() && input[i + 1] == '\n') {
      end = i + 2;
      break;
    }
    if (i + 2 < input.size() && input[i + 1] == '\r' && input[i + 2] == '\n') {
      end = i + 3;
      break;
    }
  }
  if (end == std::string::npos) {
    scanned_ = input.size();
    // The limit is also checked while the head is incomplete, so a client that never sends the
    // blank line fails once it passes `maxHeadBytes`. With 256 bytes, the 400-byte "X-Long" header
    // fails before any terminator.
    if (input.size() > limits_.maxHeadBytes) {
      return fail(431,
                  "The request head exceeds " + std::to_string(limits_.maxHeadBytes) + " bytes");
    }
    return state_;
  }
  if (end > limits_.maxHeadBytes) {
    return fail(431, "The request head exceeds " + std::to_string(limits_.maxHeadBytes) + " bytes");
  }
  // The head is copied before being erased, because `lines` holds views into this copy.
  std::string head = input.substr(0, end);
  input.erase(0, end);

  std::vector<std::string_view> lines;
  std::string_view rest = head;
  while (!rest.empty()) {
    std::size_t newline = rest.find('\n');
    std::string_view line = withoutLineEnd(rest.substr(0, newline + 1));
    rest.remove_prefix(newline + 1);
    // The empty line is the terminator. Lines are never empty before it, which makes `front()`
    // below valid.
    if (line.empty()) break;
    // A '\r' left inside a line after its ending is removed, such as in "X-A: 1\r2", is rejected
    // rather than treated as a line break.
    if (line.find('\r') != std::string_view::npos) return fail(400, "Stray carriage return");
    lines.push_back(line);
  }
  if (lines.empty()) return fail(400, "The request has no request line");

  // METHOD SP target SP HTTP/1.x
  std::string_view requestLine = lines.front();
  std::size_t firstSpace = requestLine.find(' ');
  std::size_t lastSpace = requestLine.rfind(' ');
  // With a single space, as in "GET /", both searches find the same position and the line is
  // malformed.
  if (firstSpace == std::string_view::npos || lastSpace == firstSpace) {
    return fail(400, "Malformed request line");
  }
  std::string_view method = requestLine.substr(0, firstSpace);
  std::string_view target = requestLine.substr(firstSpace + 1, lastSpace - firstSpace - 1);
  std::string_view version = requestLine.substr(lastSpace + 1);
  // The target lies between the first and last spaces, so an extra space, as in "GET /a b
  // HTTP/1.1", ends up inside it and is refused.
  if (!isToken(method) || target.empty() || target.find(' ') != std::string_view::npos ||
      !isFieldValue(target) || target.find('\t') != std::string_view::npos) {
    return fail(400, "Malformed request line");
  }
  if (version == "HTTP/1.0") {
    legacyVersion_ = true;
  } else if (version != "HTTP/1.1") {
    // Any other "HTTP/" version, for example "HTTP/2.0", gets 505. Anything not starting with
    // "HTTP/" is a 400.
    if (version.starts_with("HTTP/")) return fail(505, "Only HTTP/1.1 and HTTP/1.0 are served");
    return fail(400, "Malformed request line");
  }
  request_.method = std::string(method);
  request_.target = std::string(target);

  // The request line is not counted. With a limit of 8, a head holding Host plus eight more
  // headers has 9 and fails.
  if (lines.size() - 1 > limits_.maxHeaderCount) {
    return fail(431, "More than " + std::to_string(limits_.maxHeaderCount) + " headers");
  }
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    // Folded continuation lines are obsolete and a known smuggling vector.
    if (line.front() == ' ' || line.front() == '\t') return fail(400, "Folded header line");
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return fail(400, "Malformed header line");
    std::string_view name = line.substr(0, colon);
    // Only the value is trimmed. In "Content-Length : 5" the name keeps its trailing space, fails
    // `isToken`, and gives 400.
    std::string_view value = trimAscii(line.substr(colon + 1), kHttpWhitespace);
    if (!isToken(name)) return fail(400, "Malformed header name");
    if (!isFieldValue(value)) return fail(400, "Control character in a header value");
    request_.headers.emplace_back(std::string(name), std::string(value));
  }

  // Framing and connection handling, decided before any body byte is read.
  keepAlive_ = !legacyVersion_;
  bool hasLength = false;
  std::size_t length = 0;
  std::string transferCodings;
  for (const auto& [name, value] : request_.headers) {
    if (equalsIgnoreCase(name, "Content-Length")) {
      std::size_t parsed = 0;
      if (!parseLength(value, parsed)) return fail(400, "Invalid Content-Length");
      // Repeated Content-Length headers with equal values are accepted. Differing ones are
      // rejected.
      if (hasLength && parsed != length) return fail(400, "Conflicting Content-Length headers");
      hasLength = true;
      length = parsed;
    } else if (equalsIgnoreCase(name, "Transfer-Encoding")) {
      // Several Transfer-Encoding headers are joined into one comma list, so they count as codings
      // of a single list.
      if (!transferCodings.empty()) transferCodings += ',';
      transferCodings += value;
    } else if (equalsIgnoreCase(name, "Connection")) {
      forEachListElement(value, [this](std::string_view option) {
        if (equalsIgnoreCase(option, "close")) keepAlive_ = false;
        if (equalsIgnoreCase(option, "keep-alive") && legacyVersion_) keepAlive_ = true;
      });
    } else if (equalsIgnoreCase(name, "Expect")) {
      // Only the last Expect header counts, and HTTP/1.0 never expects 100 Continue.
      expectsContinue_ = !legacyVersion_ && equalsIgnoreCase(value, "100-continue");
    }
  }
  if (!transferCodings.empty()) {
    if (hasLength) return fail(400, "Content-Length and Transfer-Encoding together");
    if (legacyVersion_) return fail(400, "Transfer-Encoding in an HTTP/1.0 request");
    std::vector<std::string_view> codings;
    forEachListElement(transferCodings,
                       [&codings](std::string_view coding) { codings.push_back(coding); });
    // Exactly one coding, and it must be "chunked". "gzip, chunked" has two and gets 501.
    if (codings.size() != 1 || !equalsIgnoreCase(codings.front(), "chunked")) {
      return fail(501, "Only the chunked transfer coding is accepted");
    }
    chunked_ = true;
  } else if (length > limits_.maxBodyBytes) {
    return fail(413, "The request body is too large");
  }
  bodyRemaining_ = chunked_ ? 0 : length;
  // Without a body there is nothing to wait for, so no 100 Continue is sent even if the client
  // asked for it.
  if (!chunked_ && length == 0) expectsContinue_ = false;
  headDone_ = true;
  state_ = chunked_ || length > 0 ? State::kBody : State::kComplete;
  return state_;
}

RequestReader::State RequestReader::readFixedBody(std::string& input) {
  // Never more than the declared length is taken. Any bytes after it belong to the next request.
  std::size_t take = std::min(bodyRemaining_, input.size());
  request_.body.append(input, 0, take);
  input.erase(0, take);
  bodyRemaining_ -= take;
  if (bodyRemaining_ == 0) state_ = State::kComplete;
  return state_;
}

RequestReader::State RequestReader::readChunkedBody(std::string& input) {
  // Each step either consumes bytes and loops, or returns to wait for more input. The loop ends
  // once the trailer completes or `fail` runs.
  while (state_ == State::kBody && !input.empty()) {
    switch (chunkStep_) {
      case ChunkStep::kSize: {
        std::size_t newline = input.find('\n');
        if (newline == std::string::npos) {
          // Without a newline, the step waits unless the partial line already exceeds
          // `kMaxChunkLine`.
          if (input.size() > kMaxChunkLine) return fail(400, "Malformed chunk size");
          return state_;
        }
        if (newline > kMaxChunkLine) return fail(400, "Malformed chunk size");
        std::string_view line = withoutLineEnd(std::string_view(input).substr(0, newline + 1));
        // Chunk extensions after ';' are ignored, so "5;name=value" gives the digits "5".
        std::string_view digits = trimAscii(line.substr(0, line.find(';')), kHttpWhitespace);
        if (digits.empty()) return fail(400, "Malformed chunk size");
        std::size_t size = 0;
        bool tooLarge = false;
        for (char c : digits) {
          int digit = hexDigitValue(c);
          if (digit < 0) return fail(400, "Malformed chunk size");
          // Once the 17th hex digit arrives in a 64-bit size, `tooLarge` is set. The loop still
          // checks the remaining characters, so "fffffffffffffffff" gives 413 while "fz" gives
          // 400.
          if (size > (std::numeric_limits<std::size_t>::max() >> 4)) tooLarge = true;
          size = (size << 4) | static_cast<std::size_t>(digit);
        }
        input.erase(0, newline + 1);
        // This subtraction cannot go below zero, because every accepted chunk keeps the body
        // within the limit. With a 1024-byte limit and 16 bytes already read, a chunk of 0x800 =
        // 2048 exceeds 1008 and fails.
        if (tooLarge || size > limits_.maxBodyBytes - request_.body.size()) {
          return fail(413, "The request body is too large");
        }
        bodyRemaining_ = size;
        // A size of 0 is the last chunk, and the trailer follows it.
        chunkStep_ = size == 0 ? ChunkStep::kTrailer : ChunkStep::kData;
        break;
      }
      case ChunkStep::kData: {
        std::size_t take = std::min(bodyRemaining_, input.size());
        request_.body.append(input, 0, take);
        input.erase(0, take);
        bodyRemaining_ -= take;
        if (bodyRemaining_ == 0) chunkStep_ = ChunkStep::kDataEnd;
        break;
      }
      case ChunkStep::kDataEnd: {
        // A chunk's data must be followed by "\n" or "\r\n". A lone '\r' at the end of the input
        // waits for the next byte.
        if (input[0] == '\n') {
          input.erase(0, 1);
        } else if (input[0] == '\r') {
          if (input.size() < 2) return state_;
          if (input[1] != '\n') return fail(400, "Malformed chunk ending");
          input.erase(0, 2);
        } else {
          return fail(400, "Malformed chunk ending");
        }
        chunkStep_ = ChunkStep::kSize;
        break;
      }
      case ChunkStep::kTrailer: {
        // Trailer fields are read and dropped; none of them matters here.
        std::size_t newline = input.find('\n');
        std::size_t lineBytes = newline == std::string::npos ? input.size() : newline + 1;
        // The trailer shares the head byte limit, including a partial line that has not yet
        // reached its newline.
        if (trailerBytes_ + lineBytes > limits_.maxHeadBytes) {
          return fail(431, "The request trailer is too large");
        }
        if (newline == std::string::npos) return state_;
        std::string_view line = withoutLineEnd(std::string_view(input).substr(0, newline + 1));
        // An empty trailer line ends the request. Bytes after it stay in `input`.
        bool last = line.empty();
        trailerBytes_ += lineBytes;
        input.erase(0, newline + 1);
        if (last) state_ = State::kComplete;
        break;
      }
    }
  }
  return state_;
}

}  // namespace mirel::service
