// Reads one HTTP/1.1 request out of bytes as they arrive, without a socket:
// the standalone server feeds it whatever a connection delivered and asks
// whether the head, the body or the whole request is there yet.
//
// Framing is checked as soon as the head is complete, before any body byte
// is taken: a Content-Length that is not a plain decimal number, disagreeing
// Content-Length headers, Content-Length beside Transfer-Encoding (the
// request-smuggling shapes) fail with 400, a declared body over the limit
// with 413, an unknown transfer coding with 501. A head that outgrows its
// limit fails with 431 however slowly it arrives.
#pragma once

#include <cstddef>
#include <string>

#include "service/http_message.h"

namespace mirel::service {

struct RequestLimits {
  std::size_t maxHeadBytes = 32 * 1024;  // request line and headers together
  std::size_t maxHeaderCount = 100;
  std::size_t maxBodyBytes = 32 * 1024 * 1024;
};

class RequestReader {
 public:
  enum class State {
    kHead,      // the request line and headers are still arriving
    kBody,      // the head is complete; body bytes are still arriving
    kComplete,  // request() holds the whole request
    kFailed,    // the request is unusable; see failureStatus()
  };

  explicit RequestReader(RequestLimits limits);

  // Takes what it can use from the front of `input` and removes it; bytes of
  // a following (pipelined) request stay in `input`. Nothing more is taken
  // once the request is complete or has failed.
  State read(std::string& input);

  State state() const { return state_; }
  // The head arrived and its framing was accepted; from here on, bytes are
  // body bytes.
  bool headComplete() const { return headDone_; }
  // The client waits for "100 Continue" before it sends the body.
  bool expectsContinue() const { return expectsContinue_; }
  // The connection may carry another request after this one's answer.
  bool keepAlive() const { return keepAlive_; }
  // HTTP/1.0: no chunked answers.
  bool legacyVersion() const { return legacyVersion_; }

  // The request; complete once state() is kComplete. `remoteAddress` is left
  // for the caller.
  HttpRequest& request() { return request_; }
  // Body bytes taken so far.
  std::size_t bodyBytes() const { return request_.body.size(); }

  // 400, 413, 431, 501 or 505 once state() is kFailed, with a message for
  // the error body.
  int failureStatus() const { return failureStatus_; }
  const std::string& failureMessage() const { return failureMessage_; }

 private:
  State fail(int status, std::string message);
  State readHead(std::string& input);
  State readFixedBody(std::string& input);
  State readChunkedBody(std::string& input);

  enum class ChunkStep { kSize, kData, kDataEnd, kTrailer };

  RequestLimits limits_;
  State state_ = State::kHead;
  bool headDone_ = false;
  bool expectsContinue_ = false;
  bool keepAlive_ = true;
  bool legacyVersion_ = false;
  bool chunked_ = false;
  std::size_t bodyRemaining_ = 0;  // fixed length, or the current chunk
  ChunkStep chunkStep_ = ChunkStep::kSize;
  std::size_t trailerBytes_ = 0;
  std::size_t scanned_ = 0;  // head bytes already searched for the blank line
  HttpRequest request_;
  int failureStatus_ = 0;
  std::string failureMessage_;
};

}  // namespace mirel::service
