/*
 * Scans messages through a daemon it keeps running, or through a second classifier when the daemon
 * cannot serve. A scan meant for the daemon stays in inHand_ until deliver() hands out its result,
 * and also in waiting_ while it has not been sent. refresh() compares the command the settings ask
 * for now with the running one and starts, replaces or stops the daemon; the daemon's events then
 * send what waits or time the next start. A failed scan goes through answered(), which either
 * passes the failure on or leads to retry().
 */
#include "processing/private_spamd/private_spamd_classifier.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "settings/spamd_host_list.h"
#include "tools/norvane_error.h"

namespace norvane {

namespace {

constexpr std::chrono::milliseconds kLongestPause{30000};
constexpr std::chrono::milliseconds kBusyPingLimit{15000};
// Apply and SIGHUP change the settings record in place; the daemon follows within this.
constexpr std::chrono::milliseconds kSettingsLook{1000};

ScanOutcome Failure(std::string text) { return {ScanOutcome::Kind::Failed, std::move(text)}; }

}  // namespace

PrivateSpamdClassifier::PrivateSpamdClassifier(const ProcessingContext& context, Classifier& program)
    : settings_(context.settings),
      context_(context),
      fallback_(program),
      clientContext_{.settings = clientSettings_,
                     .paths = context.paths,
                     .debug = context.debug,
                     .clock = context.clock,
                     .ownFiles = context.ownFiles,
                     .timeline = context.timeline},
      client_(clientContext_),
      daemon_(context.debug, {[this] { daemonListening(); }, [this] { daemonReady(); },
                              [this](const std::string& why) { daemonEnded(why); }}) {
  restartTimer_.setSingleShot(true);
  // This class is no QObject, so daemon_ is the context of its timer callbacks: they end with it.
  QObject::connect(&restartTimer_, &QTimer::timeout, &daemon_, [this] { refresh(); });
  settingsTimer_.setInterval(kSettingsLook);
  QObject::connect(&settingsTimer_, &QTimer::timeout, &daemon_, [this] { refresh(); });
}

PrivateSpamdClassifier::~PrivateSpamdClassifier() = default;

bool PrivateSpamdClassifier::chosen() const { return IsPrivateSpamd(settings_.SpamdHosts); }

void PrivateSpamdClassifier::prepare() {
  wanted_ = true;
  settingsTimer_.start();
  refresh();
}

void PrivateSpamdClassifier::refresh() {
  if (!chosen()) {
    // Another choice was applied: what waited for the daemon goes to the program meanwhile.
    if (daemon_.state() != SpamdDaemon::State::Stopped) daemon_.stop();
    endStarting();
    for (const Held& held : std::exchange(waiting_, {})) toProgram(held);
    return;
  }
  // Planned anew on each call, with the lines of the preferences file in the command, so an edit
  // to that file replaces the daemon just as a changed setting does.
  const SpamdPlan plan =
      PlanSpamd(settings_, {spamdProgram_, context_.paths.PrivateTempDir, context_.paths.DebugMode});
  const bool running = daemon_.state() != SpamdDaemon::State::Stopped;
  if (!plan.unusable.empty()) {
    if (running) daemon_.stop();  // an applied option it has no equivalent for
    return fallBack(plan.unusable);
  }
  // fallBackReason_ stays set on this path, so scan() goes on using the program. Before the first
  // giving up gaveUpOn_ has an empty argv and equals no usable plan.
  if (plan.command == gaveUpOn_) return;  // it never answered: only a changed setup tries again
  fallBackReason_.clear();
  if (running && daemon_.command() == plan.command) return;
  if (!running && (!wanted_ && inHand_.empty())) return;
  // The settings timer ticks each second while a pause can last 30; without this check a tick
  // would cut the pause short.
  if (!running && restartTimer_.isActive()) return;
  if (running) failedStarts_ = 0;  // a changed setup starts afresh
  startDaemon(plan.command);
}

void PrivateSpamdClassifier::startDaemon(const SpamdCommand& command) {
  if (std::string failure = daemon_.start(command); !failure.empty()) return fallBack(failure);
  answeredSinceStart_ = false;
}

void PrivateSpamdClassifier::fallBack(const std::string& reason) {
  fallBackReason_ = reason;
  say(reason);
  endStarting();
  for (const Held& held : std::exchange(waiting_, {})) toProgram(held);
}

void PrivateSpamdClassifier::scan(UniqueFd message, const std::string& outputPath, Done done, const std::string&) {
  stopping_ = false;
  refresh();
  if (fallenBack()) {
    if (::lseek(message.get(), 0, SEEK_SET) != 0) RaiseSystemError(errno);
    fallback_.scan(std::move(message), outputPath, std::move(done));
    return;
  }
  auto held = std::make_shared<Pending>(Pending{std::move(message), outputPath, std::move(done)});
  inHand_.push_back(held);
  if (daemon_.takesConnections()) {
    send(held);
  } else {
    waiting_.push_back(held);
    showStarting();
    // Without prepare() the refresh() above started nothing, as this scan was not in hand yet. It
    // must be in waiting_ by now: if the start fails, fallBack() passes on only what it finds
    // there.
    if (daemon_.state() == SpamdDaemon::State::Stopped && !restartTimer_.isActive()) refresh();
  }
}

void PrivateSpamdClassifier::send(const Held& held) {
  // Sent while the daemon starts, it waits in the socket's backlog for the first child; cut short
  // by a start that fails, it waits for the next start without losing a try.
  if (daemon_.state() == SpamdDaemon::State::Ready) ++held->attempts;
  held->sentTo = daemon_.generation();
  clientSettings_.SpamdHosts = daemon_.command().socketPath;
  clientSettings_.ScanTimeout = settings_.ScanTimeout;
  // The client gets a duplicate, so that held->message stays open for another try. Both share one
  // file offset, which is why toProgram() rewinds first.
  UniqueFd copy(::fcntl(held->message.get(), F_DUPFD_CLOEXEC, 0));
  if (!copy.valid()) {
    deliver(held, Failure(std::string("Spamd scan could not read the message: ") + std::strerror(errno) + "."));
    return;
  }
  client_.scan(std::move(copy), held->outputPath, [this, held](const ScanOutcome& outcome) { answered(held, outcome); });
}

// Only a failure that nobody asked for is looked into. If the daemon is not ready or is no longer
// the one the scan was sent to, the failure says nothing about the message and the scan is
// retried.
void PrivateSpamdClassifier::answered(const Held& held, const ScanOutcome& outcome) {
  if (outcome.kind != ScanOutcome::Kind::Failed || stopping_ || outcome.failureText == kStoppedText) {
    if (outcome.kind == ScanOutcome::Kind::Completed) deathsInRow_ = 0;
    deliver(held, outcome);
    return;
  }
  if (daemon_.state() != SpamdDaemon::State::Ready || held->sentTo != daemon_.generation())
    return retry(held, outcome);
  // A daemon that still answers gave this failure itself; one that does not is dying. A busy one
  // answers once a child of it is free.
  daemon_.probe(kBusyPingLimit, [this, held, outcome](bool alive) {
    if (held->sentTo != daemon_.generation()) {
      retry(held, outcome);
    } else if (alive) {
      deliver(held, outcome);
    } else {
      // Must come before retry(): it takes the daemon out of Ready, so the scan waits for the next
      // one instead of going straight back to the one that hangs.
      daemon_.kill();
      retry(held, outcome);
    }
  });
}

void PrivateSpamdClassifier::retry(const Held& held, const ScanOutcome& outcome) {
  // The probe can take seconds, and stopAll() may have delivered the scan meanwhile.
  if (std::find(inHand_.begin(), inHand_.end(), held) == inHand_.end()) return;
  // Only sends to a ready daemon count: with a limit of 3, the failure of the third such send is
  // delivered.
  if (held->attempts >= kMaxAttempts) return deliver(held, outcome);
  context_.debug.write(" Spamd scan cut short, sent again: ", outcome.failureText);
  if (fallenBack()) return toProgram(held);
  if (daemon_.state() == SpamdDaemon::State::Ready) return send(held);
  waiting_.push_back(held);
  showStarting();
}

void PrivateSpamdClassifier::toProgram(const Held& held) {
  // Through the event loop: the program's scan() may raise, and done never runs inside a caller's call.
  QTimer::singleShot(0, &daemon_, [this, held] {
    if (std::find(inHand_.begin(), inHand_.end(), held) == inHand_.end()) return;
    try {
      if (::lseek(held->message.get(), 0, SEEK_SET) != 0) RaiseSystemError(errno);
      fallback_.scan(std::move(held->message), held->outputPath,
                     [this, held](const ScanOutcome& outcome) { deliver(held, outcome); });
    } catch (const NorvaneError& e) {
      deliver(held, Failure(e.what()));
    }
  });
}

// Each held scan is answered at most once: a later call no longer finds it in inHand_ and does
// nothing. The lists, the callback and the descriptor are settled before done runs, so done may
// start another scan.
void PrivateSpamdClassifier::deliver(const Held& held, const ScanOutcome& outcome) {
  const auto found = std::find(inHand_.begin(), inHand_.end(), held);
  if (found == inHand_.end()) return;
  inHand_.erase(found);
  waiting_.remove(held);
  Done done = std::move(held->done);
  held->message.reset();
  done(outcome);
}

void PrivateSpamdClassifier::say(const std::string& text) {
  // An unusable plan comes back here with the same text on every settings tick; only a text that
  // differs from the last one is passed on.
  if (text == warned_) return;
  warned_ = text;
  if (voice_.warn) voice_.warn(text);
}

void PrivateSpamdClassifier::daemonListening() {
  for (const Held& held : std::exchange(waiting_, {})) send(held);
}

void PrivateSpamdClassifier::daemonReady() {
  // deathsInRow_ is left alone, as only a completed scan clears it: a daemon that answers a PING
  // but dies on every message still gets longer and longer pauses.
  failedStarts_ = 0;
  answeredSinceStart_ = true;
  endStarting();
  // Scans cut short after the daemon began to listen were queued again by retry() and go out here.
  for (const Held& held : std::exchange(waiting_, {})) send(held);
}

void PrivateSpamdClassifier::daemonEnded(const std::string& why) {
  context_.debug.write(" ", why);
  const bool neverAnswered = !answeredSinceStart_;
  if (neverAnswered && ++failedStarts_ >= kMaxFailedStarts) {
    gaveUpOn_ = daemon_.command();
    // Cleared so that a changed setup gets its full number of starts again.
    failedStarts_ = 0;
    return fallBack(why + " It never answered after " + std::to_string(kMaxFailedStarts) +
                    " starts: running the SpamAssassin program for each message.");
  }
  if (!neverAnswered) say(why + " Restarting it.");
  // With a first pause of 250 ms the pauses are 250, 500, 1000 and so on up to 16000; the eighth
  // would be 250 * 128 = 32000 and is cut to 30000. The limit of 7 also keeps the shift in range.
  const int doublings = std::min(deathsInRow_++, 7);
  restartTimer_.start(std::min(kLongestPause, firstPause_ * (1 << doublings)));
}

void PrivateSpamdClassifier::stopAll() {
  // Set before the clients are stopped, so that failures they report from here on are delivered
  // and not retried.
  stopping_ = true;
  client_.stopAll();
  fallback_.stopAll();
  // A copy, because deliver() erases from inHand_ and must not be given a reference into the list
  // it changes.
  std::list<Held> left = inHand_;
  for (const Held& held : left) deliver(held, Failure(kStoppedText));
}

void PrivateSpamdClassifier::showStarting() {
  if (!voice_.setStatus) return;
  // Saved only the first time; a second call would save the starting text itself as the status to
  // restore.
  if (!showingStart_) statusBefore_ = voice_.status();
  showingStart_ = true;
  voice_.setStatus(kStartingDaemonText);
}

void PrivateSpamdClassifier::endStarting() {
  if (!showingStart_) return;
  showingStart_ = false;
  // A status that someone else has set meanwhile is left standing.
  if (voice_.setStatus && voice_.status() == kStartingDaemonText) voice_.setStatus(statusBefore_);
}

}  // namespace norvane
