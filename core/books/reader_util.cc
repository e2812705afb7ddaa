/*
 * Helpers for text and libxml2 trees. collapseSpace folds runs of white space. forEachElement
 * visits element nodes depth-first from a root. toValidUtf8 copies well-formed UTF-8 and replaces
 * each bad byte with U+FFFD.
 */
#include "core/books/reader_util.h"

namespace mirel::books {

std::string collapseSpace(std::string_view text) {
  std::string out;
  bool space = false;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
      // A space is only marked pending once output exists, and it is only written before a later
      // character, so "  a \t b " gives "a b".
      space = !out.empty();
    } else {
      if (space) out.push_back(' ');
      space = false;
      out.push_back(c);
    }
  }
  return out;
}

namespace {
void walk(const xmlNode* node, const std::function<void(const xmlNode*)>& visit, int depth) {
  // The root's children are at depth 1, so elements more than 256 levels below the root are not
  // visited, which bounds recursion.
  if (depth > 256) return;
  for (; node != nullptr; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    visit(node);
    walk(node->children, visit, depth + 1);
  }
}
}  // namespace

void forEachElement(const xmlNode* root, const std::function<void(const xmlNode*)>& visit) {
  if (root == nullptr) return;
  visit(root);
  walk(root->children, visit, 1);
}

std::string toValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    std::size_t extra = 99;  // not a lead byte
    if (c < 0x80)
      extra = 0;
    else if (c >= 0xC2 && c <= 0xDF)
      extra = 1;
    else if (c >= 0xE0 && c <= 0xEF)
      extra = 2;
    else if (c >= 0xF0 && c <= 0xF4)
      extra = 3;
    bool ok = extra != 99 && i + extra < text.size();
    std::uint32_t cp = c;
    if (ok && extra > 0) {
      // 0x3F >> extra keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07
      // for four.
      cp = c & (0x3F >> extra);
      for (std::size_t k = 1; k <= extra; ++k) {
        auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) {
          ok = false;
          break;
        }
        cp = (cp << 6) | (next & 0x3F);
      }
      // Overlong two-byte forms are already excluded by the 0xC2 floor. This rejects overlong
      // three- and four-byte forms, surrogates, and values past U+10FFFF.
      if (ok && ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
                 (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)))) {
        ok = false;
      }
    }
    if (!ok) {
      out += "\xEF\xBF\xBD";
      // Only the lead byte is consumed. For "\xE2\x82A", E2 fails on 'A', then 0x82 is no lead, so
      // the output is two U+FFFD followed by "A".
      ++i;
      continue;
    }
    out.append(text.substr(i, extra + 1));
    i += extra + 1;
  }
  return out;
}

}  // namespace mirel::books
