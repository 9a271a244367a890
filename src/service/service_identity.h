#pragma once

#include <string>

namespace norvane {

// The service's names: the display name, and the key name that names the unit
// ("<ServiceName>.service"): the display name with every blank replaced by '_'.
struct ServiceIdentity {
  std::string ServiceDisplayName;
  std::string ServiceName;
};

// Cannot fail; any thread.
ServiceIdentity MakeServiceIdentity(const std::string& name);

}  // namespace norvane
