#include "core/import/pdf_book.h"

#include <gtest/gtest.h>

#include "core/import/comic_archive.h"
#include "core/import/test_files.h"

namespace mirel::importer {
namespace {

using testing::bytesOf;
using testing::fixture;

std::shared_ptr<PdfDocument> openFixture() {
  return PdfDocument::open(std::make_shared<const Bytes>(fixture("two-pages.pdf")));
}

TEST(PdfDocument, ReadsInfoMetadataAndPages) {
  auto doc = openFixture();
  EXPECT_EQ(doc->pageCount(), 2);
  const books::RawMetadata m = doc->metadata();
  EXPECT_EQ(m.title, "A Small Atlas");
  ASSERT_EQ(m.authors.size(), 1u);
  EXPECT_EQ(m.authors[0].name, "Mira Vell");
  EXPECT_EQ(m.description, "Maps of nowhere");
  EXPECT_EQ(m.published, "2019-04-05");
  EXPECT_EQ(m.subjects, (std::vector<std::string>{"maps", "atlas", "travel"}));
  const auto [w, h] = doc->pageSize(1);
  EXPECT_DOUBLE_EQ(w, 612);
  EXPECT_DOUBLE_EQ(h, 792);
}

TEST(PdfDocument, RendersPagesAsPngAtTheScale) {
  auto doc = openFixture();
  for (double scale : {0.5, 1.0}) {
    const Bytes png = doc->renderPng(0, scale);
    auto size = imageSize(png);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, static_cast<std::uint32_t>(612 * scale));
    EXPECT_EQ(size->height, static_cast<std::uint32_t>(792 * scale));
  }
}

TEST(PdfDocument, RendersThePageContent) {
  // Page 1 holds a red image 100 × 50 pt at (72, 242) from the top-left.
  const Bytes png = openFixture()->renderPng(0, 1);
  const Bytes white = openFixture()->renderPng(1, 1);
  EXPECT_NE(png, white);
  EXPECT_GT(png.size(), 100u);
}

TEST(PdfDocument, RefusesBadPagesAndScales) {
  auto doc = openFixture();
  struct Case {
    int page;
    double scale;
    const char* code;
  };
  const Case cases[] = {{2, 1, "invalid_argument"},
                        {-1, 1, "invalid_argument"},
                        {0, 0, "invalid_argument"},
                        {0, 9, "invalid_argument"}};
  for (const auto& c : cases) {
    try {
      doc->renderPng(c.page, c.scale);
      ADD_FAILURE() << c.page << " at " << c.scale;
    } catch (const Error& e) {
      EXPECT_EQ(e.code(), c.code) << c.page << " at " << c.scale;
    }
  }
}

TEST(PdfDocument, AbsurdPagesAreNotRenderedWhole) {
  // A 14,400 pt square page (the largest PDF allows) would be 200 million pixels at scale 1.
  const books::OpenedBook opened = openPdfBook(fixture("huge-page.pdf"));
  try {
    PdfDocument::open(std::make_shared<const Bytes>(fixture("huge-page.pdf")))->renderPng(0, 1);
    ADD_FAILURE() << "rendered";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), kPdfPageTooLarge);
  }
  auto cover = opened.read(opened.book.coverHref);
  ASSERT_TRUE(cover);
  auto size = imageSize(cover->bytes);
  ASSERT_TRUE(size);
  EXPECT_LE(std::uint64_t(size->width) * size->height, kPdfMaxPixels);
  EXPECT_GT(size->width, 1000u);
}

TEST(PdfDocument, PositionsTextSpansAsFractionsOfThePage) {
  const PdfPageText page = openFixture()->pageText(0);
  ASSERT_EQ(page.spans.size(), 2u);
  EXPECT_EQ(page.spans[0].text, "Hello");
  EXPECT_TRUE(page.spans[0].spaceAfter);
  EXPECT_EQ(page.spans[1].text, "atlas");
  EXPECT_NEAR(page.spans[0].box.x, 72.0 / 612, 0.01);
  // The baseline is 700 pt above the bottom: the span's top is near 792 - 700 - 24.
  EXPECT_NEAR(page.spans[0].box.y, (792.0 - 700 - 24) / 792, 0.02);
  EXPECT_NEAR(page.spans[0].fontSize, 24, 0.5);
  const auto json = toJson(page);
  EXPECT_EQ(json["spans"][1]["text"], "atlas");
  EXPECT_TRUE(json["images"].is_array());
}

TEST(PdfDocument, RefusesDamagedFiles) {
  const Bytes whole = fixture("two-pages.pdf");
  struct Case {
    const char* label;
    Bytes bytes;
    const char* code;
  };
  const Case cases[] = {
      {"empty", {}, books::kBookNotFound},
      {"header only", bytesOf("%PDF-1.4\n"), books::kBookFormat},
      {"garbage", bytesOf("%PDF-1.4\n\x01\x02 not really objects"), books::kBookFormat},
      {"truncated", Bytes(whole.begin(), whole.begin() + 200), books::kBookFormat},
  };
  for (const auto& c : cases) {
    try {
      PdfDocument::open(std::make_shared<const Bytes>(c.bytes));
      ADD_FAILURE() << c.label << ": opened";
    } catch (const Error& e) {
      EXPECT_EQ(e.code(), c.code) << c.label;
    }
  }
}

TEST(OpenPdfBook, IsAFixedLayoutBookWithPageSectionsAndACover) {
  const books::OpenedBook opened = openPdfBook(fixture("two-pages.pdf"));
  const books::Book& book = opened.book;
  EXPECT_EQ(book.format, "PDF");
  EXPECT_TRUE(book.isFixedLayout());
  ASSERT_EQ(book.sections.size(), 2u);
  EXPECT_EQ(book.sections[1].href, "page-0002.xhtml");
  EXPECT_EQ(book.sections[1].cfi, "/6/4");
  EXPECT_EQ(book.sections[1].size, kPdfSectionSize);
  EXPECT_EQ(book.metadata.title, "A Small Atlas");

  auto cover = opened.read(book.coverHref);
  ASSERT_TRUE(cover);
  EXPECT_EQ(cover->mediaType, "image/png");
  EXPECT_EQ(imageSize(cover->bytes)->width, 612u);

  auto page = opened.read("page-0001.xhtml");
  ASSERT_TRUE(page);
  const std::string html(page->bytes.begin(), page->bytes.end());
  EXPECT_NE(html.find("data-mirel-images=\"[]\""), std::string::npos);
  EXPECT_NE(html.find("src=\"page-0001.png\""), std::string::npos);
  EXPECT_NE(html.find(">Hello </span>"), std::string::npos);
  EXPECT_EQ(imageSize(opened.read("page-0002.png")->bytes)->width, 1224u);

  for (const char* path : {"page-0003.xhtml", "page-0000.png", "page-1.png", "../x", "cover.jpg"}) {
    EXPECT_FALSE(opened.read(path)) << path;
  }
}

TEST(ReducePdfDate, KeepsYearMonthDay) {
  EXPECT_EQ(reducePdfDate("D:20190405120000Z"), "2019-04-05");
  EXPECT_EQ(reducePdfDate("D:201904"), "2019-04");
  EXPECT_EQ(reducePdfDate("2019"), "2019");
  EXPECT_EQ(reducePdfDate("D:19"), "");
}

}  // namespace
}  // namespace mirel::importer
