#pragma once

// The program's pictures, compiled in under :/artwork/ (logo.svg, icon.svg, about.svg, ...).

#include <QIcon>

namespace norvane {

// Makes :/artwork/ available; a static library's resources are not linked in otherwise.
// Main thread; cheap after the first call.
void LoadArtwork();

// The window and tray icon.
QIcon ArtworkIcon();

}  // namespace norvane
