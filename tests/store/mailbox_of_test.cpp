/*
 * Checks by table that MailboxOf reduces a message's path to its mailbox. A file in new or cur
 * yields the directory above, with a dot folder such as .Junk folded into its Maildir; a file
 * elsewhere, tmp included, yields its own directory.
 */
#include "store/mailbox_of.h"

#include <gtest/gtest.h>

namespace norvane {
namespace {

TEST(MailboxOf, NewAndCurAndFoldersBelongToTheirMaildirAnyOtherFileToItsDirectory) {
  const struct {
    const char* path;
    const char* mailbox;
  } cases[] = {
      {"/mail/alice/Maildir/new/1.host", "/mail/alice/Maildir"},
      {"/mail/alice/Maildir/cur/1.host:2,S", "/mail/alice/Maildir"},
      {"/mail/alice/Maildir/.Junk/new/1.host", "/mail/alice/Maildir"},
      {"/mail/alice/Maildir/.Work.Old/cur/1.host:2,", "/mail/alice/Maildir"},
      {"/mail/alice/Maildir/tmp/1.host", "/mail/alice/Maildir/tmp"},
      {"/store/inbox/a.msg", "/store/inbox"},
      {"/store/renewed/a.msg", "/store/renewed"},
      {"/new/a.msg", "/"},
      {"/a.msg", "/"},
      {"new/a.msg", "."},
      {"a.msg", "."},
  };
  for (const auto& c : cases) EXPECT_EQ(MailboxOf(c.path), c.mailbox) << c.path;
}

}  // namespace
}  // namespace norvane
