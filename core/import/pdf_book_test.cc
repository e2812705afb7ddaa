/*
 * Tests PdfDocument and openPdfBook against fixture PDFs: metadata, page sizes, renders at given
 * scales, refusals of bad input, text span positions, the served page documents and images,
 * outlines including damaged ones, and date reduction. Most tests use the two-page fixture, whose
 * first page holds "Hello atlas" and one red image and whose second page is blank.
 */
#include "core/import/pdf_book.h"

#include <gtest/gtest.h>

#include "core/import/comic_archive.h"
#include "core/import/test_files.h"

namespace mirel::importer {
namespace {

using testing::bytesOf;
using testing::fixture;

// A fresh document per call, opened from bytes.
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
  // Letter size 612 × 792 pt at scale 0.5 is 306 × 396 pixels, and at 1 one pixel per point.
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
  // The blank second page gives a different PNG, showing page 1's content was drawn.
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
  // Page 2 is past the last of two pages, -1 is negative, and scales 0 and 9 lie outside (0, 8].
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
  // Over 1000 pixels wide shows the cover was shrunk just enough, not to a thumbnail.
  EXPECT_GT(size->width, 1000u);
}

TEST(PdfDocument, PositionsTextSpansAsFractionsOfThePage) {
  const PdfPageText page = openFixture()->pageText(0);
  ASSERT_EQ(page.spans.size(), 2u);
  EXPECT_EQ(page.spans[0].text, "Hello");
  EXPECT_TRUE(page.spans[0].spaceAfter);
  EXPECT_EQ(page.spans[1].text, "atlas");
  // 72 pt from the left of 612 pt.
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
  // An empty buffer fails before poppler as "not found"; the rest reach poppler and fail as format
  // errors, including the first 200 bytes of a valid file.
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
  // Page 1 draws one image: 100 × 50 pt at (72, 242) from the top-left of 612 × 792.
  const std::string attribute = "data-mirel-images=\"";
  const auto at = html.find(attribute);
  ASSERT_NE(at, std::string::npos);
  std::string images = html.substr(at + attribute.size());
  images = images.substr(0, images.find('"'));
  // The attribute holds escaped JSON; restoring the quotes lets it be parsed.
  for (std::string::size_type q; (q = images.find("&quot;")) != std::string::npos;) {
    images.replace(q, 6, "\"");
  }
  const auto rects = nlohmann::json::parse(images);
  ASSERT_EQ(rects.size(), 1u) << images;
  EXPECT_NEAR(rects[0]["x"].get<double>(), 72.0 / 612, 1e-3);
  EXPECT_NEAR(rects[0]["y"].get<double>(), 242.0 / 792, 1e-3);
  EXPECT_NEAR(rects[0]["w"].get<double>(), 100.0 / 612, 1e-3);
  EXPECT_NEAR(rects[0]["h"].get<double>(), 50.0 / 792, 1e-3);
  EXPECT_NE(html.find("src=\"page-0001.png\""), std::string::npos);
  EXPECT_NE(html.find(">Hello </span>"), std::string::npos);
  // The page image is served at scale 2: 612 pt gives 1224 pixels.
  EXPECT_EQ(imageSize(opened.read("page-0002.png")->bytes)->width, 1224u);

  // Refused in turn: a page past the end, page number 0, too few digits, an unrelated path and a
  // wrong extension.
  for (const char* path : {"page-0003.xhtml", "page-0000.png", "page-1.png", "../x", "cover.jpg"}) {
    EXPECT_FALSE(opened.read(path)) << path;
  }
}

TEST(OpenPdfBook, OutlineEntriesLeadToTheirPageSections) {
  // testdata/import/make_pdf_structure.py: nested entries to pages 2, 1 and 3.
  const books::OpenedBook opened = openPdfBook(fixture("outline-images.pdf"));
  const auto& toc = opened.book.toc;
  ASSERT_EQ(toc.size(), 4u);
  EXPECT_EQ(toc[0].label, "Kapitel Über");
  EXPECT_EQ(toc[0].href, "page-0002.xhtml");
  ASSERT_EQ(toc[0].subitems.size(), 2u);
  EXPECT_EQ(toc[0].subitems[0].label, "Opening");
  EXPECT_EQ(toc[0].subitems[0].href, "page-0001.xhtml");
  EXPECT_EQ(toc[0].subitems[1].href, "page-0003.xhtml");
  // The remaining top-level entries lead to no page, so their hrefs are empty.
  for (std::size_t i = 1; i < toc.size(); ++i) EXPECT_EQ(toc[i].href, "") << toc[i].label;
  // Every href names a section of the book.
  for (const auto& item : {toc[0], toc[0].subitems[0], toc[0].subitems[1]}) {
    EXPECT_TRUE(opened.read(item.href)) << item.href;
  }
  EXPECT_TRUE(openPdfBook(fixture("two-pages.pdf")).book.toc.empty());
}

TEST(OpenPdfBook, ADamagedOutlineStillOpens) {
  const books::OpenedBook opened = openPdfBook(fixture("damaged-outline.pdf"));
  const auto& toc = opened.book.toc;
  ASSERT_EQ(toc.size(), 2u);
  // Entries whose destinations cannot be resolved keep their place with an empty href, and the
  // book still opens.
  EXPECT_EQ(toc[0].href, "");
  EXPECT_EQ(toc[1].href, "page-0001.xhtml");
  ASSERT_EQ(toc[1].subitems.size(), 1u);
  EXPECT_EQ(toc[1].subitems[0].href, "");
  EXPECT_TRUE(opened.read("page-0001.xhtml"));
}

TEST(PdfDocument, ImageRectanglesMatchAFileOpenedFromDisk) {
  auto fromBytes = PdfDocument::open(std::make_shared<const Bytes>(fixture("outline-images.pdf")));
  auto fromFile = PdfDocument::openFile(testing::fixturePath("outline-images.pdf"));
  // Both ways of opening must give the same rectangles, each page drawing at least one image.
  for (int page = 0; page < 3; ++page) {
    const auto a = fromBytes->pageText(page).images;
    const auto b = fromFile->pageText(page).images;
    ASSERT_EQ(a.size(), b.size()) << page;
    ASSERT_FALSE(a.empty()) << page;
    for (std::size_t i = 0; i < a.size(); ++i) {
      EXPECT_DOUBLE_EQ(a[i].x, b[i].x);
      EXPECT_DOUBLE_EQ(a[i].h, b[i].h);
    }
  }
  // The turned page's image: 50 × 100 pt at (500, 72) of 792 × 612.
  const auto turned = fromFile->pageText(2);
  // The third page is turned, so its displayed width is the crop box's height.
  EXPECT_DOUBLE_EQ(turned.width, 792);
  ASSERT_EQ(turned.images.size(), 1u);
  EXPECT_NEAR(turned.images[0].x * 792, 500, 1);
  EXPECT_NEAR(turned.images[0].y * 612, 72, 1);
  EXPECT_EQ(toJson(turned)["images"].size(), 1u);
}

TEST(ReducePdfDate, KeepsYearMonthDay) {
  EXPECT_EQ(reducePdfDate("D:20190405120000Z"), "2019-04-05");
  EXPECT_EQ(reducePdfDate("D:201904"), "2019-04");
  EXPECT_EQ(reducePdfDate("2019"), "2019");
  // Only two digits after the prefix, no year, so nothing is kept.
  EXPECT_EQ(reducePdfDate("D:19"), "");
}

}  // namespace
}  // namespace mirel::importer
