#include "core/import/pdf_structure.h"

#include <gtest/gtest.h>

#include "core/import/test_files.h"

namespace mirel::importer {
namespace {

using testing::fixture;
using testing::fixturePath;

// testdata/import/make_pdf_structure.py writes the fixtures; the expected
// rectangles are its placements in points, top-left origin.
struct Box {
  double x, y, w, h;  // points
};

void expectRects(const std::vector<PdfRect>& got, const std::vector<Box>& want, double pageW,
                 double pageH, const std::string& label) {
  ASSERT_EQ(got.size(), want.size()) << label;
  for (std::size_t i = 0; i < want.size(); ++i) {
    // Within a point of the placement.
    EXPECT_NEAR(got[i].x * pageW, want[i].x, 1) << label << " #" << i;
    EXPECT_NEAR(got[i].y * pageH, want[i].y, 1) << label << " #" << i;
    EXPECT_NEAR(got[i].w * pageW, want[i].w, 1) << label << " #" << i;
    EXPECT_NEAR(got[i].h * pageH, want[i].h, 1) << label << " #" << i;
  }
}

std::unique_ptr<PdfStructure> openStructureFixture() {
  auto structure = PdfStructure::open(std::make_shared<const Bytes>(fixture("outline-images.pdf")));
  if (!structure) ADD_FAILURE() << "outline-images.pdf did not open";
  return structure;
}

TEST(PdfStructure, PlacesEveryKindOfImageOnThePage) {
  auto structure = openStructureFixture();
  ASSERT_TRUE(structure);
  ASSERT_EQ(structure->pageCount(), 3);
  struct Case {
    int page;
    std::vector<Box> boxes;
    double width, height;
    const char* label;
  };
  const Case cases[] = {
      // XObject, inline image (the parser resumes after its data), XObject
      // again; one wholly below the page is left out, one over the corner is clipped.
      {0,
       {{72, 242, 100, 50}, {400, 652, 30, 40}, {500, 72, 20, 20}, {562, 742, 50, 50}},
       612,
       792,
       "page 1"},
      // Through a form's matrix under a doubled x axis; a stencil mask; a soft-masked image.
      {1, {{400, 412, 100, 80}, {50, 732, 10, 10}, {300, 162, 60, 30}}, 612, 792, "page 2"},
      // Turned a quarter clockwise: 792 wide, the page's bottom edge on the left.
      {2, {{500, 72, 50, 100}}, 792, 612, "page 3"},
  };
  for (const auto& c : cases) {
    expectRects(structure->imageRects(c.page), c.boxes, c.width, c.height, c.label);
  }
}

TEST(PdfStructure, PagesOutOfRangeHaveNoImages) {
  auto structure = openStructureFixture();
  ASSERT_TRUE(structure);
  EXPECT_TRUE(structure->imageRects(-1).empty());
  EXPECT_TRUE(structure->imageRects(3).empty());
}

TEST(PdfStructure, ResolvesDirectAndNamedDestinations) {
  auto structure = openStructureFixture();
  ASSERT_TRUE(structure);
  const auto outline = structure->outline();
  ASSERT_EQ(outline.size(), 4u);
  EXPECT_EQ(outline[0].label, "Kapitel Über");
  EXPECT_EQ(outline[0].page, 1);
  ASSERT_EQ(outline[0].children.size(), 2u);
  EXPECT_EQ(outline[0].children[0].label, "Opening");
  EXPECT_EQ(outline[0].children[0].page, 0);  // GoTo action to a name of the Names tree
  EXPECT_EQ(outline[0].children[1].label, "Sideways");
  EXPECT_EQ(outline[0].children[1].page, 2);  // a name of the catalog's Dests
  const char* unresolved[] = {"Nowhere", "Elsewhere", "Missing name"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(outline[i + 1].label, unresolved[i]);
    EXPECT_EQ(outline[i + 1].page, -1) << unresolved[i];
    EXPECT_TRUE(outline[i + 1].children.empty()) << unresolved[i];
  }
}

TEST(PdfStructure, FollowsOutlineLoopsOnce) {
  // A and B are each other's next, A its own first child, C its own next.
  auto structure =
      PdfStructure::open(std::make_shared<const Bytes>(fixture("damaged-outline.pdf")));
  ASSERT_TRUE(structure);
  const auto outline = structure->outline();
  ASSERT_EQ(outline.size(), 2u);
  EXPECT_EQ(outline[0].label, "A");
  EXPECT_EQ(outline[0].page, -1);
  EXPECT_TRUE(outline[0].children.empty());
  EXPECT_EQ(outline[1].label, "B");
  EXPECT_EQ(outline[1].page, 0);
  ASSERT_EQ(outline[1].children.size(), 1u);
  EXPECT_EQ(outline[1].children[0].label, "C");
  EXPECT_EQ(outline[1].children[0].page, -1);  // its destination is a font, not a page
  EXPECT_TRUE(structure->imageRects(0).empty());
}

TEST(PdfStructure, ReadsFromAFile) {
  auto structure = PdfStructure::openFile(fixturePath("outline-images.pdf"));
  ASSERT_TRUE(structure);
  expectRects(structure->imageRects(2), {{500, 72, 50, 100}}, 792, 612, "page 3");
  EXPECT_EQ(structure->outline().size(), 4u);
}

TEST(PdfStructure, RefusesWhatIsNoPdf) {
  const Bytes whole = fixture("outline-images.pdf");
  struct Case {
    const char* label;
    Bytes bytes;
  };
  const Case cases[] = {
      {"empty", {}},
      {"garbage", testing::bytesOf("%PDF-1.4\n\x01\x02 not really objects")},
      {"truncated", Bytes(whole.begin(), whole.begin() + 200)},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(PdfStructure::open(std::make_shared<const Bytes>(c.bytes))) << c.label;
  }
  EXPECT_FALSE(PdfStructure::openFile(fixturePath("no-such.pdf")));
}

}  // namespace
}  // namespace mirel::importer
