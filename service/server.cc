/*
 * An epoll HTTP/1.1 server split between one loop thread and a pool of workers. The loop accepts
 * connections, applies per-client and total limits, reads bytes into a RequestReader, enforces
 * head, body, write and idle deadlines, and moves each connection through the Phase states. A
 * complete request becomes a Job on a shared queue; a worker calls Service::handle, writes the
 * encoded answer (whole or streamed, chunked for HTTP/1.1) into the connection's Outbox, then
 * posts the connection id to a ready list and wakes the loop through an eventfd so the loop does
 * the sending. bind() must come before run(); stop() only sets a flag and wakes the loop, which
 * lets busy requests finish before run() joins the workers.
 */
#include "service/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/base/ascii.h"
#include "core/error.h"
#include "service/request_reader.h"
#include "service/responses.h"

namespace mirel::service {

namespace {

using Clock = std::chrono::steady_clock;

// One recv per readiness event; epoll is level-triggered here, so anything left unread signals
// again on the next wait.
constexpr std::size_t kReadChunk = 64 * 1024;
// Accepts per wake-up, so that a flood of connections cannot starve reads.
constexpr int kAcceptBurst = 64;
// A streaming answer's producer waits while this much is still unsent.
constexpr std::size_t kStreamHighWater = 256 * 1024;
// After refusing a request whose body was not read, the connection keeps
// swallowing what the client still sends for this long, so that closing it
// does not reset the connection before the client has read the refusal.
constexpr std::chrono::milliseconds kLingerTime{2000};
// Descriptors kept free of connections: the service's own outgoing
// requests, its database and the server's own need them.
constexpr std::size_t kReservedDescriptors = 64;
// slowClosed and overLimit are logged at most once per interval and then reset.
constexpr std::chrono::minutes kReportInterval{1};

// Bytes on their way to a connection. The owning loop sends them; a worker
// answering the connection's request appends them.
struct Outbox {
  // Guards every field below; the loop and one worker touch the same Outbox.
  std::mutex mutex;
  // Signalled by the loop after each send and on drop, which wakes a streaming worker waiting on
  // kStreamHighWater.
  std::condition_variable drained;
  std::string bytes;
  std::size_t sent = 0;     // prefix of `bytes` already written
  bool finished = false;    // the whole answer is in `bytes`
  bool closeAfter = false;  // close the connection once it is written
  // Once set, a worker stops producing and returns without touching the connection again.
  bool dead = false;        // the connection is gone; stop producing

  // Unsent bytes; e.g. bytes of 1000 with sent 600 leaves 400 to write.
  std::size_t pending() const { return bytes.size() - sent; }
};

// The loop reads only in kHead, kIdle, kBody and kLinger; in kBusy EPOLLIN is removed so pipelined
// bytes wait in `input`.
enum class Phase {
  kHead,    // request head arriving (a new connection starts here)
  kIdle,    // kept alive, waiting for the next request's first byte
  kBody,    // request body arriving
  kBusy,    // a worker or the loop is answering; nothing is read
  kLinger,  // refusal written; swallowing input until the client closes
};

// Owned by the loop alone; workers reach it only through its id and shared Outbox.
struct Connection {
  std::uint64_t id = 0;
  int fd = -1;
  std::string clientKey;
  std::string remoteAddress;
  Phase phase = Phase::kHead;
  // max() means no deadline, which sweep never expires.
  Clock::time_point deadline = Clock::time_point::max();
  std::size_t progress = 0;  // bytes moved since the deadline was last renewed
  // Mirrors the registered interest so watch() can skip redundant epoll_ctl calls.
  std::uint32_t events = 0;  // the epoll interest currently registered
  std::string input;
  // Replaced with a fresh reader after each complete request, so pipelined requests start from a
  // clean state.
  std::optional<RequestReader> reader;
  std::size_t bodyCharged = 0;  // bytes counted against the shared body budget
  // Shared with the worker answering the request, so it outlives the Connection when drop() erases
  // it mid-answer.
  std::shared_ptr<Outbox> outbox = std::make_shared<Outbox>();
};

// Carries one request to a worker; bodyCharged moves with it so the worker, not the loop, returns
// those bytes to the shared budget.
struct Job {
  std::uint64_t connection = 0;
  std::shared_ptr<Outbox> outbox;
  HttpRequest request;
  bool keepAlive = true;
  bool legacyVersion = false;
  std::size_t bodyCharged = 0;
};

bool hasLineBreak(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

// The server writes these itself, so a handler's own copies are dropped to keep the framing
// consistent.
bool isFramingHeader(std::string_view name) {
  return equalsIgnoreCase(name, "Content-Length") || equalsIgnoreCase(name, "Transfer-Encoding") ||
         equalsIgnoreCase(name, "Connection");
}

// 1xx, 204, 304 and any answer to HEAD carry no body, so no Content-Length or body bytes are
// written.
bool hasNoBody(int status, std::string_view method) {
  return (status >= 100 && status < 200) || status == 204 || status == 304 || method == "HEAD";
}

// Status line and headers; the server sets the framing headers itself and
// drops any header that would split the answer.
std::string answerHead(const HttpResponse& response, std::string_view framing, bool closing,
                       bool legacyVersion) {
  // Always HTTP/1.1 on the status line; e.g. status 404 gives "HTTP/1.1 404 " plus
  // reasonPhrase(404).
  std::string head =
      "HTTP/1.1 " + std::to_string(response.status) + " " + reasonPhrase(response.status) + "\r\n";
  for (const auto& [name, value] : response.headers) {
    if (isFramingHeader(name) || name.empty() || hasLineBreak(name) || hasLineBreak(value)) {
      continue;
    }
    head += name + ": " + value + "\r\n";
  }
  head += framing;
  // HTTP/1.1 keeps connections alive by default, so only closing is announced; an HTTP/1.0 client
  // needs keep-alive spelt out.
  if (closing) {
    head += "Connection: close\r\n";
  } else if (legacyVersion) {
    head += "Connection: keep-alive\r\n";
  }
  head += "\r\n";
  return head;
}

// Frames a buffered answer; e.g. body "fine" on a 200 gives "Content-Length: 4" and the four
// bytes, while a HEAD answer gets neither.
std::string completeAnswer(const HttpResponse& response, std::string_view method, bool closing,
                           bool legacyVersion) {
  std::string framing;
  bool bodyless = hasNoBody(response.status, method);
  if (!bodyless) framing = "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  std::string answer = answerHead(response, framing, closing, legacyVersion);
  if (!bodyless) answer += response.body;
  return answer;
}

constexpr std::uint32_t kIn = EPOLLIN;
constexpr std::uint32_t kOut = EPOLLOUT;

[[noreturn]] void cannotListen(const ServerOptions& options) {
  throw mirel::Error("network",
                     "cannot listen on " + options.host + ":" + std::to_string(options.port));
}

// Resets the descriptor to -1, so a second call does nothing.
void closeDescriptor(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The address a per-client limit counts: IPv4 as is, IPv4-mapped IPv6 as
// IPv4, other IPv6 by its /64, which one subscriber usually holds whole.
void describePeer(const sockaddr_storage& address, std::string& key, std::string& text) {
  char buffer[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    inet_ntop(AF_INET, &v4.sin_addr, buffer, sizeof buffer);
    key = text = buffer;
    return;
  }
  if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr)) {
      inet_ntop(AF_INET, &v6.sin6_addr.s6_addr[12], buffer, sizeof buffer);
      key = text = buffer;
      return;
    }
    inet_ntop(AF_INET6, &v6.sin6_addr, buffer, sizeof buffer);
    text = buffer;
    in6_addr prefix = v6.sin6_addr;
    std::fill(prefix.s6_addr + 8, prefix.s6_addr + 16, 0);
    inet_ntop(AF_INET6, &prefix, buffer, sizeof buffer);
    key = std::string(buffer) + "/64";
    return;
  }
  key = text = "unknown";
}

}  // namespace

struct Server::State {
  Service& service;
  ServerOptions options;
  Logger logger;
  // Set by bind() from maxConnections and the descriptor limit; never below 1.
  std::size_t connectionLimit = 0;
  // Cap on request body bytes held across all connections; at least maxBodyBytes so one largest
  // allowed body always fits.
  std::size_t bodyBudget = 0;

  int listenFd = -1;
  int wakeFd = -1;   // eventfd: stop() and workers wake the loop
  // Held open to /dev/null only so one descriptor can be freed when accept fails with EMFILE or
  // ENFILE.
  int spareFd = -1;  // given up to accept and shed a connection when out of descriptors
  std::atomic<bool> stopRequested{false};
  // bind(), run() and the close at the end of run() take it, so a listener is not swapped or
  // closed under a starting loop.
  std::mutex runMutex;  // serialises bind(), run()'s start and stop()'s close

  // Loop-owned.
  int epollFd = -1;
  // Ids come from nextId and are never reused, so a stale id from a worker or an earlier event
  // simply finds nothing.
  std::unordered_map<std::uint64_t, std::unique_ptr<Connection>> connections;
  // Open connections per describePeer key; an entry is erased when its count reaches zero.
  std::unordered_map<std::string, std::size_t> perClient;
  std::uint64_t nextId = 1;
  // A lower bound on every connection's deadline: setDeadline only lowers it and sweep recomputes
  // it, so a stale value only causes an early sweep.
  Clock::time_point earliestDeadline = Clock::time_point::max();
  // Built once in the constructor because it is sent on paths that must not allocate per
  // connection.
  std::string busyAnswer;  // the canned 503 for connections over a limit
  // Tallied for one log line a minute at most, however hard a client pushes.
  std::size_t slowClosed = 0;
  std::size_t overLimit = 0;
  Clock::time_point nextReport = Clock::now() + kReportInterval;

  // Shared with workers.
  std::atomic<std::size_t> bufferedBody{0};
  std::mutex readyMutex;
  // Ids may repeat; handReady flushes once per entry and skips ids no longer open.
  std::vector<std::uint64_t> ready;  // connections with new output
  std::mutex jobMutex;
  std::condition_variable jobAvailable;
  std::deque<Job> jobs;
  // Read and written under jobMutex; workers exit only once it is set and the queue is empty.
  bool workersStop = false;

  // If eventfd fails, wakeFd stays -1 and run() returns at once.
  State(Service& s, ServerOptions o) : service(s), options(std::move(o)), logger(options.logSink) {
    wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    HttpResponse busy = unavailable("Too many connections; try again later");
    busy.headers.emplace_back("Retry-After", "1");
    busyAnswer = completeAnswer(busy, "GET", true, false);
    // A budget smaller than one allowed body would refuse that body even on an otherwise idle
    // server.
    bodyBudget = std::max(options.maxBufferedBodyBytes, options.maxBodyBytes);
  }
  ~State() {
    closeDescriptor(listenFd);
    closeDescriptor(wakeFd);
    closeDescriptor(spareFd);
  }

  // Adds one to the eventfd counter; the loop drains it with a single read, so many wake-ups
  // collapse into one.
  void wake() {
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(wakeFd, &one, sizeof one);
  }

  // --- loop ---

  void loop();
  void acceptConnections();
  void admit(int fd, const sockaddr_storage& address);
  void onReadable(Connection& connection);
  void advance(Connection& connection);
  void flush(Connection& connection);
  void answerFinished(Connection& connection);
  void refuse(Connection& connection, int status, const std::string& message);
  void drop(Connection& connection);
  void sweep(Clock::time_point now);
  void watch(Connection& connection, std::uint32_t events);
  void setDeadline(Connection& connection, Clock::time_point deadline);
  void chargeBody(Connection& connection);
  void handReady();
  void report(Clock::time_point now);

  // --- workers ---

  void work();
  void answer(Job& job);
  void post(std::uint64_t connection);
};

// --- the loop ---

void Server::State::setDeadline(Connection& connection, Clock::time_point deadline) {
  // Resetting progress starts a new measuring window for the minimum transfer rate.
  connection.deadline = deadline;
  connection.progress = 0;
  earliestDeadline = std::min(earliestDeadline, deadline);
}

// The connection id travels in event data so events can be mapped back after the connection may
// have been erased.
void Server::State::watch(Connection& connection, std::uint32_t events) {
  if (connection.events == events) return;
  epoll_event event{};
  event.events = events;
  event.data.u64 = connection.id;
  ::epoll_ctl(epollFd, EPOLL_CTL_MOD, connection.fd, &event);
  connection.events = events;
}

void Server::State::loop() {
  // Id 0 marks the eventfd and UINT64_MAX the listener; connection ids start at 1 and never reach
  // either.
  epollFd = ::epoll_create1(EPOLL_CLOEXEC);
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.u64 = 0;  // connection ids start at 1
  ::epoll_ctl(epollFd, EPOLL_CTL_ADD, wakeFd, &event);
  event.data.u64 = UINT64_MAX;
  ::epoll_ctl(epollFd, EPOLL_CTL_ADD, listenFd, &event);
  // Opened here so the spare descriptor exists before the first accept.
  spareFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);

  bool stopping = false;
  std::vector<epoll_event> events(256);
  while (true) {
    // Busy connections stay so their answers finish; the loop then ends when the last one is gone.
    if (!stopping && stopRequested) {
      stopping = true;
      ::epoll_ctl(epollFd, EPOLL_CTL_DEL, listenFd, nullptr);
      // Requests being answered finish; every other connection ends now.
      std::vector<Connection*> waiting;
      for (auto& [id, connection] : connections) {
        if (connection->phase != Phase::kBusy) waiting.push_back(connection.get());
      }
      for (Connection* connection : waiting) drop(*connection);
    }
    if (stopping && connections.empty()) break;

    Clock::time_point now = Clock::now();
    // E.g. a deadline 250.3 ms away waits 251 ms, one already past waits 0; the one-second cap
    // bounds how late a stop or report is noticed.
    int timeout = 1000;
    if (earliestDeadline != Clock::time_point::max()) {
      auto wait = std::chrono::ceil<std::chrono::milliseconds>(earliestDeadline - now).count();
      timeout = static_cast<int>(std::clamp<std::int64_t>(wait, 0, 1000));
    }
    int count = ::epoll_wait(epollFd, events.data(), static_cast<int>(events.size()), timeout);
    // Any epoll failure other than an interrupt ends the loop, which then drops every connection
    // below.
    if (count < 0 && errno != EINTR) break;
    for (int i = 0; i < count; ++i) {
      std::uint64_t id = events[i].data.u64;
      if (id == 0) {
        std::uint64_t value = 0;
        [[maybe_unused]] ssize_t got = ::read(wakeFd, &value, sizeof value);
        handReady();
        continue;
      }
      if (id == UINT64_MAX) {
        if (!stopping) acceptConnections();
        continue;
      }
      auto found = connections.find(id);
      if (found == connections.end()) continue;  // dropped earlier in this round
      Connection& connection = *found->second;
      std::uint32_t happened = events[i].events;
      // Writing goes first: finishing an answer can reopen reading or even start the next
      // pipelined request.
      if (happened & EPOLLOUT) {
        flush(connection);
        // flush() may have dropped the connection, leaving the reference dangling.
        if (!connections.contains(id)) continue;
      }
      if (happened & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
        // Hang-up and error arrive even without read interest; a connection not reading is dropped
        // only then.
        if (connection.events & EPOLLIN) {
          onReadable(connection);
        } else if (happened & (EPOLLHUP | EPOLLERR)) {
          // Not reading, but the peer is gone: nothing will be delivered.
          drop(connection);
        }
      }
    }
    now = Clock::now();
    // Deadlines are checked only once earliestDeadline has passed, not on every round.
    if (now >= earliestDeadline) sweep(now);
    if (now >= nextReport) report(now);
  }

  // Only reached with connections left when epoll failed; a normal stop exits with none.
  std::vector<Connection*> remaining;
  for (auto& [id, connection] : connections) remaining.push_back(connection.get());
  for (Connection* connection : remaining) drop(*connection);
  closeDescriptor(epollFd);
  closeDescriptor(spareFd);
}

void Server::State::acceptConnections() {
  // Capped per wake-up; with level-triggered epoll any connections still queued signal again.
  for (int i = 0; i < kAcceptBurst; ++i) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    int fd = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&address), &length,
                       SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
      admit(fd, address);
      continue;
    }
    // The failed attempt counts towards the burst; these errors concern one connection, not the
    // listener.
    if (errno == EINTR || errno == ECONNABORTED) continue;
    // Without a free descriptor the pending connection stays queued and keeps the listener
    // readable, spinning the loop.
    if ((errno == EMFILE || errno == ENFILE) && spareFd >= 0) {
      // Out of descriptors: the pending connection would wake the loop
      // forever. Take it with the spare descriptor and shed it.
      closeDescriptor(spareFd);
      int shed = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (shed >= 0) {
        [[maybe_unused]] ssize_t sent =
            ::send(shed, busyAnswer.data(), busyAnswer.size(), MSG_NOSIGNAL);
        ::close(shed);
      }
      // Reopened at once so the next exhaustion can be handled the same way.
      spareFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      continue;
    }
    // EAGAIN means the queue is empty.
    return;  // EAGAIN, or an error the next wake-up retries
  }
}

void Server::State::admit(int fd, const sockaddr_storage& address) {
  std::string key;
  std::string text;
  describePeer(address, key, text);
  // operator[] creates a zero entry for a new key, removed below if the connection is turned away.
  std::size_t& fromClient = perClient[key];
  // E.g. with maxConnectionsPerClient 4, a fifth connection from the same /64 gets the canned 503.
  if (connections.size() >= connectionLimit || fromClient >= options.maxConnectionsPerClient) {
    if (fromClient == 0) perClient.erase(key);
    ++overLimit;
    // A fresh socket's send buffer is empty, so this never blocks.
    [[maybe_unused]] ssize_t sent = ::send(fd, busyAnswer.data(), busyAnswer.size(), MSG_NOSIGNAL);
    ::close(fd);
    return;
  }
  // Counted before the epoll registration; the failure path below takes it back.
  ++fromClient;
  // Answers are written in whole pieces, so small writes need not wait for Nagle coalescing.
  int noDelay = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);

  auto connection = std::make_unique<Connection>();
  connection->id = nextId++;
  connection->fd = fd;
  connection->clientKey = std::move(key);
  connection->remoteAddress = std::move(text);
  // Request size limits come from the options.
  connection->reader.emplace(RequestLimits{options.maxHeadBytes, 100, options.maxBodyBytes});
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.u64 = connection->id;
  if (::epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &event) != 0) {
    ::close(fd);
    // Undoes the count taken above so a failed registration does not leak a slot.
    if (--perClient[connection->clientKey] == 0) perClient.erase(connection->clientKey);
    return;
  }
  connection->events = EPOLLIN;
  // The whole head counts from the moment the connection was taken.
  setDeadline(*connection, Clock::now() + options.headTimeout);
  connections.emplace(connection->id, std::move(connection));
}

// One receive per event; the reader consumes what it can and leaves the rest in `input`.
void Server::State::onReadable(Connection& connection) {
  char buffer[kReadChunk];
  ssize_t got = ::recv(connection.fd, buffer, sizeof buffer, 0);
  if (got < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
    drop(connection);
    return;
  }
  // A zero-byte read is the peer's orderly close, in any phase.
  if (got == 0) {
    drop(connection);  // the client closed; a half-sent request dies with it
    return;
  }
  // Lingering connections read only to empty the socket; the bytes are discarded.
  if (connection.phase == Phase::kLinger) return;  // swallowed
  Clock::time_point now = Clock::now();
  // The first byte of a new request on a kept-alive connection starts its head deadline.
  if (connection.phase == Phase::kIdle) {
    connection.phase = Phase::kHead;
    setDeadline(connection, now + options.headTimeout);
  }
  connection.input.append(buffer, static_cast<std::size_t>(got));
  // E.g. with minProgressBytes 1024, reads of 400, 400 and 400 bytes renew the deadline on the
  // third, and setDeadline resets the tally.
  if (connection.phase == Phase::kBody) {
    // The body must keep moving: every `minProgressBytes` renew the interval.
    connection.progress += static_cast<std::size_t>(got);
    if (connection.progress >= options.minProgressBytes) {
      setDeadline(connection, now + options.progressInterval);
    }
  }
  advance(connection);
}

// Charges only growth since the last call; e.g. 3000 body bytes with 1000 charged adds 2000 to
// bufferedBody.
void Server::State::chargeBody(Connection& connection) {
  std::size_t size = connection.reader->bodyBytes();
  if (size > connection.bodyCharged) {
    bufferedBody += size - connection.bodyCharged;
    connection.bodyCharged = size;
  }
}

// Feeds buffered input to the request reader and acts on what it found.
void Server::State::advance(Connection& connection) {
  // Parses incrementally; the reader consumes from `input` and reports head, body, complete or
  // failed.
  RequestReader& reader = *connection.reader;
  // Detects the step from head to body so the body deadline and a 100 Continue are set up once.
  bool headWasComplete = reader.headComplete();
  RequestReader::State state = reader.read(connection.input);
  // Charged before any refusal so refuse() can give the bytes back.
  chargeBody(connection);
  if (state == RequestReader::State::kFailed) {
    refuse(connection, reader.failureStatus(), reader.failureMessage());
    return;
  }
  // The limit is global: whichever connection pushes the total over the budget gets refused.
  if (bufferedBody.load() > bodyBudget) {
    refuse(connection, 503, "The server is busy; try again later");
    return;
  }
  if (state == RequestReader::State::kBody) {
    if (!headWasComplete) {
      connection.phase = Phase::kBody;
      setDeadline(connection, Clock::now() + options.progressInterval);
      // The interim answer goes out at once; finished stays false so flush() does not treat it as
      // the end of an answer.
      if (reader.expectsContinue()) {
        {
          std::lock_guard lock(connection.outbox->mutex);
          connection.outbox->bytes += "HTTP/1.1 100 Continue\r\n\r\n";
        }
        flush(connection);
      }
    }
    return;
  }
  if (state != RequestReader::State::kComplete) return;

  Job job;
  job.connection = connection.id;
  job.outbox = connection.outbox;
  // Taken before the reader is replaced two lines on, which would otherwise discard the request.
  job.request = std::move(reader.request());
  job.request.remoteAddress = connection.remoteAddress;
  job.keepAlive = reader.keepAlive();
  job.legacyVersion = reader.legacyVersion();
  job.bodyCharged = connection.bodyCharged;
  // The job now owns the charge; zeroing it stops drop() from releasing the same bytes twice.
  connection.bodyCharged = 0;  // the worker releases it
  // A fresh reader is ready for pipelined bytes once the answer is out.
  connection.reader.emplace(RequestLimits{options.maxHeadBytes, 100, options.maxBodyBytes});
  connection.phase = Phase::kBusy;
  // The worker's time is not charged to the client, so no deadline runs while busy.
  connection.deadline = Clock::time_point::max();
  // Pipelined bytes wait in `input` until this answer is out.
  watch(connection, connection.events & ~kIn);
  {
    std::lock_guard lock(jobMutex);
    jobs.push_back(std::move(job));
  }
  // One job wakes one worker.
  jobAvailable.notify_one();
}

// Answers a request the loop could not pass on, then closes the connection.
void Server::State::refuse(Connection& connection, int status, const std::string& message) {
  // 413 reports the configured body limit, 503 adds a Retry-After; any other status becomes a
  // generic error, 400 with kBadRequest.
  HttpResponse response;
  if (status == 413) {
    response = payloadTooLarge(options.maxBodyBytes);
  } else if (status == 503) {
    response = unavailable(message);
    response.headers.emplace_back("Retry-After", "1");
  } else {
    response = errorResponse(status, status == 400 ? kBadRequest : "http_error", message);
  }
  // Logs through service.loggedPath, so a raw target never reaches the log; "-" stands for parts
  // not yet parsed.
  const HttpRequest& request = connection.reader->request();
  logger.request(request.method.empty() ? "-" : request.method,
                 request.target.empty() ? "-" : service.loggedPath(request.target), status,
                 Clock::duration::zero());
  // The refused body no longer counts against the shared budget.
  if (connection.bodyCharged > 0) {
    bufferedBody -= connection.bodyCharged;
    connection.bodyCharged = 0;
  }
  // Unread input, pipelined or not, is discarded since the connection will close.
  connection.input.clear();
  connection.phase = Phase::kBusy;
  connection.deadline = Clock::time_point::max();
  watch(connection, connection.events & ~kIn);
  {
    std::lock_guard lock(connection.outbox->mutex);
    // An empty method never matches HEAD, so only the status decides whether a body is written.
    connection.outbox->bytes += completeAnswer(response, "", true, false);
    connection.outbox->finished = true;
    connection.outbox->closeAfter = true;
  }
  flush(connection);
}

// Writes what the connection's outbox holds, without blocking.
void Server::State::flush(Connection& connection) {
  // Sends until the outbox is empty or the socket would block, holding the outbox lock so a worker
  // cannot append mid-send.
  Outbox& outbox = *connection.outbox;
  bool failed = false;
  bool complete = false;
  std::size_t written = 0;
  std::size_t pending = 0;
  {
    std::lock_guard lock(outbox.mutex);
    while (outbox.pending() > 0) {
      ssize_t sent =
          ::send(connection.fd, outbox.bytes.data() + outbox.sent, outbox.pending(), MSG_NOSIGNAL);
      if (sent > 0) {
        outbox.sent += static_cast<std::size_t>(sent);
        written += static_cast<std::size_t>(sent);
        continue;
      }
      if (sent < 0 && errno == EINTR) continue;
      if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      // A zero-byte send or any other error means the peer is gone.
      failed = true;
      break;
    }
    pending = outbox.pending();
    // E.g. 1000 bytes with 600 sent erases the prefix, leaving 400 and sent 0; this keeps a
    // streamed answer's buffer from growing without bound.
    if (pending == 0) {
      outbox.bytes.clear();
      outbox.sent = 0;
    } else if (outbox.sent > outbox.bytes.size() / 2) {
      outbox.bytes.erase(0, outbox.sent);
      outbox.sent = 0;
    }
    complete = pending == 0 && outbox.finished;
  }
  // Wakes a streaming worker blocked on the high-water mark or checking for `dead`.
  outbox.drained.notify_all();
  if (failed) {
    drop(connection);
    return;
  }
  Clock::time_point now = Clock::now();
  if (pending > 0) {
    // The client must keep taking its answer.
    if (!(connection.events & EPOLLOUT) || connection.deadline == Clock::time_point::max()) {
      setDeadline(connection, now + options.progressInterval);
    } else {
      connection.progress += written;
      if (connection.progress >= options.minProgressBytes) {
        setDeadline(connection, now + options.progressInterval);
      }
    }
    watch(connection, connection.events | kOut);
    return;
  }
  // Write interest is dropped once empty, or level-triggered EPOLLOUT would wake the loop
  // continually.
  watch(connection, connection.events & ~kOut);
  if (connection.phase == Phase::kBusy) {
    // Waiting for a worker is the server's time, not the client's.
    connection.deadline = Clock::time_point::max();
  }
  // answerFinished may drop the connection, so nothing follows this call.
  if (complete) answerFinished(connection);
}

// Runs once the last byte of an answer is written; clears the flags so the next answer on this
// connection starts fresh.
void Server::State::answerFinished(Connection& connection) {
  bool closing = false;
  {
    std::lock_guard lock(connection.outbox->mutex);
    closing = connection.outbox->closeAfter;
    connection.outbox->finished = false;
    connection.outbox->closeAfter = false;
  }
  if (connection.phase != Phase::kBusy) return;  // a "100 Continue" went out
  // A stop closes at once; a requested close half-closes and lingers so the client can still read
  // the refusal.
  if (closing || stopRequested) {
    if (closing && !stopRequested) {
      ::shutdown(connection.fd, SHUT_WR);
      connection.phase = Phase::kLinger;
      watch(connection, EPOLLIN);
      setDeadline(connection, Clock::now() + kLingerTime);
      return;
    }
    drop(connection);
    return;
  }
  // Kept alive: the idle timeout applies until the next request's first byte.
  connection.phase = Phase::kIdle;
  watch(connection, EPOLLIN);
  setDeadline(connection, Clock::now() + options.idleTimeout);
  // Pipelined bytes already buffered will never raise a readable event, so they are parsed now.
  if (!connection.input.empty()) {
    connection.phase = Phase::kHead;
    setDeadline(connection, Clock::now() + options.headTimeout);
    advance(connection);
  }
}

// Marks the outbox dead first so a streaming worker stops, then releases this connection's body
// charge, descriptor and per-client slot; the Connection is destroyed at the end, so callers must
// not touch it afterwards.
void Server::State::drop(Connection& connection) {
  {
    std::lock_guard lock(connection.outbox->mutex);
    connection.outbox->dead = true;
  }
  connection.outbox->drained.notify_all();
  if (connection.bodyCharged > 0) bufferedBody -= connection.bodyCharged;
  ::epoll_ctl(epollFd, EPOLL_CTL_DEL, connection.fd, nullptr);
  closeDescriptor(connection.fd);
  auto client = perClient.find(connection.clientKey);
  if (client != perClient.end() && --client->second == 0) perClient.erase(client);
  connections.erase(connection.id);  // destroys `connection`
}

void Server::State::sweep(Clock::time_point now) {
  std::vector<Connection*> expired;
  // Recomputed from scratch so it stops pointing at connections that have expired or were renewed.
  earliestDeadline = Clock::time_point::max();
  for (auto& [id, connection] : connections) {
    if (connection->deadline <= now) {
      // An idle or lingering connection ending is normal and is not reported as slow.
      if (connection->phase != Phase::kIdle && connection->phase != Phase::kLinger) ++slowClosed;
      expired.push_back(connection.get());
    } else {
      earliestDeadline = std::min(earliestDeadline, connection->deadline);
    }
  }
  // Too slow a head, body or reader, an idle keep-alive connection, or a
  // lingering one: each simply ends.
  for (Connection* connection : expired) drop(*connection);
}

void Server::State::report(Clock::time_point now) {
  nextReport = now + kReportInterval;
  // Nothing to report keeps the log quiet, but the next report time still moves on.
  if (slowClosed == 0 && overLimit == 0) return;
  logger.info("closed " + std::to_string(slowClosed) +
              " connections too slow to send a request or take an answer, refused " +
              std::to_string(overLimit) + " over the connection limits");
  slowClosed = 0;
  overLimit = 0;
}

// The list is swapped out under the lock so workers can keep posting while the loop flushes.
void Server::State::handReady() {
  std::vector<std::uint64_t> ids;
  {
    std::lock_guard lock(readyMutex);
    ids.swap(ready);
  }
  for (std::uint64_t id : ids) {
    auto found = connections.find(id);
    if (found == connections.end()) continue;
    flush(*found->second);
  }
}

// --- workers ---

void Server::State::post(std::uint64_t connection) {
  {
    // Queued before the wake so the loop finds the id when it drains the eventfd.
    std::lock_guard lock(readyMutex);
    ready.push_back(connection);
  }
  wake();
}

// After stop is requested, jobs still queued are answered before the worker exits.
void Server::State::work() {
  while (true) {
    Job job;
    {
      std::unique_lock lock(jobMutex);
      jobAvailable.wait(lock, [this] { return workersStop || !jobs.empty(); });
      if (jobs.empty()) return;
      job = std::move(jobs.front());
      jobs.pop_front();
    }
    answer(job);
  }
}

// The method is copied because the request is cleared before the answer is framed.
void Server::State::answer(Job& job) {
  std::string method = job.request.method;
  HttpResponse response = service.handle(job.request);
  // Frees the request, body included, before its bytes are released from the shared budget.
  job.request = HttpRequest();
  bufferedBody -= job.bodyCharged;

  Outbox& outbox = *job.outbox;
  bool closing = !job.keepAlive;
  // A stream attached to a bodyless answer such as HEAD is ignored and a plain head is sent.
  bool streaming = response.stream && !hasNoBody(response.status, method);
  if (!streaming) {
    std::string bytes = completeAnswer(response, method, closing, job.legacyVersion);
    {
      std::lock_guard lock(outbox.mutex);
      outbox.bytes += bytes;
      outbox.finished = true;
      outbox.closeAfter = closing;
    }
    post(job.connection);
    return;
  }

  // An HTTP/1.0 client reads a streamed body up to the connection's end.
  bool chunked = !job.legacyVersion;
  if (!chunked) closing = true;
  if (!findHeader(response.headers, "Content-Type")) {
    response.headers.emplace_back("Content-Type", "application/octet-stream");
  }
  std::string head = answerHead(response, chunked ? "Transfer-Encoding: chunked\r\n" : "", closing,
                                job.legacyVersion);
  {
    std::lock_guard lock(outbox.mutex);
    outbox.bytes += head;
  }
  // Posting the head first lets the client see the status before the first chunk is produced.
  post(job.connection);
  bool more = true;
  bool broken = false;
  while (more) {
    std::string chunk;
    try {
      // The producer returns false after its last chunk; an empty chunk writes nothing but still
      // waits on the outbox.
      more = response.stream(chunk);
    } catch (...) {
      broken = true;  // the client sees a truncated body
      break;
    }
    std::unique_lock lock(outbox.mutex);
    // The loop dropped the connection; the remaining stream is abandoned.
    if (outbox.dead) return;
    if (!chunk.empty()) {
      if (chunked) {
        char size[24];
        // The chunk size is hex; e.g. 1000 bytes gives "3e8\r\n".
        int length = std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
        outbox.bytes.append(size, static_cast<std::size_t>(length));
        outbox.bytes += chunk;
        outbox.bytes += "\r\n";
      } else {
        outbox.bytes += chunk;
      }
    }
    lock.unlock();
    post(job.connection);
    lock.lock();
    // The loop drops a client that stops reading, which ends this wait.
    outbox.drained.wait(lock,
                        [&outbox] { return outbox.dead || outbox.pending() <= kStreamHighWater; });
    if (outbox.dead) return;
  }
  {
    std::lock_guard lock(outbox.mutex);
    // A broken stream omits the terminating chunk and closes, so the client can tell the body is
    // incomplete.
    if (chunked && !broken) outbox.bytes += "0\r\n\r\n";
    outbox.finished = true;
    outbox.closeAfter = closing || broken;
  }
  post(job.connection);
}

// --- the public face ---

Server::Server(Service& service, ServerOptions options)
    : state_(std::make_unique<State>(service, std::move(options))) {}

Server::~Server() { stop(); }

// Tries each address getaddrinfo returns until one binds and listens, and returns the port
// actually bound, which differs from the option when it is 0.
int Server::bind() {
  State& state = *state_;
  const ServerOptions& options = state.options;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  std::string port = std::to_string(options.port);
  if (::getaddrinfo(options.host.c_str(), port.c_str(), &hints, &found) != 0) cannotListen(options);
  int fd = -1;
  for (addrinfo* candidate = found; candidate != nullptr; candidate = candidate->ai_next) {
    fd = ::socket(candidate->ai_family, candidate->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                  candidate->ai_protocol);
    if (fd < 0) continue;
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(fd, candidate->ai_addr, candidate->ai_addrlen) == 0 && ::listen(fd, SOMAXCONN) == 0)
      break;
    closeDescriptor(fd);
  }
  ::freeaddrinfo(found);
  if (fd < 0) cannotListen(options);
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
  int boundPort = bound.ss_family == AF_INET6
                      ? ntohs(reinterpret_cast<sockaddr_in6&>(bound).sin6_port)
                      : ntohs(reinterpret_cast<sockaddr_in&>(bound).sin_port);

  // E.g. a descriptor limit of 1024 with 4 threads leaves 1024 - 64 - 16 = 944 connections, then
  // capped by maxConnections.
  rlimit files{};
  std::size_t limit = options.maxConnections;
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
    std::size_t usable = files.rlim_cur > kReservedDescriptors + options.threads * 4
                             ? files.rlim_cur - kReservedDescriptors - options.threads * 4
                             : 1;
    limit = std::min(limit, usable);
  }
  // A second bind() replaces and closes the earlier listener under the lock run() takes.
  std::lock_guard lock(state.runMutex);
  closeDescriptor(state.listenFd);
  state.listenFd = fd;
  state.connectionLimit = std::max<std::size_t>(1, limit);
  return boundPort;
}

// Blocks until stopped; returns at once if stop came first, nothing is bound or the eventfd
// failed.
void Server::run() {
  State& state = *state_;
  {
    std::lock_guard lock(state.runMutex);
    if (state.stopRequested || state.listenFd < 0 || state.wakeFd < 0) return;
  }
  std::vector<std::thread> workers;
  std::size_t threads = std::max<std::size_t>(1, state.options.threads);
  // Workers hold `state` by reference, so they are joined before run() returns.
  for (std::size_t i = 0; i < threads; ++i) workers.emplace_back([&state] { state.work(); });
  // Returns only after stop() or an epoll failure, by which time every connection is gone.
  state.loop();
  {
    // Set under jobMutex so a worker checking its wait condition cannot miss it.
    std::lock_guard lock(state.jobMutex);
    state.workersStop = true;
  }
  state.jobAvailable.notify_all();
  for (std::thread& worker : workers) worker.join();
  std::lock_guard lock(state.runMutex);
  closeDescriptor(state.listenFd);
}

// Only sets the flag and wakes the loop; run() does the shutdown on its own thread.
void Server::stop() {
  state_->stopRequested = true;
  if (state_->wakeFd >= 0) state_->wake();
}

}  // namespace mirel::service
