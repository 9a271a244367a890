#pragma once

#include <string>

namespace norvane {

// The mailbox a message file belongs to, by its path: the Maildir above a new/ or cur/, also for
// its Maildir++ folders (a client moving a message from new/ to cur/ or into another folder keeps
// it the same message), else the directory holding it. A hard link of one delivery in another
// mailbox is another recipient's message. Any thread.
std::string MailboxOf(const std::string& path);

}  // namespace norvane
