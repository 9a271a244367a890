#include "desktop/single_instance.h"
#include "tools/program_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <algorithm>
#include <cstdlib>
#include <optional>

namespace norvane {

namespace {

constexpr char ShowRequest[] = "show\n";
// A socket address holds 107 bytes; longer names are replaced by their digest.
constexpr size_t MaxSocketPath = 107;
constexpr qint64 MaxRequestLength = 64;


// Only a directory that this user owns and nobody else can enter keeps another user
// from taking the socket's name or the lock first.
bool IsPrivateDirectory(const std::string& dir) {
  struct stat st {};
  return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

// XDG_RUNTIME_DIR, /run/user/<uid>, or a directory of our own in the temporary directory.
// Ends in '/'.
std::optional<std::string> PrivateRuntimeDirectory() {
  const std::string uid = std::to_string(::geteuid());
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  for (const std::string& dir : {std::string(xdg ? xdg : ""), "/run/user/" + uid})
    if (!dir.empty() && IsPrivateDirectory(dir)) return dir + "/";
  const std::string own = QFile::encodeName(QDir::tempPath()).toStdString() + "/norvane-" + uid;
  ::mkdir(own.c_str(), 0700);
  if (IsPrivateDirectory(own)) return own + "/";
  return std::nullopt;
}

// The common start of the lock's and the socket's file names.
std::string GuardFileStem(const std::string& dir, const std::string& unique) {
  const std::string readable = dir + "norvane-" + unique;
  if (readable.size() + sizeof(".socket") - 1 <= MaxSocketPath) return readable;
  const QByteArray digest = QCryptographicHash::hash(QByteArray::fromStdString(unique), QCryptographicHash::Sha256);
  return dir + "norvane-" + digest.toHex().left(32).toStdString();
}

QString FileName(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

}  // namespace

TKestOnlyOne::TKestOnlyOne(QObject* parent) : QObject(parent) {}

TKestOnlyOne::~TKestOnlyOne() = default;

bool TKestOnlyOne::CheckInstance() {
  if (FUnique.empty()) FUnique = ProgramFilePath();
  std::replace(FUnique.begin(), FUnique.end(), ' ', '_');
  std::replace(FUnique.begin(), FUnique.end(), '/', '_');

  const std::optional<std::string> dir = PrivateRuntimeDirectory();
  if (!dir) return true;
  const std::string stem = GuardFileStem(*dir, FUnique);

  FLock = std::make_unique<QLockFile>(FileName(stem + ".lock"));
  // Age alone must never free a running copy's lock; a dead owner's lock is freed by its PID.
  FLock->setStaleLockTime(0);
  if (FLock->tryLock(0)) {
    Listen(stem + ".socket");
    return true;
  }
  if (FLock->error() != QLockFile::LockFailedError) return true;
  QString host, application;
  FLock->getLockInfo(&FOtherProcess, &host, &application);

  // Unix sockets connect and take a few bytes at once; no waiting on the main thread.
  QLocalSocket first;
  first.connectToServer(FileName(stem + ".socket"));
  if (first.state() == QLocalSocket::ConnectedState) {
    first.write(ShowRequest);
    first.flush();
  }
  return false;
}

void TKestOnlyOne::Listen(const std::string& socketPath) {
  const QString name = FileName(socketPath);
  // We hold the lock, so a socket left there belongs to a copy that is gone.
  QLocalServer::removeServer(name);
  FServer = std::make_unique<QLocalServer>();
  FServer->setSocketOptions(QLocalServer::UserAccessOption);
  if (!FServer->listen(name)) {
    FServer.reset();
    return;
  }
  connect(FServer.get(), &QLocalServer::newConnection, this, &TKestOnlyOne::AcceptRequests);
}

void TKestOnlyOne::AcceptRequests() {
  while (QLocalSocket* peer = FServer->nextPendingConnection()) {
    connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
    connect(peer, &QLocalSocket::readyRead, this, [this, peer] { ReadRequest(peer); });
    ReadRequest(peer);
  }
}

void TKestOnlyOne::ReadRequest(QLocalSocket* peer) {
  while (peer->canReadLine())
    if (peer->readLine(MaxRequestLength) == ShowRequest) emit ShowRequested();
  if (peer->bytesAvailable() > MaxRequestLength) peer->abort();
}

}  // namespace norvane
