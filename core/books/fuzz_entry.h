// The entry points that fuzzing drives (core/books/fuzz/*_fuzz.cc) and that
// hostile_inputs_test.cc replays: each runs one parser over arbitrary bytes
// the way the program does, and must end in a result or a mirel::Error —
// never a crash, a hang, another exception or unbounded memory.
#pragma once

#include <cstdint>
#include <span>

namespace mirel::books {

// makeBook, the book object's JSON, every section's canonical document, the
// headless blocks and their CFIs.
void fuzzBook(std::span<const std::uint8_t> bytes);
// One section document: canonical form, blocks, CFIs and their resolution;
// the same bytes cleaned as an SVG file and as a style sheet.
void fuzzSectionDocument(std::span<const std::uint8_t> bytes);
// Text decoding, both converters, both metadata heuristics and packaging.
void fuzzTextImport(std::span<const std::uint8_t> bytes);

}  // namespace mirel::books
