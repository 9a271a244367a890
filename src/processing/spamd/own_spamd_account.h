#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace norvane {

// Started by root, Norvane's own spamd runs each scan as this account (spamd's own fallback for a
// request from root).
inline constexpr const char* kSpamdAccount = "debian-spamd";

// The home of kSpamdAccount when Norvane runs as root and the account exists: the own spamd's scans
// run with its rights. Empty otherwise: they run as Norvane's own account. Looked up once per
// run. Any thread.
std::string OwnSpamdScanHome();

// The text of a preferences file (UserPrefs); none, errno set, when it cannot be read or is no
// regular file (a FIFO must not stall us). Any thread.
std::optional<std::string> ReadPreferencesFile(const std::string& path);

// Where SpamAssassin reads the site's own configuration (local.cf and the other .cf files).
inline constexpr const char* kSiteConfigDir = "/etc/spamassassin";

// Where the own spamd keeps its Bayes database when neither the preferences (UserPrefs' text) nor
// the site's .cf files in siteConfigDir name a bayes_path: below OwnSpamdScanHome(), since spamd
// would look in root's home, which that account can neither read nor write, and scans and lessons
// would go without Bayes. Empty where spamd's own default, or the one named, holds. Any thread.
std::string OwnSpamdBayesPath(std::string_view preferences, const std::string& siteConfigDir = kSiteConfigDir);

}  // namespace norvane
