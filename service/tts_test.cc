/*
 * Tests voice parsing and language filtering on a fixed listing, the argument builder, environment
 * options, and the HTTP endpoint. Endpoint tests build a Service while MIREL_TTS_ESPEAK points at
 * a shell script written into a temporary directory. For --voices the script prints one German
 * voice. Otherwise it records its arguments in a file next to itself and writes a RIFF/WAVE header
 * followed by whatever it read on stdin. The last test uses the installed espeak-ng and skips when
 * the endpoint answers 501.
 */
#include "service/tts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "service/service.h"
#include "service/test_support.h"

namespace mirel::service {
namespace {

using nlohmann::json;

// Only "good-token" signs in, as "user-1"; other tokens or none give no principal.
class OneUser final : public Authenticator {
 public:
  std::optional<Principal> authenticate(std::string_view token) const override {
    if (token == "good-token") return Principal{"user-1"};
    return std::nullopt;
  }
};

// A header line, five voices with priorities 2 and 5 and underscored names, and a one-field line
// the parser must skip.
constexpr std::string_view kListing =
    "Pty Language       Age/Gender VoiceName          File                 Other Languages\n"
    " 5  de              --/M      German             gmw/de\n"
    " 5  en-029          --/M      English_(Caribbean) gmw/en-029           (en 10)\n"
    " 2  en-gb           --/M      English_(Great_Britain) gmw/en               (en 2)\n"
    " 2  en-us           --/M      English_(America)  gmw/en-US            (en 3)\n"
    " 5  eo              --/M      Esperanto          art/eo\n"
    "garbage\n";

TEST(TtsVoices, ParsedByPriority) {
  const auto voices = parseEspeakVoices(kListing);
  ASSERT_EQ(voices.size(), 5u);
  // Priority 2 voices come first in listing order, with underscores turned into spaces.
  EXPECT_EQ(voices[0], (TtsVoice{"en-gb", "English (Great Britain)", "en-gb"}));
  EXPECT_EQ(voices[1].shortName, "en-us");
  EXPECT_EQ(voices[2].shortName, "de");
}

TEST(TtsVoices, ForALanguageExactFirstThenVariants) {
  const auto voices = parseEspeakVoices(kListing);
  struct Case {
    const char* lang;
    std::vector<std::string> names;
  };
  // Each case lists the short names expected, in order: exact match first, then variants.
  const std::vector<Case> cases = {
      {"en", {"en-gb", "en-us", "en-029"}},
      {"EN-US", {"en-us"}},
      {"e", {}},  // "eo" and "en-…" are other languages
      {"ja", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> names;
    for (const auto& v : voicesForLang(voices, c.lang)) names.push_back(v.shortName);
    EXPECT_EQ(names, c.names) << c.lang;
  }
}

TEST(TtsArguments, TextNeverInArgvAndFactorsClamped) {
  EXPECT_EQ(espeakArguments("espeak-ng", "de", 1, 1),
            (std::vector<std::string>{"espeak-ng", "--stdout", "-b", "1", "-v", "de", "-s", "175",
                                      "-p", "50", "--stdin"}));
  // Rate 100 gives 17500, clamped to 450; pitch -3 gives -150, clamped to 0. Indices 7 and 9 hold
  // the -s and -p values.
  const auto fast = espeakArguments("p", "de", 100, -3);
  EXPECT_EQ(fast[7], "450");
  EXPECT_EQ(fast[9], "0");
}

TEST(TtsOptions, FromEnvironment) {
  std::map<std::string, std::string> env = {{"MIREL_TTS_ESPEAK", "/opt/espeak"}};
  auto read = [&](std::string_view name) -> std::optional<std::string> {
    auto it = env.find(std::string(name));
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
  EXPECT_EQ(ttsOptionsFromEnvironment(read).espeakProgram, "/opt/espeak");
  env.clear();
  // With no variable set, the default program name remains.
  EXPECT_EQ(ttsOptionsFromEnvironment(read).espeakProgram, "espeak-ng");
}

class TtsEndpointTest : public ::testing::Test {
 protected:
  std::shared_ptr<Service> service(const std::string& program) {
    // The variable is set only while the Service is constructed, so the option must be read at
    // that point.
    setenv("MIREL_TTS_ESPEAK", program.c_str(), 1);
    ServiceOptions options;
    options.authenticator = std::make_shared<OneUser>();
    options.logSink = [](std::string_view) {};
    auto made = std::make_shared<Service>(options);
    unsetenv("MIREL_TTS_ESPEAK");
    return made;
  }

  static HttpRequest get(std::string target, bool signedIn = true) {
    HeaderList headers;
    if (signedIn) headers.emplace_back("Authorization", "Bearer good-token");
    return {"GET", std::move(target), headers, "", "in-process"};
  }
  static HttpRequest post(json body) {
    return {"POST",
            "/api/tts/edge",
            {{"Content-Type", "application/json"}, {"Authorization", "Bearer good-token"}},
            body.dump(),
            "in-process"};
  }

  // A stand-in program that lists one voice, records its arguments and
  // answers with what it read on its standard input.
  std::string fakeProgram() {
    const auto path = dir_.path() / "fake-espeak";
    std::ofstream script(path);
    // The script writes its argument file into its own directory, where tests read it back as
    // dir_/args.
    script
        << "#!/bin/sh\n"
           "if [ \"$1\" = \"--voices\" ]; then\n"
           "  printf 'Pty Language Age/Gender VoiceName File\\n 5  de  --/M  German  gmw/de\\n'\n"
           "  exit 0\n"
           "fi\n"
           "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args\"\n"
           "printf 'RIFF\\377\\377\\377\\177WAVE'\n"
           "cat\n";
    // Closed before chmod so the whole script is written before it becomes executable.
    script.close();
    ::chmod(path.c_str(), 0755);
    return path.string();
  }

  testing_support::TempDir dir_;
};

TEST_F(TtsEndpointTest, TextGoesThroughStandardInputVerbatim) {
  auto svc = service(fakeProgram());
  // Text with shell syntax and a leading "--" must come back byte for byte, which holds only if it
  // went through stdin and never through a shell or argv.
  const std::string text = "--help; rm -rf / $(reboot) `id` \"quoted\" ü";
  const auto answer =
      svc->handle(post({{"text", text}, {"voice", "de"}, {"rate", 1}, {"pitch", 1}}));
  ASSERT_EQ(answer.status, 200);
  EXPECT_EQ(findHeader(answer.headers, "Content-Type"), "audio/wav");
  // The RIFF size placeholder was filled in with the real length.
  EXPECT_EQ(answer.body.substr(12), text);
  // The body is under 256 bytes, so the first size byte alone must equal the total minus 8.
  EXPECT_EQ(static_cast<unsigned char>(answer.body[4]), answer.body.size() - 8);
  std::ifstream args(dir_.path() / "args");
  const std::string recorded((std::istreambuf_iterator<char>(args)), {});
  // "$@" omits the program name, so the recorded arguments start at --stdout.
  EXPECT_EQ(recorded, "--stdout\n-b\n1\n-v\nde\n-s\n175\n-p\n50\n--stdin\n");
}

TEST_F(TtsEndpointTest, RefusesBadRequests) {
  auto svc = service(fakeProgram());
  // Each body pairs with its expected status; all are refused before the program runs.
  const std::vector<std::pair<json, int>> cases = {
      {{{"text", "hallo"}, {"voice", "fr"}}, 400},            // not offered
      {{{"text", "hallo"}, {"voice", "de; rm -rf /"}}, 400},  // not a voice name
      {{{"text", ""}, {"voice", "de"}}, 400},
      {{{"voice", "de"}}, 400},
      {{{"text", std::string(kMaxTtsTextBytes + 1, 'a')}, {"voice", "de"}}, 400},
      {json::array({1}), 400},
  };
  for (const auto& [body, status] : cases) {
    EXPECT_EQ(svc->handle(post(body)).status, status) << body.dump().substr(0, 60);
  }
  // Sign-in is required for the speech endpoint even for GET.
  EXPECT_EQ(svc->handle(get("/api/tts/edge?lang=de", false)).status, 401);
}

TEST_F(TtsEndpointTest, RefusesBodiesNestedTooDeep) {
  auto svc = service(fakeProgram());
  std::string deepObjects;
  // 100,000 nested objects and 300,000 nested arrays each hit the 512-level limit with the same
  // 400 message.
  for (int i = 0; i < 100'000; ++i) deepObjects += R"({"a":)";
  deepObjects += "1" + std::string(100'000, '}');
  const std::string deepArrays = std::string(300'000, '[') + std::string(300'000, ']');
  for (const std::string& voice : {deepObjects, deepArrays}) {
    HttpRequest request = post(json::object());
    request.body = R"({"text":"hallo","voice":)" + voice + "}";
    const auto answer = svc->handle(request);
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(json::parse(answer.body)["message"], "The body nests deeper than 512 levels");
  }
  // The service still answers.
  EXPECT_EQ(svc->handle(post({{"text", "hallo"}, {"voice", "de"}})).status, 200);
}

TEST_F(TtsEndpointTest, WithoutTheProgramNotConfigured) {
  // A path to no file answers 501 for both listing and synthesis.
  auto svc = service((dir_.path() / "missing-program").string());
  EXPECT_EQ(svc->handle(get("/api/tts/edge?lang=de")).status, 501);
  EXPECT_EQ(svc->handle(post({{"text", "hallo"}, {"voice", "de"}})).status, 501);
}

TEST_F(TtsEndpointTest, RealSpeechFromEspeakNg) {
  auto svc = service("espeak-ng");
  const auto listing = svc->handle(get("/api/tts/edge?lang=de"));
  // 501 means espeak-ng could not list voices here, so the test is skipped rather than failed.
  if (listing.status == 501) GTEST_SKIP() << "espeak-ng is not installed";
  ASSERT_EQ(listing.status, 200);
  const json voices = json::parse(listing.body)["voices"];
  ASSERT_FALSE(voices.empty());
  // The exact "de" voice sorts before any "de-…" variants.
  EXPECT_EQ(voices[0]["shortName"], "de");

  const auto all = json::parse(svc->handle(get("/api/tts/edge")).body)["voices"];
  EXPECT_GT(all.size(), voices.size());

  const auto speech = svc->handle(post({{"text", "Die Katze schläft."}, {"voice", "de"}}));
  ASSERT_EQ(speech.status, 200);
  // Real speech is longer than 1000 bytes and starts with a RIFF/WAVE header.
  ASSERT_GT(speech.body.size(), 1000u);
  EXPECT_EQ(speech.body.substr(0, 4), "RIFF");
  EXPECT_EQ(speech.body.substr(8, 4), "WAVE");
}

}  // namespace
}  // namespace mirel::service
