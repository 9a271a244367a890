/*
 * Checks that IsFileInUse tells a file held by another process from a free one, and how
 * GetFileSizeBytes measures and refuses files. Each in-use case builds its file in a temporary
 * home, and a FileHolder process then opens or locks it where the case asks for that. The lock
 * cases run again in a forked child without CAP_LEASE, whose answer comes back as its exit status.
 */
#include "store/file_checks.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>

#include "testsupport/scan_support.h"
#include "tools/norvane_error.h"

namespace norvane {
namespace {

using Hold = test::FileHolder::Hold;

// One situation and the expected answer. make builds the file in the given home and returns its
// path; an empty heldBy means no holder process is started.
struct InUseCase {
  const char* what;
  std::function<std::string(const test::TempHome&)> make;
  std::optional<Hold> heldBy;
  bool inUse;
};

std::string FreeFile(const test::TempHome& home) { return home.write("m.msg", "message"); }

const InUseCase kInUseCases[] = {
    {"a free file", FreeFile, {}, false},
    {"a missing file", [](const auto& home) { return home.file("missing.msg"); }, {}, false},
    {"a file in a missing directory", [](const auto& home) { return home.file("no/m.msg"); }, {}, false},
    {"a read-only file that nobody holds",
     [](const auto& home) {
       const std::string path = FreeFile(home);
       ::chmod(path.c_str(), 0444);
       return path;
     },
     {},
     false},
    {"a link to a free file (never followed)",
     [](const auto& home) {
       const std::string link = home.file("link.msg");
       (void)!::symlink(FreeFile(home).c_str(), link.c_str());
       return link;
     },
     {},
     true},
    {"a FIFO (never opened)",
     [](const auto& home) {
       const std::string fifo = home.file("fifo.msg");
       ::mkfifo(fifo.c_str(), 0644);
       return fifo;
     },
     {},
     true},
    {"a file another process holds open for writing", FreeFile, Hold::OpenForWriting, true},
    {"a file another process has flock'd", FreeFile, Hold::Flock, true},
    {"a file another process has fcntl-locked", FreeFile, Hold::FcntlLock, true},
};

// The case's file, held by another process as the case says while this lives.
struct PreparedCase {
  // The order of the members matters: home must exist before make runs in it, and on destruction
  // holder lets go of the file before home is destroyed.
  explicit PreparedCase(const InUseCase& c) : path(c.make(home)) {
    if (c.heldBy) holder.emplace(path, *c.heldBy);
  }
  test::TempHome home;
  std::string path;
  std::optional<test::FileHolder> holder;
};

TEST(IsFileInUse, TellsHeldFilesFromFreeOnes) {
  // The temporary lives to the end of the full expression, so the file is still held while
  // IsFileInUse looks at it.
  for (const auto& c : kInUseCases) EXPECT_EQ(IsFileInUse(PreparedCase(c).path), c.inUse) << c.what;
}

// Asks IsFileInUse in a child process that may not take leases (no CAP_LEASE, not
// the owner), as for a store owned by another user. Empty where that cannot be arranged.
std::optional<bool> IsFileInUseWithoutLeases(const std::string& path) {
  // Giving the file away needs privilege, so an ordinary user gets the empty answer here. Either
  // ownership or CAP_LEASE is enough to take a lease, so both have to go.
  if (::chown(path.c_str(), 65534, 65534) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0) ::_exit(2);
    // Capabilities are spread over 32-bit words. CAP_LEASE is number 28, so this clears bit 28 of
    // word 0 in the effective set.
    data[CAP_TO_INDEX(CAP_LEASE)].effective &= ~CAP_TO_MASK(CAP_LEASE);
    if (::syscall(SYS_capset, &header, data) != 0) ::_exit(2);
    ::_exit(IsFileInUse(path) ? 1 : 0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // Exit status 2 means the capability could not be dropped; 0 and 1 carry the answer itself.
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 2) return {};
  return WEXITSTATUS(status) == 1;
}

TEST(IsFileInUse, LocksCountWhereNoLeaseIsPermitted) {
  const InUseCase cases[] = {
      {"a free file", FreeFile, {}, false},
      {"a file another process has flock'd", FreeFile, Hold::Flock, true},
      {"a file another process has fcntl-locked", FreeFile, Hold::FcntlLock, true},
  };
  for (const auto& c : cases) {
    const PreparedCase prepared(c);
    const std::optional<bool> answer = IsFileInUseWithoutLeases(prepared.path);
    if (!answer) GTEST_SKIP() << "cannot give the file to another owner or drop CAP_LEASE here";
    EXPECT_EQ(*answer, c.inUse) << c.what;
  }
}

TEST(GetFileSizeBytes, SizesIn64BitsAndRefusesWhatItCannotExamine) {
  test::TempHome home;
  EXPECT_EQ(GetFileSizeBytes(home.write("empty", "")), 0);
  EXPECT_EQ(GetFileSizeBytes(home.write("five", "12345")), 5);
  const std::string big = home.write("big", "");
  // 3 << 30 is 3221225472 bytes, more than the 2147483647 a signed 32-bit size can hold.
  ASSERT_EQ(::truncate(big.c_str(), int64_t{3} << 30), 0);  // sparse: no disk space used
  EXPECT_EQ(GetFileSizeBytes(big), int64_t{3} << 30);

  const std::string link = home.file("link");
  ASSERT_EQ(::symlink(big.c_str(), link.c_str()), 0);
  // The link points at a file that exists, so ELOOP shows that the link itself is refused and its
  // target is not sized.
  const std::pair<std::string, int> refused[] = {{home.file("missing"), ENOENT}, {link, ELOOP}};
  for (const auto& [path, code] : refused) {
    try {
      GetFileSizeBytes(path);
      ADD_FAILURE() << path << " was sized";
    } catch (const NorvaneError& e) {
      EXPECT_EQ(e.what(), SystemErrorText(code));
    }
  }
}

}  // namespace
}  // namespace norvane
