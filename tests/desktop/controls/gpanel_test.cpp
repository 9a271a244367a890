/*
 * Checks the gradient panel by its pixels: a panel is set up, grabbed as an image, and its colours
 * are compared with values worked out by hand. Most tests go through PlainPanel, whose background
 * marks what the gradient left alone, and Runs and AllPixels read the image. The last test calls
 * DrawGradient directly and looks at the bands it returns.
 */
#include "desktop/controls/gpanel.h"

#include <gtest/gtest.h>

#include <QImage>
#include <utility>
#include <vector>

namespace norvane {
namespace {

const QColor SkyBlue(166, 202, 240);
const QColor White(255, 255, 255);
const QColor Background(10, 20, 30);

// A panel without bevels on a background of its own, so that unpainted pixels show.
struct PlainPanel {
  explicit PlainPanel(int width, int height) {
    panel.resize(width, height);
    panel.SetBevelOuter(TGPanel::Bevel::None);
    panel.SetColor(Background);
  }
  // grab() renders the widget without showing it. The image is in device pixels, so the
  // coordinates in the tests match the panel's at a pixel ratio of 1.
  QImage Pixels() { return panel.grab().toImage(); }
  TGPanel panel;
};

// Consecutive rows (or columns) of one colour, as (colour, length), along the panel's middle.
std::vector<std::pair<QRgb, int>> Runs(const QImage& image, bool horizontal) {
  // Neighbouring bands of the same colour would merge into one run, so a count of runs equals the
  // count of bands only where each band changes colour.
  std::vector<std::pair<QRgb, int>> runs;
  const int len = horizontal ? image.width() : image.height();
  for (int i = 0; i < len; ++i) {
    const QRgb pixel = horizontal ? image.pixel(i, image.height() / 2) : image.pixel(image.width() / 2, i);
    if (runs.empty() || runs.back().first != pixel)
      runs.emplace_back(pixel, 1);
    else
      ++runs.back().second;
  }
  return runs;
}

// QRect's bottom() and right() are the last row and column inside it, hence the inclusive loops.
// An empty area gives true.
bool AllPixels(const QImage& image, const QRect& area, QRgb colour) {
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (image.pixel(x, y) != colour) return false;
  return true;
}

TEST(GPanel, SidePanelFromSkyBlueToWhiteHas88BandsOfFiveAndOneOfTwo) {
  PlainPanel side(137, 442);
  side.panel.SetHorizontal(false);
  side.panel.SetColor_1(SkyBlue);
  side.panel.SetColor_2(White);
  const QImage image = side.Pixels();

  // Red differs most, by 255 - 166 = 89, which gives 89 bands; 442 rows over 89 need bands of 5,
  // and 88 * 5 = 440 leaves 2 rows for the last.
  const auto runs = Runs(image, false);
  ASSERT_EQ(runs.size(), 89u);
  for (int i = 0; i < 88; ++i) EXPECT_EQ(runs[i].second, 5) << "band " << i;
  EXPECT_EQ(runs[88].second, 2);

  // Red rises by one per band: row 100 is in band 100 / 5 = 20, so 166 + 20 = 186. Band 88 reaches
  // 254, one short of white.
  EXPECT_EQ(image.pixel(0, 0), qRgb(166, 202, 240));
  EXPECT_EQ(image.pixel(0, 5), qRgb(167, 202, 240));
  EXPECT_EQ(image.pixel(0, 100), qRgb(186, 214, 243));  // band 20
  EXPECT_EQ(image.pixel(0, 439), qRgb(253, 254, 254));  // band 87
  EXPECT_EQ(image.pixel(136, 440), qRgb(254, 254, 254));
  EXPECT_EQ(image.pixel(136, 441), qRgb(254, 254, 254));
  // Horizontal bands span the whole width.
  for (int y : {0, 221, 441}) EXPECT_EQ(image.pixel(0, y), image.pixel(136, y)) << "row " << y;
}

TEST(GPanel, RunNoLongerThanItsColourDifferenceHasOnePixelBandsEndingOneStepShort) {
  PlainPanel panel(100, 3);
  panel.panel.SetColor_1(QColor(0, 0, 0));
  panel.panel.SetColor_2(QColor(200, 0, 0));
  const QImage image = panel.Pixels();
  // A difference of 200 over 100 columns makes a step of 2, so the last column has 198 and the
  // second colour itself is not reached.
  for (int x = 0; x < 100; ++x) EXPECT_EQ(image.pixel(x, 1), qRgb(2 * x, 0, 0)) << "column " << x;
}

TEST(GPanel, PercentOneGivesTheFirstRunOnePixelAndTheSecondTheRest) {
  PlainPanel panel(10, 4);
  panel.panel.SetColor_1(QColor(0, 0, 0));
  panel.panel.SetColor_2(QColor(0, 0, 180));
  panel.panel.SetColor_3(QColor(0, 0, 0));
  panel.panel.SetPercent(1);
  const QImage image = panel.Pixels();
  EXPECT_EQ(image.pixel(0, 2), qRgb(0, 0, 0));
  // One percent of 10 columns is less than a pixel, yet the first run keeps column 0. The other 9
  // go from 180 towards 0 in steps of 180 / 9 = 20, and column 9 ends at 20.
  for (int x = 1; x < 10; ++x) EXPECT_EQ(image.pixel(x, 2), qRgb(0, 0, 180 - 20 * (x - 1))) << "column " << x;
}

TEST(GPanel, PercentIsClampedToOneThroughNinetyNineOrAHundred) {
  const std::vector<std::pair<int, int>> cases = {{0, 1}, {-5, 1}, {1, 1}, {50, 50}, {99, 99}, {100, 100}, {150, 100}};
  TGPanel panel;
  for (const auto& [given, stored] : cases) {
    panel.SetPercent(given);
    EXPECT_EQ(panel.Percent(), stored) << "set " << given;
  }
}

TEST(GPanel, LoweredAndRaisedBevelsShrinkThePaintedArea) {
  using Bevel = TGPanel::Bevel;
  struct Case {
    Bevel outer, inner;
    int width, inset;
  };
  // Each raised or lowered bevel takes its width from every side, while None and Space take
  // nothing: two raised bevels of width 2 give an inset of 4.
  const std::vector<Case> cases = {{Bevel::None, Bevel::None, 2, 0},
                                   {Bevel::Raised, Bevel::Raised, 2, 4},
                                   {Bevel::Lowered, Bevel::None, 3, 3},
                                   {Bevel::None, Bevel::Raised, 1, 1},
                                   {Bevel::Space, Bevel::Space, 2, 0}};
  for (const Case& c : cases) {
    PlainPanel panel(48, 30);
    panel.panel.SetBevelOuter(c.outer);
    panel.panel.SetBevelInner(c.inner);
    panel.panel.SetBevelWidth(c.width);
    // One-pixel bands, green rising by 2 from 100: every painted column says where it is.
    const int len = 48 - 2 * c.inset;
    panel.panel.SetColor_1(QColor(0, 100, 50));
    // The difference is twice the length, which forces one-pixel bands. With inset 4 the run is 40
    // long and green goes from 100 towards 180, ending at 178 in column 43.
    panel.panel.SetColor_2(QColor(0, 100 + 2 * len, 50));
    const QImage image = panel.Pixels();
    const auto runColour = [](QRgb p) { return qRed(p) == 0 && qBlue(p) == 50 && qGreen(p) >= 100; };
    SCOPED_TRACE(testing::Message() << "bevel width " << c.width << ", inset " << c.inset);

    const int e = c.inset;
    EXPECT_EQ(image.pixel(e, e), qRgb(0, 100, 50));
    EXPECT_EQ(image.pixel(47 - e, 29 - e), qRgb(0, 100 + 2 * (len - 1), 50));
    // The pixels just outside the run on all four sides must belong to the bevel. Without an inset
    // the run touches the panel's edge and there is nothing outside to look at.
    if (e > 0) {
      EXPECT_FALSE(runColour(image.pixel(e - 1, 15)));
      EXPECT_FALSE(runColour(image.pixel(15, e - 1)));
      EXPECT_FALSE(runColour(image.pixel(48 - e, 15)));
      EXPECT_FALSE(runColour(image.pixel(15, 30 - e)));
    }
  }
}

TEST(GPanel, NothingIsPaintedOverThePlainPanelWhereThereIsNoRun) {
  struct Case {
    const char* what;
    bool active;
    QColor color1, color2, color3;
    int percent;
  };
  // QColor's comparison also looks at the colour model, so the HSV copy is unequal although its
  // RGB is the same. The two assertions below make sure the case really tests this.
  const QColor sameAsSkyBlue = SkyBlue.toHsv();
  ASSERT_NE(sameAsSkyBlue, SkyBlue);
  ASSERT_EQ(sameAsSkyBlue.rgb(), SkyBlue.rgb());
  // In the second and third cases the third colour differs from the second, yet nothing may be
  // painted: at 100 percent there is no second run to use it.
  const std::vector<Case> cases = {
      {"inactive", false, SkyBlue, White, White, 100},
      {"equal colours", true, SkyBlue, SkyBlue, White, 100},
      {"equal RGB of different values", true, SkyBlue, sameAsSkyBlue, White, 100},
      {"two runs, both equal", true, White, White, White, 50},
      {"inactive with two runs", false, SkyBlue, White, SkyBlue, 50},
  };
  for (const Case& c : cases) {
    PlainPanel panel(40, 20);
    panel.panel.SetActive(c.active);
    panel.panel.SetColor_1(c.color1);
    panel.panel.SetColor_2(c.color2);
    panel.panel.SetColor_3(c.color3);
    panel.panel.SetPercent(c.percent);
    EXPECT_TRUE(AllPixels(panel.Pixels(), QRect(0, 0, 40, 20), Background.rgb())) << c.what;
  }
}

TEST(GPanel, EqualFirstColoursLeaveTheFirstPartPlainAndDrawTheSecond) {
  PlainPanel panel(40, 20);
  panel.panel.SetColor_1(White);
  panel.panel.SetColor_2(White);
  panel.panel.SetColor_3(QColor(255, 0, 0));
  panel.panel.SetPercent(25);
  const QImage image = panel.Pixels();
  EXPECT_TRUE(AllPixels(image, QRect(0, 0, 10, 20), Background.rgb()));
  EXPECT_EQ(image.pixel(10, 10), qRgb(255, 255, 255));
  // The first part takes 25 percent of 40, which is 10 columns. The second fades green and blue by
  // 255 over 30 columns, 8.5 each; after 29 steps 8.5 is left, seen as 9.
  EXPECT_EQ(image.pixel(39, 10), qRgb(255, 9, 9));
}

TEST(GPanel, RunsWithoutRoomDrawNothing) {
  GradientStyle style{QColor(0, 0, 0), QColor(200, 0, 0), QColor(0, 0, 200), true, 99};
  // Narrower than its bevels, or exactly as wide.
  EXPECT_TRUE(DrawGradient(QRect(4, 4, -2, 10), style).empty());
  EXPECT_TRUE(DrawGradient(QRect(4, 4, 0, 10), style).empty());
  // One pixel wide: the first run takes it and the second has none.
  const auto bands = DrawGradient(QRect(0, 0, 1, 10), style);
  // Even at 99 percent the single pixel goes to the first run. The size is asserted first because
  // the next line reads the element.
  ASSERT_EQ(bands.size(), 1u);
  EXPECT_EQ(bands[0], (GradientBand{QRect(0, 0, 1, 10), qRgb(0, 0, 0)}));
}

}  // namespace
}  // namespace norvane
