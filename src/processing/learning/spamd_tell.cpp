#include "processing/learning/spamd_tell.h"

#include <QTimer>
#include <algorithm>
#include <functional>

#include "processing/spamd/spamd_connection.h"
#include "settings/spamd_host_list.h"
#include "settings/spamd_tls_files.h"
#include "tools/norvane_error.h"
#include "tools/whole_file.h"

namespace norvane {

namespace {
// spamd's whole answer to TELL is a status line and a few headers.
constexpr qint64 kMaxAnswer = 8192;

bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }
}  // namespace

std::string SpamdTellRequestHead(Lesson lesson, std::uint64_t length, std::string_view user) {
  std::string head = std::string("TELL SPAMC/1.5\r\nMessage-class: ") + LessonName(lesson) +
                     "\r\nSet: local\r\nContent-length: " + std::to_string(length) + "\r\n";
  if (!user.empty() && std::none_of(user.begin(), user.end(), IsControl))
    head.append("User: ").append(user).append("\r\n");
  return head + "\r\n";
}

std::string SpamdTellFailure(std::string_view answer, std::string_view host) {
  const std::string prefix = "spamd at " + std::string(host) + ": ";
  const size_t end = answer.find("\r\n");
  if (end == std::string_view::npos) return prefix + "no whole answer to TELL.";
  std::string status(answer.substr(0, std::min<size_t>(end, 200)));
  std::replace_if(status.begin(), status.end(), IsControl, ' ');
  // "SPAMD/1.1 0 EX_OK"; a refusal keeps the line and gives another code.
  const size_t blank = status.find(' ');
  if (!status.starts_with("SPAMD/") || blank == std::string::npos) return prefix + "not spamd's answer: " + status;
  if (status.compare(blank + 1, 2, "0 ") != 0) return prefix + status;
  if (answer.find("\r\nDidSet: local") == std::string_view::npos) return prefix + "it did not learn the message.";
  return {};
}

struct SpamdTell::Talk {
  SpamdHost host;
  std::string request;
  std::string answer;
  Done done;
  int timeoutSeconds = 0;
  QTimer timer;
  std::unique_ptr<SpamdConnection> connection;
};

SpamdTell::SpamdTell(const TIniRec& settings) : settings_(settings) {}

SpamdTell::~SpamdTell() = default;

void SpamdTell::learn(UniqueFd message, Lesson lesson, const std::string& user, Done done) {
  // Our own daemon's socket, where the scans of SpamdHosts=private go.
  const bool own = IsPrivateSpamd(settings_.SpamdHosts);
  const std::string hostsText = own ? (ownDaemon_ ? ownDaemon_() : std::string())
                                                                     : settings_.SpamdHosts;
  if (own && hostsText.empty())
    throw NorvaneError("Norvane's own spamd is not running: nothing to learn from.");
  const std::vector<SpamdHost> hosts = ParseSpamdHosts(hostsText);
  if (hosts.empty()) throw NorvaneError("No spamd host to learn from.");
  auto talk = std::make_unique<Talk>();
  talk->host = hosts.front();
  if (!talk->host.error.empty()) throw NorvaneError(talk->host.error);
  const std::optional<std::string> bytes = ReadAllFromStart(message.get());
  if (!bytes) RaiseSystemError(errno);
  // Our own spamd judges every user with the home's preferences and Bayes: a User line would send
  // the lesson to a local account's own database, one its scans never read.
  talk->request = SpamdTellRequestHead(lesson, bytes->size(), own ? std::string() : user) + *bytes;
  talk->done = std::move(done);
  talk->timeoutSeconds = settings_.ScanTimeout;
  Talk* t = talk.get();
  talks_.push_back(std::move(talk));

  const auto failed = [this, t](const std::string& why) { finish(t, "spamd at " + t->host.name + ": " + why); };
  if (t->timeoutSeconds > 0) {
    t->timer.setSingleShot(true);
    QObject::connect(&t->timer, &QTimer::timeout, &context_,
                     [failed, t] { failed("no answer to TELL within " + std::to_string(t->timeoutSeconds) + " s."); });
    t->timer.start(std::chrono::seconds(t->timeoutSeconds));
  }
  const auto read = [t, failed] {
    t->answer += t->connection->device()->readAll().toStdString();
    if (static_cast<qint64>(t->answer.size()) > kMaxAnswer) failed("an answer to TELL of more than 8 KiB.");
  };
  // The scans' own connection: a Unix socket, TCP, or TLS checked as for a scan, so a lesson never
  // crosses the network in a weaker way than the scans do. The peer closing is how an answer ends.
  SpamdConnection::Events events;
  events.opened = [t] { t->connection->device()->write(t->request.data(), static_cast<qint64>(t->request.size())); };
  events.failed = [this, t](const std::string& text) { finish(t, text); };
  events.ended = [this, t, read](const std::string& tlsFault) {
    if (!tlsFault.empty()) return finish(t, tlsFault);
    read();
    finish(t, SpamdTellFailure(t->answer, t->host.name));
  };
  events.readable = read;
  events.writable = [] {};
  t->connection = std::make_unique<SpamdConnection>(std::move(events), nullptr);
  t->connection->open(t->host, SpamdTlsFiles::Of(settings_));
}

void SpamdTell::finish(Talk* talk, std::string failure) {
  const auto it = std::find_if(talks_.begin(), talks_.end(), [talk](const auto& t) { return t.get() == talk; });
  if (it == talks_.end()) return;
  std::shared_ptr<Talk> finished(std::move(*it));
  talks_.erase(it);
  finished->timer.stop();
  if (finished->connection) finished->connection->close();
  QObject::disconnect(&finished->timer, nullptr, &context_, nullptr);
  // Called from the socket's own signal: the socket goes, with the answer, on the next turn.
  QMetaObject::invokeMethod(
      &context_, [finished, failure = std::move(failure)] { finished->done(failure); }, Qt::QueuedConnection);
}

}  // namespace norvane
