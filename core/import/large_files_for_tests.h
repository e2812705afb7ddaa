// Large book files written for the import tests without filling the disk:
// their bulk is holes or repeated bytes, their structure real.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/storage/test_util.h"

namespace mirel::importer::testing {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// A large EPUB written entry by entry: small package, navigation, chapter
// and cover, then stored filler entries of zeros written as holes, so the
// file is large without using the disk.

class ZipFileWriter {
 public:
  explicit ZipFileWriter(const fs::path& path) : out_(path, std::ios::binary | std::ios::trunc) {}

  void add(const std::string& name, std::string_view data) {
    const auto crc = static_cast<std::uint32_t>(
        ::crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    header(name, crc, data.size());
    out_.write(data.data(), static_cast<std::streamsize>(data.size()));
  }

  void addZeros(const std::string& name, std::uint32_t size) {
    const std::string zeros(1 << 20, '\0');
    uLong crc = ::crc32(0, nullptr, 0);
    for (std::uint32_t left = size; left > 0;) {
      const std::uint32_t n = std::min<std::uint32_t>(left, zeros.size());
      crc = ::crc32(crc, reinterpret_cast<const Bytef*>(zeros.data()), n);
      left -= n;
    }
    header(name, static_cast<std::uint32_t>(crc), size);
    out_.seekp(size, std::ios::cur);
  }

  void finish() {
    const auto start = static_cast<std::uint32_t>(out_.tellp());
    for (const auto& e : central_) {
      put32(0x02014b50);
      put16(20);
      put16(20);
      put16(0);
      put16(0);
      put16(0);
      put16(0x21);
      put32(e.crc);
      put32(e.size);
      put32(e.size);
      put16(static_cast<std::uint16_t>(e.name.size()));
      put16(0);
      put16(0);
      put16(0);
      put16(0);
      put32(0);
      put32(e.offset);
      out_ << e.name;
    }
    const auto end = static_cast<std::uint32_t>(out_.tellp());
    put32(0x06054b50);
    put16(0);
    put16(0);
    put16(static_cast<std::uint16_t>(central_.size()));
    put16(static_cast<std::uint16_t>(central_.size()));
    put32(end - start);
    put32(start);
    put16(0);
    out_.close();
  }

 private:
  struct Entry {
    std::string name;
    std::uint32_t crc;
    std::uint32_t size;
    std::uint32_t offset;
  };

  void header(const std::string& name, std::uint32_t crc, std::uint64_t size) {
    central_.push_back(
        {name, crc, static_cast<std::uint32_t>(size), static_cast<std::uint32_t>(out_.tellp())});
    put32(0x04034b50);
    put16(20);
    put16(0);
    put16(0);
    put16(0);
    put16(0x21);
    put32(crc);
    put32(static_cast<std::uint32_t>(size));
    put32(static_cast<std::uint32_t>(size));
    put16(static_cast<std::uint16_t>(name.size()));
    put16(0);
    out_ << name;
  }
  void put16(std::uint16_t v) {
    const char b[2] = {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
    out_.write(b, 2);
  }
  void put32(std::uint32_t v) {
    put16(static_cast<std::uint16_t>(v & 0xFFFF));
    put16(static_cast<std::uint16_t>(v >> 16));
  }

  std::ofstream out_;
  std::vector<Entry> central_;
};

inline void writeLargeEpub(const fs::path& path, int fillers, std::uint32_t fillerSize) {
  ZipFileWriter zip(path);
  zip.add("mimetype", "application/epub+zip");
  zip.add("META-INF/container.xml",
          R"(<?xml version="1.0"?><container version="1.0" )"
          R"(xmlns="urn:oasis:names:tc:opendocument:xmlns:container"><rootfiles>)"
          R"(<rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/>)"
          R"(</rootfiles></container>)");
  std::string manifest;
  std::string spine;
  for (int i = 0; i < fillers; ++i) {
    const std::string n = std::to_string(i);
    manifest += "<item id=\"f" + n + "\" href=\"plates/plate" + n +
                ".xhtml\" media-type=\"application/xhtml+xml\"/>";
    spine += "<itemref idref=\"f" + n + "\"/>";
  }
  zip.add("OEBPS/content.opf",
          R"(<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf" version="3.0" )"
          R"(unique-identifier="id"><metadata xmlns:dc="http://purl.org/dc/elements/1.1/">)"
          R"(<dc:identifier id="id">urn:uuid:deep</dc:identifier><dc:title>Deep Water</dc:title>)"
          R"(<dc:creator>Ola Brine</dc:creator><dc:language>nb</dc:language>)"
          R"(<meta name="cover" content="cover"/></metadata><manifest>)"
          R"(<item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>)"
          R"(<item id="c1" href="c1.xhtml" media-type="application/xhtml+xml"/>)"
          R"(<item id="cover" href="cover.png" media-type="image/png" properties="cover-image"/>)" +
              manifest + R"(</manifest><spine><itemref idref="c1"/>)" + spine +
              "</spine></package>");
  zip.add("OEBPS/nav.xhtml",
          R"(<?xml version="1.0"?><html xmlns="http://www.w3.org/1999/xhtml" )"
          R"(xmlns:epub="http://www.idpf.org/2007/ops"><body><nav epub:type="toc"><ol>)"
          R"(<li><a href="c1.xhtml">One</a></li></ol></nav></body></html>)");
  zip.add("OEBPS/c1.xhtml",
          R"(<?xml version="1.0"?><html xmlns="http://www.w3.org/1999/xhtml"><body>)"
          R"(<p>The water was deep.</p></body></html>)");
  zip.add("OEBPS/cover.png", std::string_view("\x89PNG\r\n\x1a\n0000IHDR", 16));
  for (int i = 0; i < fillers; ++i) {
    zip.addZeros("OEBPS/plates/plate" + std::to_string(i) + ".xhtml", fillerSize);
  }
  zip.finish();
}

// A CB7 of `pages` stored (uncompressed) PNG pages of `pageSize` bytes each:
// a 3 × 2 header, then zeros.
inline void writeLargeCb7(const fs::path& path, int pages, std::size_t pageSize) {
  archive* a = archive_write_new();
  ASSERT_EQ(archive_write_set_format_7zip(a), ARCHIVE_OK);
  ASSERT_EQ(archive_write_set_options(a, "7zip:compression=store"), ARCHIVE_OK);
  ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
  std::vector<std::uint8_t> chunk(1 << 20, 0);
  const std::uint8_t header[24] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13,
                                   'I',  'H', 'D', 'R', 0,    0,    0,    3,    0, 0, 0, 2};
  for (int i = 0; i < pages; ++i) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, ("page" + std::to_string(pages - i) + ".png").c_str());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_size(entry, static_cast<la_int64_t>(pageSize));
    ASSERT_EQ(archive_write_header(a, entry), ARCHIVE_OK);
    archive_entry_free(entry);
    for (std::size_t at = 0; at < pageSize; at += chunk.size()) {
      std::fill(chunk.begin(), chunk.end(), 0);
      if (at == 0) std::copy(std::begin(header), std::end(header), chunk.begin());
      const std::size_t n = std::min(chunk.size(), pageSize - at);
      ASSERT_EQ(archive_write_data(a, chunk.data(), n), static_cast<la_ssize_t>(n));
    }
  }
  ASSERT_EQ(archive_write_close(a), ARCHIVE_OK);
  archive_write_free(a);
}

// A one-page PDF whose header comment pads it to `padding` bytes, with a
// correct cross-reference table, so the file is large but well formed.
inline void writeLargePdf(const fs::path& path, std::size_t padding) {
  std::string pdf = "%PDF-1.4\n%" + std::string(padding, 'p') + "\n";
  const std::string content = "BT /F1 24 Tf 72 700 Td (Hello) Tj ET";
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
      "/Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Title (Scanned Charts) /Author (Ola Brine) >>",
  };
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    char line[24];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R /Info 6 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  mirel::testing::writeAll(path, pdf);
}

}  // namespace mirel::importer::testing
