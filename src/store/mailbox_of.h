#pragma once

#include <string>

namespace norvane {

// The mailbox a message file belongs to, by its path: the Maildir above a new/ or cur/ (a client
// moving a message from new/ to cur/ keeps it the same message), else the directory holding it.
// A hard link of one delivery in another mailbox is another recipient's message. Any thread.
std::string MailboxOf(const std::string& path);

}  // namespace norvane
