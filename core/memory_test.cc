// Large requests to the long-lived server: none may raise the process's peak
// memory by more than 256 MB, and what it used goes back to the system once
// it is answered. Each request runs in a child process of its own, so that
// the peak measured is the request's alone.
#include "core/memory.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>

#include "core/books/book.h"
#include "core/books/section_document.h"
#include "core/books/test_support.h"
#include "core/core.h"
#include "core/lang/lang_commands.h"
#include "core/storage/hash.h"
#include "core/temp_dir_for_tests.h"

namespace mirel {
namespace {

constexpr long kMaxRiseKb = 256 * 1024;
// What a request may leave behind: about the size of its answer, which is
// freed after the core gave the tree's pages back and may stay in the C
// library's heap (a large section used to keep hundreds of megabytes).
constexpr long kMaxKeptKb = 48 * 1024;

struct Usage {
  long peakKb = -1;
  long residentKb = -1;
};

Usage usageNow() {
  std::ifstream in("/proc/self/status");
  Usage usage;
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("VmHWM:")) usage.peakKb = std::stol(line.substr(6));
    if (line.starts_with("VmRSS:")) usage.residentKb = std::stol(line.substr(6));
  }
  return usage;
}

// Sets the peak back to the present size.
bool resetPeak() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.flush();
  return static_cast<bool>(out);
}

struct Measured {
  bool measured = false;
  bool expected = false;  // the request ended as it should
  long riseKb = 0;        // of the peak
  long keptKb = 0;        // resident after the answer, over before the request
};

// `prepare` then `request` in a child process; `request` answers whether it
// ended as expected and frees its answer before it returns.
Measured measureInChild(const std::function<void()>& prepare,
                        const std::function<bool()>& request) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    Measured m;
    try {
      prepare();
      if (resetPeak()) {
        Usage before = usageNow();
        m.expected = request();
        Usage after = usageNow();
        m.measured = before.peakKb > 0 && after.peakKb > 0;
        m.riseKb = after.peakKb - before.peakKb;
        m.keptKb = after.residentKb - before.residentKb;
      }
    } catch (...) {
      m.measured = false;
    }
    ssize_t written = write(fds[1], &m, sizeof m);
    _exit(written == sizeof m ? 0 : 1);
  }
  close(fds[1]);
  Measured m;
  ssize_t got = read(fds[0], &m, sizeof m);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (got != sizeof m || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return m;
}

// As many paragraphs of prose with inline markup as fit in `bytes`.
std::string proseSection(std::size_t bytes) {
  const std::string paragraph =
      "<p class=\"body\">It was a <em>dark</em> and stormy night; the rain fell in "
      "torrents, except at occasional intervals, when it was checked by a violent gust of "
      "wind which swept up the streets, rattling along the <a href=\"n.xhtml#n1\">housetops"
      "</a>, and fiercely agitating the scanty flame of the lamps.</p>\n";
  return books::testing::xhtmlPage(books::testing::repeat(paragraph, bytes / paragraph.size()));
}

enum class Via { route, blocks };

class LargeRequestTest : public ::testing::Test {
 protected:
  // Stores a one-section book with `section`, then asks for the section.
  Measured requestSection(const std::string& section, Via via, bool refused) {
    Bytes epub = books::testing::oneSectionEpub(section);
    std::string hash = hashBlob(epub);
    std::unique_ptr<Core> core;
    auto prepare = [&] {
      core = std::make_unique<Core>(CoreOptions{dir_.path(), nullptr, nullptr});
      core->storage().library().putBookFile(hash, epub, "application/epub+zip");
      epub = Bytes();
      // The book opened and cached, as after the reader's first request.
      core->bookRoute()(books::bookRouteBase(hash) + "OEBPS/content.opf", std::nullopt);
      core->commands().run("books.open", {{{"hash", hash}}, {}});
      releaseFreedMemory();
    };
    auto request = [&] {
      if (via == Via::route) {
        books::BookResponse r = core->bookRoute()(
            books::bookRouteBase(hash) + books::testing::kOneSectionPath, std::nullopt);
        // What the loopback transport sends.
        std::string sent(r.body.begin(), r.body.end());
        return r.status == (refused ? 422 : 200) && !sent.empty();
      }
      try {
        std::string sent = core->commands()
                               .run("books.sectionBlocks", {{{"hash", hash}, {"index", 0}}, {}})
                               .json.dump();
        return !refused && sent.size() > 2;
      } catch (const Error& e) {
        return refused && e.code() == books::kBookTooLarge;
      }
    };
    return measureInChild(prepare, request);
  }

  Measured requestLang(const std::string& command, nlohmann::json args, bool refused) {
    std::unique_ptr<Core> core;
    auto prepare = [&] {
      core = std::make_unique<Core>(CoreOptions{dir_.path(), nullptr, nullptr});
      core->commands().run("lang.segmentWords", {{{"text", "warm up"}, {"lang", "en"}}, {}});
      releaseFreedMemory();
    };
    auto request = [&] {
      bool expected = false;
      try {
        std::string sent = core->commands().run(command, {args, {}}).json.dump();
        expected = !refused && sent.size() > 2;
      } catch (const Error& e) {
        expected = refused && e.code() == kInvalidArgument;
      }
      releaseFreedMemory();  // as the loopback transport does after a large call
      return expected;
    };
    return measureInChild(prepare, request);
  }

  static void expectBounded(const Measured& m) {
    ASSERT_TRUE(m.measured);
    EXPECT_TRUE(m.expected);
    EXPECT_LE(m.riseKb, kMaxRiseKb);
    EXPECT_LE(m.keptKb, kMaxKeptKb);
  }

  testing::TempDir dir_;
};

TEST_F(LargeRequestTest, SectionsStayWithinBounds) {
  using books::testing::repeat;
  using books::testing::xhtmlPage;
  struct Case {
    const char* name;
    std::string section;
    bool refused;
  };
  const std::vector<Case> cases = {
      // Dense real markup reaches the node cap at about 12 MiB.
      {"real section of 10 MiB", proseSection(std::size_t{10} << 20), false},
      {"tiny elements", xhtmlPage(repeat("<p>a</p>", 1'500'000)), true},
      {"past the size cap", xhtmlPage(repeat("<p>a</p>", 3'000'000)), true},
  };
  for (const Case& c : cases) {
    for (Via via : {Via::route, Via::blocks}) {
      SCOPED_TRACE(std::string(c.name) + (via == Via::route ? " (route)" : " (blocks)"));
      expectBounded(requestSection(c.section, via, c.refused));
    }
  }
}

TEST_F(LargeRequestTest, LanguageCallsStayWithinBounds) {
  const std::string atCap = books::testing::repeat("a ", lang::kMaxCallTextUnits / 2);
  const std::string pastCap = atCap + "a ";
  struct Case {
    const char* command;
    nlohmann::json args;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"lang.segmentWords", {{"text", atCap}, {"lang", "en"}}, false},
      {"lang.analyzeText", {{"text", atCap}, {"lang", "en"}, {"keys", true}}, false},
      {"lang.segmentWords", {{"text", pastCap}, {"lang", "en"}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + (c.refused ? " past the cap" : " at the cap"));
    expectBounded(requestLang(c.command, c.args, c.refused));
  }
}

}  // namespace
}  // namespace mirel
