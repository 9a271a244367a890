// Whose mail a path is: one user per path or nobody, never a guess.
#include "settings/user_path_pattern.h"

#include <gtest/gtest.h>

namespace norvane {
namespace {

TEST(UserPathPattern, APatternHoldsTheUserOnceAndNoOtherPlaceholder) {
  const struct {
    const char* pattern;
    bool valid;
  } cases[] = {
      {"/var/vmail/%d/%u/Maildir", true},
      {"/home/%u/Maildir", true},
      {"/mail/%u@%d/", true},
      {"/var/vmail/%d/Maildir", false},
      {"/m/%u/%u", false},
      {"/m/%d/%d/%u", false},
      {"/m/%u/%x", false},
      {"/m/%u/%", false},
      {"var/%u", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsUserPathPattern(c.pattern), c.valid) << c.pattern;
}

TEST(UserPathPattern, ThePathNamesOneUserOrNobody) {
  const struct {
    const char* pattern;
    const char* path;
    const char* user;
  } cases[] = {
      {"/var/vmail/%d/%u/Maildir", "/var/vmail/example.org/ann/Maildir/new/1.M2", "ann@example.org"},
      {"/var/vmail/%d/%u/Maildir", "/var/vmail/example.org/ann/Maildir/.Junk/new/1.M2", "ann@example.org"},
      {"/var/vmail/%d/%u/Maildir/", "/var/vmail/example.org/first.last+tag/Maildir/new/x",
       "first.last+tag@example.org"},
      {"/home/%u/Maildir", "/home/bob/Maildir/new/x", "bob"},
      {"/mail/%u@%d", "/mail/ann@example.org/new/x", "ann@example.org"},
      // Not below the pattern: nobody's.
      {"/var/vmail/%d/%u/Maildir", "/var/vmail/example.org/ann/Mail/new/x", ""},
      {"/var/vmail/%d/%u/Maildir", "/var/vmail/example.org/ann/Maildirs/new/x", ""},
      {"/var/vmail/%d/%u/Maildir", "/srv/example.org/ann/Maildir/new/x", ""},
      {"/var/vmail/%d/%u/Maildir", "/var/vmail/ann/Maildir/new/x", ""},
      {"/var/vmail/%d/%u/Maildir", "/var/vmail/example.org/ann/Maildir", ""},
      {"/mail/%u", "/mail/stray.msg", ""},
      {"/mail/%u", "/mail/ann/", ""},
      // Names that are not plain: hidden, blank, a line break, a quote.
      {"/home/%u/Maildir", "/home/.ann/Maildir/new/x", ""},
      {"/home/%u/Maildir", "/home/../Maildir/new/x", ""},
      {"/home/%u/Maildir", "/home/a n/Maildir/new/x", ""},
      {"/home/%u/Maildir", "/home/a\nUser: root/Maildir/new/x", ""},
      {"/home/%u/Maildir", "/home/a\"b/Maildir/new/x", ""},
      // Two ways to read one path name nobody.
      {"/mail/%u.%d", "/mail/ann.example.org/new/x", ""},
      {"/mail/%u%d", "/mail/annexample/new/x", ""},
      {"/mail/%u.%d", "/mail/ann.org/new/x", "ann@org"},
      // No pattern that could be checked, no user.
      {"/mail/%x/%u", "/mail/a/b/new/x", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(UserOfPath(c.pattern, c.path), c.user) << c.pattern << " " << c.path;
}

}  // namespace
}  // namespace norvane
