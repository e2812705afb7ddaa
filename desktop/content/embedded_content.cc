/*
 * Turns the linked image, bounded by two external symbols, into one table that is parsed on first
 * use and kept for the program's lifetime.
 */
#include <cstdint>
#include <span>

#include "desktop/host/content_table.h"

extern "C" const std::uint8_t mirel_content_image_start[];
extern "C" const std::uint8_t mirel_content_image_end[];

namespace mirel::host {

const ContentTable& ContentTable::embedded() {
  static const ContentTable table = ContentTable::fromImage(std::span<const std::uint8_t>(
      mirel_content_image_start,
      static_cast<std::size_t>(mirel_content_image_end - mirel_content_image_start)));
  return table;
}

}  // namespace mirel::host
