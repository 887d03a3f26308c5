/*
 * Decides by a non-blocking flock whether this process is the first copy, and carries a raise
 * request from a later copy to the first over a local socket. The first copy calls acquire and
 * then listen, after which an accepted connection can end in raiseRequested. A later copy gets
 * null from acquire and calls sendRaise with the same paths, which leads it to the first copy's
 * socket.
 */
#include "single_instance.h"

#include <QLocalSocket>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace morvanta::runner {

namespace {
constexpr char kRaise[] = "raise";
}

SingleInstance::SingleInstance(InstancePaths paths, int fd) : paths_(std::move(paths)), fd_(fd) {
  connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::onConnection);
}

SingleInstance::~SingleInstance() {
  // The server closes before the lock is released, because closing it removes the socket file.
  // Once the lock is free, that path may belong to a new copy.
  server_.close();
  if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<SingleInstance> SingleInstance::acquire(const InstancePaths& paths) {
  int fd = ::open(paths.lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return std::unique_ptr<SingleInstance>(new SingleInstance(paths, -1));
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    // Read errno before close, which may overwrite it.
    bool held = errno == EWOULDBLOCK;
    ::close(fd);
    if (held) return nullptr;
    return std::unique_ptr<SingleInstance>(new SingleInstance(paths, -1));
  }
  return std::unique_ptr<SingleInstance>(new SingleInstance(paths, fd));
}

bool SingleInstance::listen() {
  // Holding the lock, a socket file left here belongs to a copy that is gone.
  QString name = QString::fromStdString(paths_.socket.string());
  // Without the lock, the socket may belong to a living copy, so it stays.
  if (guarded()) QLocalServer::removeServer(name);
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  return server_.listen(name);
}

void SingleInstance::onConnection() {
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      QByteArray message = socket->readAll();
      if (message.trimmed() == kRaise) emit raiseRequested();
      // Hanging up ends the wait in sendRaise.
      socket->disconnectFromServer();
    });
  }
}

bool SingleInstance::sendRaise(const InstancePaths& paths, int timeoutMs) {
  QLocalSocket socket;
  socket.connectToServer(QString::fromStdString(paths.socket.string()));
  if (!socket.waitForConnected(timeoutMs)) return false;
  socket.write(kRaise);
  bool sent = socket.waitForBytesWritten(timeoutMs);
  // Wait for the other copy to take the message before hanging up.
  if (sent && socket.state() == QLocalSocket::ConnectedState) socket.waitForDisconnected(timeoutMs);
  return sent;
}

}  // namespace morvanta::runner
