/*
 * Starts scans of message files and waits on the event loop for their outcomes. Each Scan shares
 * its outcome with the done callback, so the result can be read from a copy and even after the
 * client is gone.
 */
#include "spamd_client_fixture.h"

#include <fcntl.h>

#include "testsupport/wait_for.h"

namespace norvane::test {

SpamdClientTest::Scan SpamdClientTest::start(SpamdClient& client, const std::string& name, const std::string& bytes) {
  Scan scan{bytes, home.write(name + ".msg", bytes), home.file(name + ".out")};
  UniqueFd fd(::open(scan.messagePath.c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_TRUE(fd.valid()) << scan.messagePath;
  client.scan(std::move(fd), scan.outputPath, [outcome = scan.outcome](const ScanOutcome& o) { *outcome = o; });
  return scan;
}

bool SpamdClientTest::finish(const Scan& scan) {
  return WaitFor([&] { return scan.outcome->has_value(); }, std::chrono::seconds(20));
}

void SpamdClientTest::expectFailure(const Scan& scan, const std::string& text) {
  // A failed ASSERT leaves only this function, which keeps the lines below from reading an empty
  // outcome; the calling test goes on.
  ASSERT_TRUE(finish(scan)) << "no outcome for " << scan.messagePath;
  EXPECT_EQ((*scan.outcome)->kind, ScanOutcome::Kind::Failed);
  EXPECT_EQ((*scan.outcome)->failureText, text);
  EXPECT_EQ(ReadFile(scan.messagePath), scan.message);
}

}  // namespace norvane::test
