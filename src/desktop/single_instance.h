#pragma once

// The single-instance guard: the first copy holds a lock of this user named from
// Unique and listens on a local socket; a later copy asks it to show its window
// and ends.

#include <QObject>
#include <memory>
#include <string>

class QLocalServer;
class QLocalSocket;
class QLockFile;

namespace norvane {

// Main thread.
class TKestOnlyOne : public QObject {
  Q_OBJECT

 public:
  explicit TKestOnlyOne(QObject* parent = nullptr);
  ~TKestOnlyOne() override;  // releases the name: the next copy to start becomes the first

  // The name the copies share. Empty stands for the program file's full path; CheckInstance
  // stores the name it used (blanks and '/' turned into '_').
  const std::string& Unique() const { return FUnique; }
  void SetUnique(std::string value) { FUnique = std::move(value); }

  // True: this is the first copy, and it serves later copies' requests from now on.
  // False: another copy of this user runs under this name; it has been asked to show its
  // window, and this copy must end without showing its own. Nothing is raised: a guard that
  // cannot be set up (no private directory, a refused lock) lets this copy run as the first.
  // Call once, at start.
  bool CheckInstance();
  // After CheckInstance said false: the first copy's process id (0 when it cannot be read).
  qint64 OtherProcess() const { return FOtherProcess; }

 signals:
  // A later copy asks this one to restore, raise and activate its window.
  void ShowRequested();

 private:
  void Listen(const std::string& socketPath);
  void AcceptRequests();
  void ReadRequest(QLocalSocket* peer);

  std::string FUnique;
  qint64 FOtherProcess = 0;
  std::unique_ptr<QLockFile> FLock;  // released after the server has closed
  std::unique_ptr<QLocalServer> FServer;
};

}  // namespace norvane
