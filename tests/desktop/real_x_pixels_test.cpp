// What the window draws on a real X server, read from its pixels: the spam meter after each
// of a run of messages, and the History page's value axis and bars.
#include <QImage>
#include <QSet>
#include <cmath>

#include "desktop/controls/gauge.h"
#include "real_x_fixture.h"
#include "testsupport/wait_for.h"

namespace norvane {
namespace {

using test::Patience;
using test::RealDisplay;
using test::WaitFor;

constexpr int LeftBandWidth = 137;
constexpr int HistoryPicture = 569;  // the History picture's x in the header, the third of six
const QRgb FailedRed = qRgb(205, 92, 72);

// The meter as the screen shows it: its inner height and how much of it is filled.
struct MeterPixels {
  int inner = 0;
  int filled = 0;
};

// The meter stands in the left band: a column of its inside runs from frame to frame through
// filled and empty pixels only, the filled ones at the bottom. The longest such run is taken
// (the columns under its percentage text hold other pixels).
std::optional<MeterPixels> MeterShown(const QImage& shot) {
  const QRgb frame = TGauge::FrameColour().rgb();
  const QRgb fill = TGauge::FillColour().rgb();
  const QRgb empty = TGauge::EmptyColour().rgb();
  std::optional<MeterPixels> best;
  for (int x = 0; x < std::min(LeftBandWidth, shot.width()); ++x) {
    for (int top = 0; top + 1 < shot.height(); ++top) {
      if (shot.pixel(x, top) != frame) continue;
      int y = top + 1;
      int filled = 0;
      bool ordered = true;  // no empty pixel below a filled one
      for (; y < shot.height(); ++y) {
        const QRgb pixel = shot.pixel(x, y);
        if (pixel == fill) {
          ++filled;
        } else if (pixel == empty) {
          ordered = ordered && filled == 0;
        } else {
          break;
        }
      }
      const int inner = y - top - 1;
      if (y < shot.height() && shot.pixel(x, y) == frame && ordered && inner >= 100 && (!best || inner > best->inner))
        best = MeterPixels{inner, filled};
      top = y - 1;
    }
  }
  return best;
}

// The labels of the History chart's value axis, each as its dark pixels ('#') trimmed to
// their box, top first: what stands on the white page left of each of the plot's long grey
// lines (its grid lines and axis, drawn a pixel or two thick).
std::vector<QString> ValueAxisLabels(const QImage& shot) {
  const auto lineGrey = [&](int x, int y) {
    const QRgb colour = shot.pixel(x, y);
    return qRed(colour) == qGreen(colour) && qGreen(colour) == qBlue(colour) && qRed(colour) >= 160 &&
           qRed(colour) < 250;
  };
  const auto dark = [&](int x, int y) { return qGray(shot.pixel(x, y)) < 160; };
  std::vector<QString> labels;
  int lastLine = -10;
  for (int y = 0; y < shot.height(); ++y) {
    // Where a line of 300 grey pixels starts in this row, right of the left band.
    int start = -1;
    for (int x = LeftBandWidth + 40; x + 300 < shot.width() && start < 0; ++x) {
      int run = 0;
      while (run < 300 && lineGrey(x + run, y)) ++run;
      if (run == 300) start = x;
      x += run;
    }
    if (start < 0) continue;
    const bool sameLine = y - lastLine <= 2;
    lastLine = y;
    if (sameLine) continue;
    const QRect area = QRect(start - 30, y - 10, 27, 21).intersected(shot.rect());
    QRect box;
    for (int py = area.top(); py <= area.bottom(); ++py)
      for (int px = area.left(); px <= area.right(); ++px)
        if (dark(px, py)) box |= QRect(px, py, 1, 1);
    if (box.isEmpty()) continue;
    QString label;
    for (int py = box.top(); py <= box.bottom(); ++py) {
      for (int px = box.left(); px <= box.right(); ++px) label += dark(px, py) ? '#' : '.';
      label += '\n';
    }
    labels.push_back(label);
  }
  return labels;
}

int PixelsOf(const QImage& shot, QRgb colour) {
  int count = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) count += shot.pixel(x, y) == colour;
  return count;
}

TEST_F(RealDisplay, TheSpamMeterShowsTheShareAfterEveryMessage) {
  Start();
  ASSERT_TRUE(WaitFor([this] { return FramePosition().has_value(); }, Patience));
  // Small steps, most of them a percent or two: the kind a lazy repaint misses.
  int spam = 0;
  for (int n = 1; n <= 30; ++n) {
    SCOPED_TRACE(n);
    const bool isSpam = n % 3 == 1;
    spam += isSpam;
    home.write("inbox/m" + std::to_string(n) + ".msg", isSpam ? "SPAM offer" : "minutes");
    ASSERT_TRUE(WaitFor(
        [&] { return test::Occurrences(test::ReadFile(home.file("norvane.log")), "\n") == static_cast<size_t>(n); },
        Patience));
    const int percent = static_cast<int>(std::nearbyint(spam * 100.0 / n));  // ties to even
    std::optional<MeterPixels> shown;
    const bool matches = WaitFor(
        [&] {
          shown = MeterShown(Screenshot());
          return shown && std::abs(shown->filled - static_cast<int>(std::lround(shown->inner * percent / 100.0))) <= 1;
        },
        std::chrono::seconds(10));
    EXPECT_TRUE(matches) << "expected " << percent << "%, shown "
                         << (shown ? std::to_string(shown->filled) + " of " + std::to_string(shown->inner) + " pixels"
                                   : std::string("no meter"));
    if (!matches) break;
  }
  EXPECT_EQ(WindowState(), "Normal") << "never hidden or minimised";
}

TEST_F(RealDisplay, TheHistoryAxisCountsInWholeNumbersAndFailedScansAreDrawn) {
  // A message holding "FAIL" makes the classifier fail.
  classifier = test::WriteScript(home.path(), "failing",
                                 test::StandInClassifier("9.0", "case \"$msg\" in *FAIL*) exit 3;; esac"));
  WriteIni();
  Start();
  ASSERT_TRUE(WaitFor([this] { return FramePosition().has_value(); }, Patience));

  // No message yet: every line of the axis has a label of its own, none repeated. The page is
  // asked for again while waiting: a window still starting may not take the first click.
  std::vector<QString> labels;
  ASSERT_TRUE(WaitFor(
      [&] {
        ShowPage(HistoryPicture);
        return (labels = ValueAxisLabels(Screenshot())).size() >= 3;
      },
      Patience));
  const QSet<QString> distinct(labels.begin(), labels.end());
  EXPECT_EQ(distinct.size(), static_cast<qsizetype>(labels.size()))
      << "labels from the top:\n" << QStringList(labels.begin(), labels.end()).join("--\n").toStdString();

  // A failed scan stands as a bar of the legend's colour.
  const int legendOnly = PixelsOf(Screenshot(), FailedRed);
  EXPECT_GT(legendOnly, 0) << "the legend names failed scans";
  home.write("inbox/broken.msg", "FAIL");
  EXPECT_TRUE(WaitFor([&] { return PixelsOf(Screenshot(), FailedRed) > legendOnly + 100; }, Patience));
}

}  // namespace
}  // namespace norvane
