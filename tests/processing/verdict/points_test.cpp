/*
 * Checks ParsePoints against a table of accepted and refused texts, then again while the process
 * runs under a decimal-comma locale. The second test changes LC_NUMERIC, which is process-wide, so
 * it switches back to "C" once both texts are parsed. Without such a locale it is skipped.
 */
#include "processing/verdict/points.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <clocale>
#include <cstdlib>
#include <optional>

#include "testsupport/testsupport.h"

namespace norvane {
namespace {

TEST(ParsePoints, AcceptsOnlyThePointNumberGrammar) {
  const struct {
    const char* text;
    // nullopt means refused. Leading spaces pass but a tab or a trailing space does not, a point
    // needs digits on both sides, and 1e39 lies beyond the float maximum of about 3.4e38.
    std::optional<float> value;
  } cases[] = {
      {"12.3", 12.3f},       {"1000", 1000.0f},      {"  12.3", 12.3f},      {"-0.5", -0.5f},
      {"+5", 5.0f},          {"1e3", 1000.0f},       {"1.5E-1", 0.15f},      {"2e+2", 200.0f},
      {"", std::nullopt},    {"   ", std::nullopt},  {"12,3", std::nullopt}, {"12.3 ", std::nullopt},
      {"\t1", std::nullopt}, {".5", std::nullopt},   {"5.", std::nullopt},   {"1e", std::nullopt},
      {"--1", std::nullopt}, {"+-1", std::nullopt},  {"- 1", std::nullopt},  {"inf", std::nullopt},
      {"nan", std::nullopt}, {"0x1A", std::nullopt}, {"1e39", std::nullopt}, {"12.3abc", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParsePoints(c.text), c.value) << '"' << c.text << '"';
  }
}

// Switches LC_NUMERIC to a locale whose decimal separator is the comma, built for the test
// (only its numbers matter), else an installed one.
bool UseCommaLocale(const test::TempHome& home) {
  const std::string definition =
      home.write("comma.def", "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\ngrouping 3\nEND LC_NUMERIC\n");
  QProcess localedef;
  localedef.start("localedef", {"-c", "-f", "ANSI_X3.4-1968", "-i", QString::fromStdString(definition),
                                QString::fromStdString(home.file("comma"))});
  localedef.waitForFinished(60000);  // warns about the categories left out; the numbers are what counts
  ::setenv("LOCPATH", home.path().c_str(), 1);
  // The result of this call decides, not localedef's exit status. LOCPATH must already be set,
  // because that is where the C library looks for "comma".
  const bool built = std::setlocale(LC_NUMERIC, "comma") != nullptr;
  ::unsetenv("LOCPATH");
  if (built) return true;
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
    if (std::setlocale(LC_NUMERIC, name)) return true;
  }
  return false;
}

TEST(ParsePoints, IgnoresTheLocale) {
  test::TempHome home;
  if (!UseCommaLocale(home)) GTEST_SKIP() << "no locale with a decimal comma is installed or can be built";
  // Under "C" strtof would stop at the comma and return 12, so 12.5 proves the switch took effect.
  ASSERT_EQ(std::strtof("12,5", nullptr), 12.5f) << "the C library reads numbers with the comma now";
  const std::optional<float> point = ParsePoints("12.5");
  const std::optional<float> comma = ParsePoints("12,5");
  std::setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(point, 12.5f);
  EXPECT_EQ(comma, std::nullopt);
}

}  // namespace
}  // namespace norvane
