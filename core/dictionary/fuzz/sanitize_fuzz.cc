// libFuzzer target for the dictionary HTML sanitiser, after the resource
// inliner as the look-up runs them. Besides memory errors it stops on output
// whose tags carry what must never survive. Built by fuzz/build.sh.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/ascii.h"
#include "core/dictionary/mdict.h"
#include "core/dictionary/sanitize.h"

namespace {

bool allowedAttribute(const std::string& tag, const std::string& name, const std::string& value) {
  if (name.starts_with("on") || name == "srcset" || name == "id" || name == "name") return false;
  if (name == "style") return value.find("url(") == std::string::npos;
  if (name == "href") {
    return tag == "a" && (value.starts_with("#") || value.starts_with("http:") ||
                          value.starts_with("https:") || value.starts_with("mailto:"));
  }
  if (name == "src") return tag == "img" && value.starts_with("data:image/");
  return true;
}

// The serialiser writes `<name a="v" ...>` with '"' in values escaped, and
// escapes every '<' of text, so each '<' starts a tag of its own.
void check(const std::string& out) {
  for (std::size_t i = out.find('<'); i != std::string::npos; i = out.find('<', i + 1)) {
    std::size_t k = i + 1;
    if (k < out.size() && out[k] == '/') continue;
    const std::size_t nameEnd = out.find_first_of(" >", k);
    if (nameEnd == std::string::npos) std::abort();
    const std::string tag = mirel::asciiLower(out.substr(k, nameEnd - k));
    for (const char* never : {"script", "style", "iframe", "svg", "math", "object", "embed", "link",
                              "meta", "base", "form", "input", "textarea", "button", "audio",
                              "video", "source", "template", "noscript"}) {
      if (tag == never) std::abort();
    }
    k = nameEnd;
    while (k < out.size() && out[k] == ' ') {
      const std::size_t eq = out.find("=\"", k);
      const std::size_t close = eq == std::string::npos ? eq : out.find('"', eq + 2);
      if (close == std::string::npos) std::abort();
      const std::string name = mirel::asciiLower(out.substr(k + 1, eq - k - 1));
      if (!allowedAttribute(tag, name, mirel::asciiLower(out.substr(eq + 2, close - eq - 2))))
        std::abort();
      k = close + 1;
    }
    if (k >= out.size() || out[k] != '>') std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mirel::dict;
  const std::string html(reinterpret_cast<const char*>(data), size);
  const std::string inlined =
      inlineMdxResources(html, [](const std::string& path) -> std::optional<mirel::Bytes> {
        if (path.size() % 2) return std::nullopt;
        return mirel::Bytes{0x89, 'P', 'N', 'G'};
      });
  check(sanitizeMdxHtml(inlined));
  check(sanitizeMdxHtml(html));
  return 0;
}
