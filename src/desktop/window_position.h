#pragma once

// Where the window's frame goes when it is placed at a stored position.

#include <QList>
#include <QPoint>
#include <QRect>

namespace norvane {

// The top-left for frame: its own when the frame's top band (where the user grabs it)
// lies on one of screens, else the nearest screen's nearest point that shows the whole
// frame (its top-left when the frame is larger). Pure; any thread.
QPoint OntoScreen(const QRect& frame, const QList<QRect>& screens);

}  // namespace norvane
