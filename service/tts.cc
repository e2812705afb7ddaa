/*
 * Serves the speech endpoint by running an espeak-ng style program as a child process, with no
 * shell involved. TtsEndpoint::handle first obtains the voice list through loadVoices, which runs
 * the program with --voices once and caches the parsed result under a mutex; an empty or failed
 * list makes GET and POST both answer 501. GET returns every voice, or those voicesForLang picks
 * for `lang`. POST validates the JSON body, builds argv with espeakArguments, and feeds the text
 * to runProgram on standard input, then fixWavSizes patches the WAV header of the output.
 * ttsHandler wraps one shared endpoint so the cached voices last across requests.
 */
#include "service/tts.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>

#include "core/base/ascii.h"
#include "core/json_text.h"
#include "service/responses.h"

// The parent's environment, handed to posix_spawnp so the child inherits it.
extern char** environ;

namespace mirel::service {

namespace {

using nlohmann::json;

// `started` separates a program that could not be run (answered as not configured) from one that
// ran but failed or timed out (answered as "Speech synthesis failed").
struct ProcessResult {
  bool started = false;
  bool ok = false;  // exited with 0 in time
  std::string out;
};

// 64 MiB cap on collected output; past it the child is killed and the run counts as failed.
constexpr std::size_t kMaxAudioBytes = 64u << 20;

// Runs `argv` without a shell, `input` on its standard input, and collects
// its standard output. The input is written into the pipe before the child
// starts (it is far below a pipe's capacity), so the parent never writes to
// a pipe whose reader may be gone.
ProcessResult runProgram(const std::vector<std::string>& argv, std::string_view input,
                         int timeoutMs) {
  // Every early return below leaves started false, which callers read as "not set up".
  ProcessResult result;
  int in[2];
  int out[2];
  // O_CLOEXEC keeps these descriptors out of any child; the dup2 file actions below give the child
  // fresh copies on 0 and 1, which do not carry the flag.
  if (::pipe2(in, O_CLOEXEC) != 0) return result;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return result;
  }
  std::size_t written = 0;
  // Loops because write may take only part of the input; on an error `written` stays short and the
  // program is not spawned.
  while (written < input.size()) {
    const ssize_t n = ::write(in[1], input.data() + written, input.size() - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  ::close(in[1]);

  // The child's stdin reads the input pipe, its stdout feeds the output pipe, and its stderr goes
  // to /dev/null, so diagnostics never mix into the audio bytes.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp searches PATH when the name has no slash. When the input was not fully written,
  // EIO takes the same path as a failed spawn.
  const int rc = written == input.size()
                     ? posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ)
                     : EIO;
  // Once the child is spawned, the parent's copies of the child's pipe ends are closed; if out[1]
  // stayed open here, read would never see end of file.
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    return result;
  }
  result.started = true;

  // One deadline covers the whole run, so timeoutMs bounds the total time and not each read.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  bool failed = false;
  char buffer[16384];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    // Time is up before the output ended: failed, and the child is killed below.
    if (left <= 0) {
      failed = true;
      break;
    }
    pollfd fd{out[0], POLLIN, 0};
    const int ready = ::poll(&fd, 1, static_cast<int>(left));
    // A signal interrupts poll without ending the run, so it is retried; a zero from poll means
    // the deadline passed.
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      failed = true;
      break;
    }
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // Zero bytes means the child closed its stdout: normal end of output.
    if (n <= 0) break;
    result.out.append(buffer, static_cast<std::size_t>(n));
    if (result.out.size() > kMaxAudioBytes) {
      failed = true;
      break;
    }
  }
  ::close(out[0]);
  // Only a failed run is killed; waitpid always follows, retrying on EINTR, so the child is reaped
  // in every case.
  if (failed) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Success needs all three: no timeout or cap, a normal exit, and exit code 0.
  result.ok = !failed && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return result;
}

// Stores value little-endian: 0x00000104 becomes the bytes 04 01 00 00.
void putLe32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Written to a pipe, the program cannot go back to fill in the RIFF and data
// sizes, so it leaves placeholders; players are happier with the real ones.
void fixWavSizes(std::string& wav) {
  // Leaves anything without RIFF at 0 and WAVE at 8 untouched. The RIFF size counts everything
  // after its own 8-byte header: a 44-byte file gets 36.
  if (wav.size() < 12 || wav.compare(0, 4, "RIFF") != 0 || wav.compare(8, 4, "WAVE") != 0) return;
  putLe32(wav, 4, static_cast<std::uint32_t>(wav.size() - 8));
  std::size_t at = 12;
  // Walks chunks from offset 12: each chunk has a 4-byte id, a 4-byte little-endian size, and a
  // body padded to even length. A "fmt " chunk of size 16 at offset 12 puts the next chunk at 36.
  // The data chunk's size becomes every byte after its header; a chunk size reaching past the end
  // stops the walk.
  while (at + 8 <= wav.size()) {
    if (wav.compare(at, 4, "data") == 0) {
      putLe32(wav, at + 4, static_cast<std::uint32_t>(wav.size() - at - 8));
      return;
    }
    std::uint32_t size = 0;
    for (int i = 3; i >= 0; --i) size = (size << 8) | static_cast<std::uint8_t>(wav[at + 4 + i]);
    at += 8 + size + (size & 1);
  }
}

// 1 to 64 ASCII letters, digits, '-' or '_'; it filters the requested voice before it reaches argv
// and the language codes taken from the listing.
bool isVoiceName(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
  });
}

// Missing, non-numeric or non-finite values give 1; any other value is clamped to 0.25..4, so a
// rate of 10 becomes 4.
double factor(const json& body, const char* field) {
  auto it = body.find(field);
  if (it == body.end() || !it->is_number()) return 1;
  const double v = it->get<double>();
  return std::isfinite(v) ? std::clamp(v, 0.25, 4.0) : 1;
}

class TtsEndpoint {
 public:
  explicit TtsEndpoint(TtsOptions options) : options_(std::move(options)) {}

  // Voices are loaded before the method is checked, so both GET and POST answer 501 when the
  // listing fails.
  HttpResponse handle(const RequestContext& ctx) {
    const auto voices = loadVoices();
    if (!voices) return notConfigured("Speech synthesis");
    if (ctx.request.method == "POST") return synthesize(ctx, *voices);
    const auto lang = queryParameter(ctx.query, "lang");
    json list = json::array();
    for (const auto& v : lang ? voicesForLang(*voices, *lang) : *voices) {
      list.push_back({{"shortName", v.shortName}, {"name", v.name}, {"locale", v.locale}});
    }
    return jsonResponse(200, {{"voices", list}});
  }

 private:
  HttpResponse synthesize(const RequestContext& ctx, const std::vector<TtsVoice>& voices) {
    // The depth fault is tested first so it gets its own "nests deeper than 512 levels" message;
    // any other fault is reported as not JSON.
    JsonFault fault = JsonFault::kNone;
    const json body = parseJsonLimited(ctx.request.body, &fault);
    if (fault == JsonFault::kTooDeep) return badRequest(jsonFaultMessage(fault, "The body"));
    if (fault != JsonFault::kNone) return badRequest("The body must be JSON");
    if (!body.is_object()) return badRequest("The body must be a JSON object");
    // value() with a null default means a missing field and a wrong type both fail the string
    // check below.
    const json text = body.value("text", json());
    if (!text.is_string() || text.get<std::string>().empty())
      return badRequest("'text' is missing");
    // The limit counts bytes of UTF-8, not characters: 4001 'a's are refused.
    if (text.get<std::string>().size() > kMaxTtsTextBytes) return badRequest("'text' is too long");
    const json voice = body.value("voice", json());
    // The name must have the right shape and be one of the listed short names, so only a name
    // espeak-ng itself listed reaches argv.
    if (!voice.is_string() || !isVoiceName(voice.get<std::string>())) {
      return badRequest("'voice' is not a voice name");
    }
    const std::string name = voice.get<std::string>();
    if (std::none_of(voices.begin(), voices.end(),
                     [&](const TtsVoice& v) { return v.shortName == name; })) {
      return badRequest("'voice' is not one of the voices offered");
    }
    const auto run = runProgram(
        espeakArguments(options_.espeakProgram, name, factor(body, "rate"), factor(body, "pitch")),
        text.get<std::string>(), options_.timeoutMs);
    // A program that cannot be started answers 501 even after its voices were cached; one that
    // runs but fails, or writes nothing, answers with a failure.
    if (!run.started) return notConfigured("Speech synthesis");
    if (!run.ok || run.out.empty()) return badGateway("Speech synthesis failed");
    HttpResponse response;
    response.status = 200;
    response.body = run.out;
    // The header is patched in the response copy after the size limits were checked in runProgram.
    fixWavSizes(response.body);
    response.headers = {{"Content-Type", "audio/wav"}, {"Cache-Control", "no-store"}};
    return response;
  }

  // Listed once; a failure is not remembered, so installing the program
  // later needs no restart.
  std::optional<std::vector<TtsVoice>> loadVoices() {
    // The lock is held while the listing runs, so concurrent first requests wait for one run
    // instead of each starting the program. An empty parse counts as failure and is not cached.
    std::lock_guard lock(mutex_);
    if (voices_) return voices_;
    const auto run = runProgram({options_.espeakProgram, "--voices"}, "", options_.timeoutMs);
    if (!run.ok) return std::nullopt;
    auto parsed = parseEspeakVoices(run.out);
    if (parsed.empty()) return std::nullopt;
    voices_ = std::move(parsed);
    return voices_;
  }

  TtsOptions options_;
  std::mutex mutex_;
  // Set only on a successful, non-empty listing and guarded by mutex_.
  std::optional<std::vector<TtsVoice>> voices_;
};

}  // namespace

TtsOptions ttsOptionsFromEnvironment(
    const std::function<std::optional<std::string>(std::string_view)>& environment) {
  TtsOptions options;
  // An empty value is ignored, leaving the default "espeak-ng".
  if (auto program = environment("MIREL_TTS_ESPEAK"); program && !program->empty()) {
    options.espeakProgram = *program;
  }
  return options;
}

TtsOptions ttsOptionsFromEnvironment() {
  // Adapts getenv to the lookup form: an unset variable becomes nullopt.
  return ttsOptionsFromEnvironment([](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  });
}

std::vector<TtsVoice> parseEspeakVoices(std::string_view listing) {
  struct Ranked {
    int priority;
    TtsVoice voice;
  };
  std::vector<Ranked> ranked;
  std::istringstream lines{std::string(listing)};
  std::string line;
  // The first line is the column header and is skipped whatever it contains.
  bool header = true;
  while (std::getline(lines, line)) {
    if (header) {
      header = false;
      continue;
    }
    std::istringstream fields(line);
    std::string priority, language, ageGender, name;
    // A line needs priority, language, age/gender and name fields; a one-word line like "garbage"
    // is skipped.
    if (!(fields >> priority >> language >> ageGender >> name)) continue;
    if (!isVoiceName(language) || priority.empty() ||
        !std::all_of(priority.begin(), priority.end(),
                     [](char c) { return c >= '0' && c <= '9'; })) {
      continue;
    }
    // Underscores in the name become spaces: "English_(Great_Britain)" becomes "English (Great
    // Britain)". The language code serves as both shortName and locale.
    std::replace(name.begin(), name.end(), '_', ' ');
    ranked.push_back({std::stoi(priority), {language, name, language}});
  }
  // A stable sort keeps listing order among equal priorities, so with priorities 5,5,2,2,5 the two
  // 2s come first in their listed order.
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const Ranked& a, const Ranked& b) { return a.priority < b.priority; });
  std::vector<TtsVoice> out;
  for (auto& r : ranked) out.push_back(std::move(r.voice));
  return out;
}

std::vector<TtsVoice> voicesForLang(const std::vector<TtsVoice>& voices, std::string_view lang) {
  // Both sides are lower-cased, so "EN-US" matches "en-us".
  const std::string want = asciiLower(lang);
  std::vector<TtsVoice> exact;
  std::vector<TtsVoice> variants;
  for (const auto& v : voices) {
    const std::string code = asciiLower(v.locale);
    if (code == want) {
      exact.push_back(v);
    } else if (!want.empty() && code.size() > want.size() &&
               code.compare(0, want.size(), want) == 0 && code[want.size()] == '-') {
      variants.push_back(v);
    }
  }
  // Exact matches come first, then variants, each in input order; "en" gives en-gb, en-us, en-029
  // for the test listing, which has no exact "en".
  exact.insert(exact.end(), variants.begin(), variants.end());
  return exact;
}

std::vector<std::string> espeakArguments(const std::string& program, const std::string& voice,
                                         double rate, double pitch) {
  // Factors scale the defaults 175 and 50: rate 1 gives 175, rate 0.25 gives 43.75 and is clamped
  // to 80; pitch 4 gives 200 and is clamped to 99.
  const long speed = std::lround(std::clamp(175.0 * rate, 80.0, 450.0));
  const long level = std::lround(std::clamp(50.0 * pitch, 0.0, 99.0));
  return {program,  "--stdout",
          "-b",     "1",
          "-v",     voice,
          "-s",     std::to_string(speed),
          "-p",     std::to_string(level),
          "--stdin"};
}

RouteHandler ttsHandler(TtsOptions options) {
  // The shared endpoint lets every copy of the returned handler use the same voice cache and
  // mutex.
  auto endpoint = std::make_shared<TtsEndpoint>(std::move(options));
  return [endpoint](const RequestContext& ctx) { return endpoint->handle(ctx); };
}

}  // namespace mirel::service
