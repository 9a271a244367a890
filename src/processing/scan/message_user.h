#pragma once

#include <string>

#include "processing/processing_context.h"

namespace norvane {

// Whose mail the message at path is, by UserFromPath ("ann@example.org"); empty without the
// setting, and for a path that names nobody, which the debug log then says. Main thread.
std::string MessageUser(const ProcessingContext& ctx, const std::string& path);

}  // namespace norvane
