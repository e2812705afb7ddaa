/*
 * Cuts each block of a section into indexable chunks in two stages. First, the block's sentences
 * are split into pieces of at most `target` UTF-16 units, at word boundaries where possible and
 * otherwise at whole code points. Then the pieces are packed greedily into drafts, joined by
 * single spaces. A short last draft is merged into the one before it, and each draft becomes a
 * Chunk carrying an id, an overlap prefix from the previous draft of the same block, and a page
 * estimate. Offsets are units within the block, and blockStart carries the running length of the
 * earlier blocks.
 */
#include "core/library/chunk.h"

#include "core/lang/segment.h"
#include "core/lang/text.h"

namespace mirel::library {
namespace {

// A half-open range [start, end) of UTF-16 units within one block.
struct Piece {
  std::int32_t start;  // offsets within the block
  std::int32_t end;
};

std::int32_t len(const Piece& p) { return p.end - p.start; }

// Cuts [start, end) into runs of whole code points of at most `limit` units.
void cutByCodePoints(std::u16string_view block, Piece piece, int limit, std::vector<Piece>& out) {
  std::size_t i = static_cast<std::size_t>(piece.start);
  const std::size_t end = static_cast<std::size_t>(piece.end);
  std::size_t runStart = i;
  while (i < end) {
    std::size_t before = i;
    lang::nextCodePoint(block.substr(0, end), i);
    if (i - runStart > static_cast<std::size_t>(limit) && before > runStart) {
      out.push_back({static_cast<std::int32_t>(runStart), static_cast<std::int32_t>(before)});
      runStart = before;
    }
  }
  if (runStart < end) {
    out.push_back({static_cast<std::int32_t>(runStart), static_cast<std::int32_t>(end)});
  }
}

// Trailing white space does not belong to a piece cut before the next word.
std::int32_t trimEnd(std::u16string_view block, std::int32_t start, std::int32_t end) {
  while (end > start && lang::isJsWhiteSpace(block[static_cast<std::size_t>(end - 1)])) --end;
  return end;
}

// A sentence within the target passes through whole. A longer one is walked word by word, with
// segment offsets relative to the sentence, hence the added `sentence.start`. A piece is closed
// before a word whenever that word's end would lie more than `target` past the piece start; the
// first word never closes a piece. Example, words(120): the 101st word ends at 504 > 500, so the
// first piece is [0, 499) once the space is trimmed, and the next starts at 500.
void splitSentence(std::u16string_view block, Piece sentence, std::string_view lang,
                   const ChunkOptions& o, std::vector<Piece>& out) {
  std::vector<Piece> pieces;
  if (len(sentence) <= o.target) {
    out.push_back(sentence);
    return;
  }
  auto words = lang::segmentWords(block.substr(static_cast<std::size_t>(sentence.start),
                                               static_cast<std::size_t>(len(sentence))),
                                  lang);
  if (words.size() <= 1) {
    pieces.push_back(sentence);
  } else {
    std::int32_t pieceStart = sentence.start;
    bool hasWord = false;
    for (const auto& w : words) {
      std::int32_t wStart = sentence.start + w.start;
      std::int32_t wEnd = sentence.start + w.end;
      if (hasWord && wEnd - pieceStart > o.target) {
        pieces.push_back({pieceStart, trimEnd(block, pieceStart, wStart)});
        pieceStart = wStart;
      }
      hasWord = true;
    }
    pieces.push_back({pieceStart, sentence.end});
  }
  // Pieces still over the target, such as one huge word or text with no word break, are cut at
  // code points.
  for (const auto& p : pieces) {
    if (len(p) > o.target) {
      cutByCodePoints(block, p, o.target, out);
    } else {
      out.push_back(p);
    }
  }
}

// The last `overlap` code points of `body`, from just after their first
// space, trimmed.
std::u16string_view overlapOf(std::u16string_view body, int overlap) {
  std::size_t i = body.size();
  for (int n = 0; n < overlap && i > 0; ++n) lang::previousCodePoint(body, i);
  std::u16string_view tail = body.substr(i);
  auto space = tail.find(u' ');
  if (space != std::u16string_view::npos) tail = tail.substr(space + 1);
  return lang::trimJs(tail);
}

// `body` is the space-joined text of the pieces. `contentEnd` is the block offset where the last
// content ends, which the page estimate uses.
struct Draft {
  std::vector<Piece> pieces;
  std::u16string body;
  std::int32_t contentEnd = 0;
};

}  // namespace

std::vector<Chunk> chunkSection(int sectionIndex, const std::vector<std::u16string>& blocks,
                                std::string_view lang, std::int64_t charOffset,
                                const ChunkOptions& o, std::optional<std::string_view> title) {
  std::optional<std::string> chapterTitle;
  if (title) {
    std::u16string t = lang::toUtf16(*title);
    auto clean = lang::trimJs(t);
    if (!clean.empty()) chapterTitle = lang::toUtf8(clean);
  }
  std::vector<Chunk> out;
  std::int64_t blockStart = 0;
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    std::u16string_view block = blocks[b];
    std::vector<Piece> pieces;
    for (const auto& s : lang::segmentSentences(block, lang)) {
      splitSentence(block, {s.start, s.end}, lang, o, pieces);
    }
    std::vector<Draft> drafts;
    for (const auto& p : pieces) {
      auto text = block.substr(static_cast<std::size_t>(p.start), static_cast<std::size_t>(len(p)));
      // Packing example: five 99-unit sentences join to 99*5 + 4 = 499 units. A sixth would make
      // 499 + 1 + 99 = 599 > 500, so it opens a new draft.
      if (!drafts.empty() && !drafts.back().pieces.empty() &&
          static_cast<std::int64_t>(drafts.back().body.size()) + 1 + len(p) <= o.target) {
        auto& d = drafts.back();
        d.body += u' ';
        d.body += text;
        d.pieces.push_back(p);
        d.contentEnd = p.end;
      } else {
        drafts.push_back({{p}, std::u16string(text), p.end});
      }
    }
    // The merge ignores the target, so a body can exceed it: six sentences give one 599-unit body.
    // Only `contentEnd` moves; `pieces` keeps the first draft's pieces.
    if (drafts.size() >= 2 && static_cast<int>(drafts.back().body.size()) < o.minimum) {
      Draft last = std::move(drafts.back());
      drafts.pop_back();
      drafts.back().body += u' ';
      drafts.back().body += last.body;
      drafts.back().contentEnd = last.contentEnd;
    }
    for (std::size_t i = 0; i < drafts.size(); ++i) {
      const Draft& d = drafts[i];
      Chunk c;
      c.sectionIndex = sectionIndex;
      c.blockIndex = static_cast<int>(b);
      // `start` and `end` are those of the first piece only, not the span of the whole chunk. The
      // id is therefore unique within a section, because first-piece starts differ within a block.
      c.start = d.pieces.front().start;
      c.end = d.pieces.front().end;
      c.id = std::to_string(sectionIndex) + ":" + std::to_string(b) + ":" + std::to_string(c.start);
      c.body = d.body;
      // Overlap comes only from the previous draft of this block; the first chunk of each block
      // has none.
      if (i > 0) {
        auto prefix = overlapOf(drafts[i - 1].body, o.overlap);
        c.text = prefix.empty() ? d.body : std::u16string(prefix) + u' ' + d.body;
      } else {
        c.text = d.body;
      }
      // Example: charOffset 1487, blockStart 12 and contentEnd 11 give 1510 / 1500 + 1 = page 2.
      // Joining spaces are not counted, because the offsets are raw block positions.
      c.page = static_cast<int>((charOffset + blockStart + d.contentEnd) / o.pageChars) + 1;
      c.chapterTitle = chapterTitle;
      out.push_back(std::move(c));
    }
    // A block that yields no pieces makes no chunks but still adds its length here.
    blockStart += static_cast<std::int64_t>(block.size());
  }
  return out;
}

}  // namespace mirel::library
