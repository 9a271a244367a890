#pragma once

// What "Import (test) files" processes for a chosen file: a file of the watched directory where it
// is, and for any other file a copy in the watched directory, so that no spam action ever changes
// (marks, deletes, moves) a file outside the store.

#include <optional>
#include <string>

#include "settings/ini_rec.h"

namespace norvane {

// The path to queue for the chosen file at path: path itself when it lies below DirToMonitor;
// otherwise a new copy made beneath DirToMonitor the way the spam actions make theirs (an unnamed
// file, flushed, then linked under a free name, no link followed below the root): the files layout
// names it "import_<n>" + MessageExtention in DirToMonitor, the Maildir layout delivers it to
// DirToMonitor's new/ (DirToMonitor must be a Maildir). The copy is owned like the directory it is
// named in and keeps the file's read and write bits; a link is not copied. None when nothing is
// at path. Raises NorvaneError saying what failed; nothing of the copy is left then. Any thread.
std::optional<std::string> ImportedFile(const TIniRec& settings, const std::string& path);

}  // namespace norvane
