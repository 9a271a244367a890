/*
 * Checks the number field first alone and then inside the settings form, where moving the focus
 * away makes it check its text. While typing, the editor may hold an unfinished or out-of-range
 * number, and value() brings it within the limits on reading. Leaving the field with a number
 * outside them shows an error and takes the focus back. That refusal runs later, from the event
 * loop, so the tests wait for the focus instead of checking it at once.
 */
#include "desktop/pages/spin_edit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <limits>

#include "pages_support.h"
#include "testsupport/testsupport.h"
#include "testsupport/wait_for.h"

namespace norvane {
namespace {

constexpr int32_t kLowest = std::numeric_limits<int32_t>::min();
constexpr int32_t kHighest = std::numeric_limits<int32_t>::max();

// Gives the tests the inner editor, so they can set a whole text in one go or look at its
// selection; null if there is none.
QLineEdit* Editor(TSpinEdit& field) { return field.findChild<QLineEdit*>(); }

TEST(SpinEditTest, TheTextReadsAsAWholeNumberWithinTheLimits) {
  const struct {
    int32_t lower, upper;  // equal: no limits
    const char* text;
    int32_t value;
  } cases[] = {
      {1, 1000, "250", 250},
      {1, 1000, "+7", 7},
      {1, 1000, "", 1},
      {1, 1000, "-", 1},
      {0, 500, "", 0},
      {1, 1000, "0", 1},
      {1, 1000, "1001", 1000},
      {1, 1000, "-99999999999999999999", 1},
      {0, 0, "", 0},
      {0, 0, "-", 0},
      {0, 0, "-2147483648", kLowest},
      {0, 0, "2147483647", kHighest},
      {0, 0, "99999999999999999999", kHighest},
      {0, 0, "-0", 0},
  };
  test::RecordingMessages messages;
  for (const auto& c : cases) {
    TSpinEdit field(messages);
    // Equal limits in the table leave setLimits uncalled, so those cases test a field as it is
    // built.
    if (c.lower != c.upper) field.setLimits(c.lower, c.upper);
    Editor(field)->setText(QString::fromLatin1(c.text));
    EXPECT_EQ(field.value(), c.value) << c.lower << ".." << c.upper << " \"" << c.text << '"';
  }
}

TEST(SpinEditTest, OnlyDigitsAndASignCanBeTyped) {
  test::RecordingMessages messages;
  TSpinEdit field(messages);
  Editor(field)->clear();
  // The letters, the point and the blank are dropped one by one while the rest stays, which leaves
  // -125.
  QTest::keyClicks(&field, "-1a2.5 e");
  EXPECT_EQ(field.text(), QStringLiteral("-125"));
}

TEST(SpinEditTest, TheArrowsStepWithinTheLimits) {
  test::RecordingMessages messages;
  TSpinEdit field(messages);
  field.setLimits(1, 1000);
  field.setValue(999);
  QTest::keyClick(&field, Qt::Key_Up);
  // The first key goes from 999 to 1000; the second must change nothing, neither passing the limit
  // nor wrapping to 1.
  QTest::keyClick(&field, Qt::Key_Up);
  EXPECT_EQ(field.value(), 1000);
  field.setValue(2);
  QTest::keyClick(&field, Qt::Key_Down);
  QTest::keyClick(&field, Qt::Key_Down);
  EXPECT_EQ(field.value(), 1);
  TSpinEdit unlimited(messages);
  unlimited.setValue(kHighest);
  // Adding one here would overflow int32_t, so the step has to stop before it.
  QTest::keyClick(&unlimited, Qt::Key_Up);
  EXPECT_EQ(unlimited.value(), kHighest);
}

// The form's fields in a shown, active window: leaving one moves the focus for real.
class LeavingAFieldTest : public ::testing::Test {
 protected:
  void TypeAndLeave(const char* field, const char* text) {
    auto* edit = test::Find<TSpinEdit>(form, field);
    edit->setFocus(Qt::MouseFocusReason);
    edit->selectAll();
    // The old number is deleted explicitly because an empty text sends no keys and would otherwise
    // leave it standing.
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
    QTest::mouseClick(elsewhere, Qt::LeftButton);
  }

  test::RecordingMessages messages;
  test::RecordingPageDialogs dialogs;
  // The form must exist before ShowPages receives it and FindLineEdit searches it, so these
  // members depend on their order.
  SettingsForm form{messages, dialogs};
  std::unique_ptr<QWidget> window = test::ShowPages(form);
  QLineEdit* elsewhere = test::FindLineEdit(form, "JvEdit1");
};

TEST_F(LeavingAFieldTest, AValueOutsideTheLimitsIsRefusedAndKeepsTheFocus) {
  const struct {
    const char* field;
    const char* text;
    const char* message;
  } cases[] = {
      {"JvSpinEdit3", "0", "Value must be between 1 and 1000"},
      {"JvSpinEdit2", "501", "Value must be between 0 and 500"},
      {"ParallelScansEdit", "17", "Value must be between 1 and 16"},
      {"ScanTimeoutEdit", "-1", "Value must be between 0 and 86400"},
      {"JvSpinEdit1", "-5", "Value must be between 1 and 2147483647"},
      {"JvSpinEdit1", "2147483648", "Value must be between 1 and 2147483647"},
  };
  // In the last case the number is one above the largest int32_t. value() would read it as
  // 2147483647, which is within the limits, so the check has to judge the typed text itself.
  for (const auto& c : cases) {
    messages.errors.clear();
    TypeAndLeave(c.field, c.text);
    auto* edit = test::Find<TSpinEdit>(form, c.field);
    ASSERT_TRUE(test::WaitFor([&] { return edit->hasFocus(); })) << c.field;
    EXPECT_EQ(messages.errors, std::vector<std::string>{c.message}) << c.field;
    // The refused text is left selected, so the next key typed replaces it.
    EXPECT_EQ(Editor(*edit)->selectedText(), QString::fromLatin1(c.text)) << c.field;
    edit->setValue(edit->lower());  // corrected, so it lets the focus go to the next case
  }
}

TEST_F(LeavingAFieldTest, TwoFieldsLeftOutsideTheirLimitsAtOnceDoNotFightForTheFocus) {
  auto* recent = test::Find<TSpinEdit>(form, "JvSpinEdit3");
  auto* points = test::Find<TSpinEdit>(form, "JvSpinEdit2");
  // Typed ahead: both are left before either refusal has run.
  recent->setFocus(Qt::MouseFocusReason);
  recent->selectAll();
  QTest::keyClicks(recent, "0");
  points->setFocus(Qt::MouseFocusReason);
  points->selectAll();
  QTest::keyClicks(points, "501");
  QTest::mouseClick(elsewhere, Qt::LeftButton);
  ASSERT_TRUE(test::WaitFor([&] { return recent->hasFocus() || points->hasFocus(); }));
  // If each refusal took the focus from the other field, every turn would bring another message.
  // Ten turns give that time to happen, and at most two messages, one for each field, may have
  // come.
  for (int turn = 0; turn < 10; ++turn) QCoreApplication::processEvents();
  EXPECT_LE(messages.errors.size(), 2u);
  EXPECT_TRUE(recent->hasFocus() || points->hasFocus());
}

TEST_F(LeavingAFieldTest, AValueWithinTheLimitsLetsTheFocusGoAndShowsAsItReads) {
  const struct {
    const char* typed;
    const char* shown;
  } cases[] = {{"1", "1"}, {"1000", "1000"}, {"+0007", "7"}, {"", "1"}, {"-", "1"}};
  auto* edit = test::Find<TSpinEdit>(form, "JvSpinEdit3");
  for (const auto& c : cases) {
    TypeAndLeave("JvSpinEdit3", c.typed);
    // The text is rewritten to the number it reads as, so +0007 becomes 7 and an empty field shows
    // its lower limit of 1.
    EXPECT_TRUE(test::WaitFor([&] { return edit->text() == QLatin1String(c.shown); })) << '"' << c.typed << '"';
    EXPECT_TRUE(elsewhere->hasFocus()) << '"' << c.typed << '"';
  }
  EXPECT_TRUE(messages.errors.empty());
}

TEST_F(LeavingAFieldTest, AnotherWindowTakingTheFocusIsNotLeavingTheField) {
  // The refusal brings the focus back with the 0 still in the field, so the text stays out of
  // range when the other window takes over.
  TypeAndLeave("JvSpinEdit3", "0");
  auto* edit = test::Find<TSpinEdit>(form, "JvSpinEdit3");
  ASSERT_TRUE(test::WaitFor([&] { return edit->hasFocus(); }));
  messages.errors.clear();
  QWidget other;
  other.show();
  QApplication::setActiveWindow(&other);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  // A refusal would only run from the event loop, so it gets two turns to appear before the list
  // is checked.
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_TRUE(messages.errors.empty());
}

}  // namespace
}  // namespace norvane
