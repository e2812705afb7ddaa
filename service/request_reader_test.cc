/*
 * Tests `RequestReader` by feeding it whole requests or pieces of a fixed size, as a slow client
 * would. Each test checks the resulting state, the parsed request and the bytes left in the input.
 * Small limits (a 256-byte head, 8 headers, a 1024-byte body) keep the refusal cases short. A
 * parameterised table runs every malformed request twice, byte by byte and in one piece, and
 * expects the same failure status both times.
 */
#include "service/request_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace mirel::service {
namespace {

// The fields in order: head bytes, header count, body bytes.
RequestLimits smallLimits() { return RequestLimits{256, 8, 1024}; }

// Feeds `bytes` in pieces of `step` bytes, as a slow client would send them.
RequestReader::State feed(RequestReader& reader, std::string& pending, const std::string& bytes,
                          std::size_t step) {
  RequestReader::State state = reader.state();
  for (std::size_t at = 0; at < bytes.size(); at += step) {
    pending += bytes.substr(at, step);
    // The reader removes what it used from `pending`. Bytes it cannot use yet stay there for the
    // next piece.
    state = reader.read(pending);
  }
  return state;
}

TEST(RequestReader, ReadsAHeadAndLeavesThePipelinedRest) {
  RequestReader reader(smallLimits());
  // The leading CRLF is skipped. Everything after the head's blank line, here "GET /next", is left
  // in the input.
  std::string input =
      "\r\nGET /api/health?x=1 HTTP/1.1\r\nHost: a\r\nX-Two:  spaced value \r\n\r\nGET /next";
  EXPECT_EQ(reader.read(input), RequestReader::State::kComplete);
  EXPECT_EQ(reader.request().method, "GET");
  EXPECT_EQ(reader.request().target, "/api/health?x=1");
  ASSERT_EQ(reader.request().headers.size(), 2u);
  // Surrounding spaces of a header value are trimmed, while inner spaces stay.
  EXPECT_EQ(reader.request().headers[1].second, "spaced value");
  EXPECT_TRUE(reader.keepAlive());
  EXPECT_EQ(input, "GET /next");
}

TEST(RequestReader, ReadsTheSameRequestByteByByte) {
  // Bare "\n" line endings are accepted as well as "\r\n".
  std::string bytes = "POST /api/translate HTTP/1.1\nContent-Length: 5\nConnection: close\n\nhello";
  RequestReader reader(smallLimits());
  std::string pending;
  // With everything except the 5 body bytes fed, the head is complete and the reader waits in
  // kBody.
  EXPECT_EQ(feed(reader, pending, bytes.substr(0, bytes.size() - 5), 1),
            RequestReader::State::kBody);
  EXPECT_TRUE(reader.headComplete());
  EXPECT_EQ(feed(reader, pending, "hello", 1), RequestReader::State::kComplete);
  EXPECT_EQ(reader.request().body, "hello");
  EXPECT_FALSE(reader.keepAlive());
  EXPECT_TRUE(pending.empty());
}

TEST(RequestReader, DecodesChunkedBodiesAndDropsTrailers) {
  RequestReader reader(smallLimits());
  std::string pending;
  std::string bytes =
      "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
      "5;name=value\r\nhello\r\n6\r\n world\r\n0\r\nX-Trailer: t\r\n\r\nNEXT";
  EXPECT_EQ(feed(reader, pending, bytes, 3), RequestReader::State::kComplete);
  EXPECT_EQ(reader.request().body, "hello world");
  EXPECT_EQ(pending, "NEXT");
}

TEST(RequestReader, ConnectionHandlingFollowsTheVersion) {
  struct Case {
    const char* head;
    bool keepAlive;
    bool legacy;
  };
  for (const Case& c : {
           // HTTP/1.1 stays open unless "Close" appears in any letter case. HTTP/1.0 closes unless
           // "keep-alive" is sent.
           Case{"GET / HTTP/1.1\r\n\r\n", true, false},
           Case{"GET / HTTP/1.1\r\nConnection: Upgrade, Close\r\n\r\n", false, false},
           Case{"GET / HTTP/1.0\r\n\r\n", false, true},
           Case{"GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", true, true},
       }) {
    RequestReader reader(smallLimits());
    std::string input = c.head;
    EXPECT_EQ(reader.read(input), RequestReader::State::kComplete) << c.head;
    EXPECT_EQ(reader.keepAlive(), c.keepAlive) << c.head;
    EXPECT_EQ(reader.legacyVersion(), c.legacy) << c.head;
  }
}

TEST(RequestReader, ExpectContinueOnlyWithABody) {
  RequestReader withBody(smallLimits());
  std::string input = "PUT /x HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\n";
  EXPECT_EQ(withBody.read(input), RequestReader::State::kBody);
  EXPECT_TRUE(withBody.expectsContinue());

  RequestReader withoutBody(smallLimits());
  input = "PUT /x HTTP/1.1\r\nExpect: 100-continue\r\n\r\n";
  // A request with no body completes at once and never expects 100 Continue.
  EXPECT_EQ(withoutBody.read(input), RequestReader::State::kComplete);
  EXPECT_FALSE(withoutBody.expectsContinue());
}

struct Refusal {
  const char* name;
  std::string bytes;
  int status;
};

class RefusedRequest : public testing::TestWithParam<Refusal> {};

// Each is refused as soon as the head (or the offending chunk line) is in,
// whole or one byte at a time, without waiting for any body.
TEST_P(RefusedRequest, FailsWithItsStatus) {
  // A step of the whole length feeds the request in one piece, and a step of 1 feeds it byte by
  // byte.
  for (std::size_t step : {std::size_t{1}, GetParam().bytes.size()}) {
    RequestReader reader(smallLimits());
    std::string pending;
    EXPECT_EQ(feed(reader, pending, GetParam().bytes, step), RequestReader::State::kFailed)
        << "step " << step;
    EXPECT_EQ(reader.failureStatus(), GetParam().status) << "step " << step;
    EXPECT_FALSE(reader.failureMessage().empty());
  }
}

std::string post(const std::string& headers) {
  // The request line, a Host header, the given headers, then the blank line that ends the head.
  return "POST /api/translate HTTP/1.1\r\nHost: a\r\n" + headers + "\r\n";
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedRequest,
    testing::Values(
        Refusal{"Negative", post("Content-Length: -1\r\n"), 400},
        Refusal{"Signed", post("Content-Length: +5\r\n"), 400},
        Refusal{"NotANumber", post("Content-Length: 1e3\r\n"), 400},
        Refusal{"Empty", post("Content-Length:\r\n"), 400},
        Refusal{"List", post("Content-Length: 10, 10\r\n"), 400},
        Refusal{"Conflicting", post("Content-Length: 10\r\nContent-Length: 11\r\n"), 400},
        Refusal{"LengthAndChunked", post("Content-Length: 10\r\nTransfer-Encoding: chunked\r\n"),
                400},
        Refusal{"OverTheLimit", post("Content-Length: 1000000000000\r\n"), 413},
        Refusal{"BeyondSizeT", post("Content-Length: 123456789012345678901234567890\r\n"), 413},
        Refusal{"UnknownCoding", post("Transfer-Encoding: gzip, chunked\r\n"), 501},
        Refusal{"ChunkOverTheLimit",
                post("Transfer-Encoding: chunked\r\n") + "10\r\n0123456789abcdef\r\n800\r\n", 413},
        Refusal{"HugeChunk", post("Transfer-Encoding: chunked\r\n") + "fffffffffffffffff\r\n", 413},
        Refusal{"BadChunkSize", post("Transfer-Encoding: chunked\r\n") + "zz\r\n", 400},
        Refusal{"EndlessHead", "GET / HTTP/1.1\r\nX-Long: " + std::string(400, 'a'), 431},
        Refusal{"TooManyHeaders",
                post(std::string("X: 1\r\n") + "X: 2\r\nX: 3\r\nX: 4\r\n" +
                     "X: 5\r\nX: 6\r\nX: 7\r\nX: 8\r\n"),
                431},
        Refusal{"Folded", post("X-A: 1\r\n  continued\r\n"), 400},
        Refusal{"SpaceBeforeColon", post("Content-Length : 5\r\n"), 400},
        Refusal{"StrayCarriageReturn", post("X-A: 1\r2\r\n"), 400},
        Refusal{"NoVersion", "GET /\r\n\r\n", 400},
        Refusal{"OtherVersion", "GET / HTTP/2.0\r\n\r\n", 505},
        Refusal{"ControlInTarget", std::string("GET /a\x01 HTTP/1.1\r\n\r\n"), 400}),
    [](const testing::TestParamInfo<Refusal>& param) { return param.param.name; });

}  // namespace
}  // namespace mirel::service
