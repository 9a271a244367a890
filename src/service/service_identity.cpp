/*
 * Derives the unit's key name from the display name, so "Mail Filter" gives "Mail_Filter".
 */
#include "service/service_identity.h"

#include <algorithm>

namespace norvane {

ServiceIdentity MakeServiceIdentity(const std::string& name) {
  ServiceIdentity identity{name, name};
  std::replace(identity.ServiceName.begin(), identity.ServiceName.end(), ' ', '_');
  return identity;
}

}  // namespace norvane
