// The contract between the interface and the core: the commands the page
// calls (web/src, tests left out) are exactly the registry's interface
// commands, and the commands only the end-to-end tests call (web/e2e) are
// exactly its test commands. A renamed, removed or newly page-only command
// fails here instead of as "not allowed by ACL" in a running window.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/command_registry.h"
#include "core/core.h"

namespace mirel {
namespace {

namespace fs = std::filesystem;

// What one scan found: the command names called with a literal, kept once each, and a snippet of
// every call whose command could not be read. The contract tests require that list of snippets to
// be empty.
struct Calls {
  std::set<std::string> names;          // command names called with a literal
  std::vector<std::string> unreadable;  // calls whose command is no literal
};

// '$' is allowed in TypeScript identifiers, so "$invoke" is one word and is never taken as a call
// to invoke.
bool isIdentifierChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
}

// Never returns more than s.size(), so callers can compare the result with the size straight away.
std::size_t skipSpace(const std::string& s, std::size_t i) {
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  return i;
}

// Past a type argument list "<…>" starting at s[i] (nested, with "=>" inside),
// or npos when it does not close soon.
std::size_t skipTypeArguments(const std::string& s, std::size_t i) {
  int depth = 0;
  // Searches at most 400 characters past the '<', so a stray comparison such as "a < b" gives npos
  // instead of a scan over the whole file.
  for (std::size_t j = i; j < s.size() && j < i + 400; ++j) {
    if (s[j] == '<') {
      ++depth;
    } else if (s[j] == '>' && s[j - 1] != '=' && --depth == 0) {
      return j + 1;
    }
  }
  return std::string::npos;
}

// A string literal without substitutions at s[i]: its text, or nullopt.
std::optional<std::string> literalAt(const std::string& s, std::size_t i) {
  // The literal ends at the next quote of the same kind, with no regard for escapes. Text holding
  // a backslash or a "${" substitution is refused, so `area.${name}` counts as unreadable and
  // never as a name.
  if (i >= s.size() || (s[i] != '\'' && s[i] != '"' && s[i] != '`')) return std::nullopt;
  const std::size_t end = s.find(s[i], i + 1);
  if (end == std::string::npos) return std::nullopt;
  std::string text = s.substr(i + 1, end - i - 1);
  if (text.find("${") != std::string::npos || text.find('\\') != std::string::npos) {
    return std::nullopt;
  }
  return text;
}

// Empty when s[i] is not an identifier character, which the argument check below relies on.
std::string identifierAt(const std::string& s, std::size_t i) {
  std::size_t end = i;
  while (end < s.size() && isIdentifierChar(s[end])) ++end;
  return s.substr(i, end - i);
}

// The commands one TypeScript source calls through `invoke` (web/src/host/ipc.ts),
// through a name bound to it (`send = invoke`, `{ send = invoke }: Deps`), or
// through a local function whose first parameter is the command
// (`const write = (command: string, …)`). `skipArguments` leading arguments come
// before the command (the page handle of the end-to-end harness).
void collectCalls(const std::string& source, std::set<std::string> callers, int skipArguments,
                  const std::string& where, Calls& out) {
  // Matches "name = invoke" and "name: Type = invoke", the destructuring default "{ send = invoke
  // }" among them. These rules apply only when invoke itself is a caller.
  static const std::regex kBound(R"(\b([A-Za-z_$][\w$]*)\s*(?::[^=;,)]*)?=\s*invoke\b)");
  static const std::regex kWrapper(
      R"(\b(?:const|let)\s+([A-Za-z_$][\w$]*)\s*=\s*(?:async\s*)?\(\s*command\b)");
  // File-wide and blind to scope: a second "const X" with the same name replaces the first value
  // in the map below.
  static const std::regex kConstant(R"(\bconst\s+([A-Za-z_$][\w$]*)\s*=\s*(['"`])([^'"`$]*)\2)");
  if (callers.count("invoke")) {
    for (std::sregex_iterator it(source.begin(), source.end(), kBound), end; it != end; ++it) {
      callers.insert((*it)[1]);
    }
    for (std::sregex_iterator it(source.begin(), source.end(), kWrapper), end; it != end; ++it) {
      callers.insert((*it)[1]);
    }
  }
  std::map<std::string, std::string> constants;
  for (std::sregex_iterator it(source.begin(), source.end(), kConstant), end; it != end; ++it) {
    constants[(*it)[1]] = (*it)[3];
  }

  for (std::size_t i = 0; i < source.size();) {
    // Looks only at the first character of a word, so "invokeLater" is read as one whole word and
    // never as "invoke".
    if (!isIdentifierChar(source[i]) || (i > 0 && isIdentifierChar(source[i - 1]))) {
      ++i;
      continue;
    }
    const std::string word = identifierAt(source, i);
    const std::size_t start = i;
    i += word.size();
    // A member call such as "ipc.invoke(...)" belongs to some other object and is skipped.
    if (!callers.count(word) || (start > 0 && source[start - 1] == '.')) continue;
    // Takes up to nine characters, room for "function " plus a space. This skips a definition such
    // as "function invoke(" while still seeing ordinary calls.
    const std::string before =
        source.substr(start >= 9 ? start - 9 : 0, std::min<std::size_t>(start, 9));
    if (before.find("function") != std::string::npos) continue;  // the definition
    std::size_t j = skipSpace(source, i);
    if (j < source.size() && source[j] == '<') {
      j = skipTypeArguments(source, j);
      if (j == std::string::npos) continue;
      j = skipSpace(source, j);
    }
    // A caller's name with no call after it, as in an import list or the binding "send = invoke",
    // is not a call.
    if (j >= source.size() || source[j] != '(') continue;
    j = skipSpace(source, j + 1);
    // Each skipped argument is taken to be one identifier followed by a comma, as with the
    // harness's "page" handle.
    for (int skipped = 0; skipped < skipArguments; ++skipped) {
      j = skipSpace(source, j + identifierAt(source, j).size());
      if (j < source.size() && source[j] == ',') j = skipSpace(source, j + 1);
    }
    if (auto text = literalAt(source, j)) {
      out.names.insert(*text);
      continue;
    }
    const std::string argument = identifierAt(source, j);
    const std::size_t after = skipSpace(source, j + argument.size());
    // The argument counts only when it is a lone identifier ending at ',' or ')'. Then "OPEN" can
    // be looked up, but "prefix + x" cannot.
    const bool whole = after < source.size() && (source[after] == ',' || source[after] == ')');
    if (whole && constants.count(argument)) {
      out.names.insert(constants[argument]);
    } else if (!(whole && argument == "command")) {  // a forwarding function's own parameter
      // Keeps up to 40 characters from the start of the argument; substr stops at the end of the
      // source.
      out.unreadable.push_back(where + ": " + source.substr(start, j + 40 - start));
    }
  }
}

// Commands named in the `command` field of a request the harness posts itself.
void collectRequestCommands(const std::string& source, Calls& out) {
  // Matches "command: 'x'" in a request body the harness builds itself, where no caller function
  // is involved.
  static const std::regex kField(R"(\bcommand:\s*['"`]([^'"`$]*)['"`])");
  for (std::sregex_iterator it(source.begin(), source.end(), kField), end; it != end; ++it) {
    out.names.insert((*it)[1]);
  }
}

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool isTypeScript(const fs::path& path) {
  const std::string name = path.filename().string();
  // Declaration files (".d.ts") hold no calls and are left out.
  return (name.ends_with(".ts") || name.ends_with(".tsx")) && !name.ends_with(".d.ts");
}

Calls pageCalls() {
  Calls calls;
  for (const auto& entry :
       fs::recursive_directory_iterator(fs::path(MIREL_SOURCE_DIR) / "web/src")) {
    const std::string name = entry.path().filename().string();
    // The page's unit tests (".test." in the name) call nothing in the running window and are left
    // out.
    if (!entry.is_regular_file() || !isTypeScript(entry.path()) ||
        name.find(".test.") != std::string::npos) {
      continue;
    }
    collectCalls(readAll(entry.path()), {"invoke"}, 0, entry.path().string(), calls);
  }
  return calls;
}

Calls endToEndCalls() {
  Calls calls;
  for (const auto& entry :
       fs::recursive_directory_iterator(fs::path(MIREL_SOURCE_DIR) / "web/e2e")) {
    if (!entry.is_regular_file() || !isTypeScript(entry.path())) continue;
    const std::string source = readAll(entry.path());
    // Both harness helpers take the page handle before the command, hence one skipped argument.
    collectCalls(source, {"callFromPage", "callWithBytes"}, 1, entry.path().string(), calls);
    collectRequestCommands(source, calls);
  }
  return calls;
}

bool isCoreCommandName(const std::string& name) {
  // The same "<area>.<operation>" pattern that CommandRegistry::insert enforces, so any other
  // string found by the scan is reported.
  static const std::regex kName("^[a-z][A-Za-z0-9]*\\.[a-z][A-Za-z0-9]*$");
  return std::regex_match(name, kName);
}

// The snippet covers each accepted form and each decoy. Calls on another object or through a
// longer name, a type alias with a "command" parameter, and a definition named invoke2 add
// nothing; only the template literal ends up as unreadable.
TEST(CommandContractScanner, FindsEveryCallForm) {
  const std::string source = R"TS(
import { invoke } from '../host/ipc';
const OPEN = 'area.constant';
type Send = (command: string, args: Record<string, unknown>) => Promise<unknown>;
export const a = () => invoke('area.plain');
export const b = () => invoke<{ removed: number; failed: number }>('area.generic', { x });
export const c = () =>
  invoke<
    Map<string, (x: number) => void>
  >(
    "area.multiLine");
export async function d({ send = invoke }: { send?: Send } = {}) { return send('area.bound', {}); }
export function e(send: Send = invoke) {
  const write = (command: string, args: object) => send(command, args);
  write('area.wrapped', {});
}
export const f = () => invoke(OPEN);
export const g = () => t('area.label') + ipc.invoke(other) + invokeLater('area.other');
export const h = (name: string) => invoke(`area.${name}`);
export function invoke2(command: string) { return command; }
)TS";
  Calls calls;
  collectCalls(source, {"invoke"}, 0, "snippet.ts", calls);
  EXPECT_EQ(calls.names, (std::set<std::string>{"area.plain", "area.generic", "area.multiLine",
                                                "area.bound", "area.wrapped", "area.constant"}));
  ASSERT_EQ(calls.unreadable.size(), 1u);
  EXPECT_NE(calls.unreadable[0].find("invoke(`area.${name}`"), std::string::npos);

  Calls e2e;
  const std::string harness =
      "await callFromPage<{ hash: string }[]>(page, 'area.listed');\n"
      "await callWithBytes(page, 'area.bytes', {}, bytes);\n"
      "body: JSON.stringify({ command: 'area.posted', args: {} })\n";
  collectCalls(harness, {"callFromPage", "callWithBytes"}, 1, "harness.ts", e2e);
  collectRequestCommands(harness, e2e);
  EXPECT_EQ(e2e.names, (std::set<std::string>{"area.listed", "area.bytes", "area.posted"}));
}

class CommandContract : public ::testing::Test {
 protected:
  // Names the directory after the process id so that test processes running at once use separate
  // directories; the destructor deletes it.
  CommandContract()
      : dir_(fs::temp_directory_path() / ("mirel-contract-" + std::to_string(::getpid()))),
        core_(CoreOptions{dir_}) {}
  ~CommandContract() override { fs::remove_all(dir_); }

  std::set<std::string> withAudience(Audience audience) const {
    std::set<std::string> out;
    for (const CommandInfo& c : core_.commands().list()) {
      if (c.audiences.has(audience)) out.insert(c.name);
    }
    return out;
  }

  fs::path dir_;
  Core core_;
};

TEST_F(CommandContract, ThePageCallsExactlyTheInterfaceCommands) {
  const Calls calls = pageCalls();
  EXPECT_EQ(calls.unreadable, std::vector<std::string>()) << "calls whose command is no literal";
  std::set<std::string> called;
  for (const std::string& name : calls.names) {
    // Names with the "plugin:" prefix are left out of the name check and of the comparison with
    // the registry.
    if (name.starts_with("plugin:")) continue;  // the host's own services
    EXPECT_TRUE(isCoreCommandName(name)) << name;
    called.insert(name);
  }
  // A wrong scan root would otherwise fail once for every interface command. This check gives a
  // single clear message instead.
  ASSERT_GT(called.size(), 50u) << "the scan of web/src found almost nothing";
  const std::set<std::string> forThePage = withAudience(Audience::kInterface);
  // Checks both directions: every call must be an interface command, and every interface command
  // must be called.
  for (const std::string& name : called) {
    EXPECT_TRUE(forThePage.count(name))
        << name << " is called by the page but is "
        << (core_.commands().find(name) ? "not an interface command" : "not registered");
  }
  for (const std::string& name : forThePage) {
    EXPECT_TRUE(called.count(name)) << name << " is an interface command the page never calls";
  }
}

TEST_F(CommandContract, TheTestAudienceIsWhatOnlyTheEndToEndTestsCall) {
  const Calls calls = endToEndCalls();
  EXPECT_EQ(calls.unreadable, std::vector<std::string>()) << "calls whose command is no literal";
  ASSERT_GT(calls.names.size(), 5u) << "the scan of web/e2e found almost nothing";
  const std::set<std::string> forThePage = withAudience(Audience::kInterface);
  std::set<std::string> testOnly;
  for (const std::string& name : calls.names) {
    // The test audience is derived: a well-formed name the end-to-end tests call that the page
    // does not. The equality below then requires it to match the registry exactly.
    if (!isCoreCommandName(name) || forThePage.count(name)) continue;
    testOnly.insert(name);
  }
  EXPECT_EQ(testOnly, withAudience(Audience::kTest));
}

}  // namespace
}  // namespace mirel
