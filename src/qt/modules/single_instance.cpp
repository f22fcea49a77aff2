#include "qt/modules/single_instance.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <QTimer>
#include <cstdlib>

#include "app/modules/instance_socket.h"
#include "app/modules/second_launch.h"
#include "qt/modules/second_launch_relay.h"
#include "qt/qt_shell.h"

namespace kivo {
namespace {

// A connection that has not sent its message by then is dropped.
constexpr int MESSAGE_TIMEOUT_MS = 5000;
// How long a second launch waits for the first instance at each step.
constexpr int HAND_OVER_TIMEOUT_MS = 1000;

SecondLaunch this_launch() {
  SecondLaunch launch;
  for (const QString& argument : QCoreApplication::arguments()) {
    launch.args.push_back(argument.toStdString());
  }
  launch.cwd = QDir::currentPath().toStdString();
  return launch;
}

// True when a first instance took the message; this process is then the second launch. A
// socket served by another user is not a first instance of ours: this launch starts on its own.
bool hand_over(const QString& name) {
  QLocalSocket socket;
  socket.connectToServer(name);
  if (!socket.waitForConnected(HAND_OVER_TIMEOUT_MS)) return false;
  if (!socket_peer_is_this_user(int(socket.socketDescriptor()))) return false;
  SecondLaunch launch = this_launch();
  std::optional<std::string> message = encode_second_launch(launch);
  if (!message) {
    // Arguments too long to hand over: the launch itself still counts.
    launch.args.resize(std::min<size_t>(launch.args.size(), 1));
    message = encode_second_launch(launch);
  }
  if (message) {
    socket.write(message->data(), static_cast<qint64>(message->size()));
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(HAND_OVER_TIMEOUT_MS)) {
    }
  }
  socket.disconnectFromServer();
  if (socket.state() != QLocalSocket::UnconnectedState) {
    socket.waitForDisconnected(HAND_OVER_TIMEOUT_MS);
  }
  return true;
}

// Held from the check for a first instance until this one listens: launches take turns there,
// since two started at the same moment would otherwise both find no first instance and both
// listen. A lock left by a crashed process is taken over; one that cannot be had does not stop
// the start.
std::unique_ptr<QLockFile>& startup_lock() {
  static std::unique_ptr<QLockFile> LOCK;
  return LOCK;
}

void hand_over_or_lock(const QString& name) {
  auto lock = std::make_unique<QLockFile>(name + QStringLiteral(".lock"));
  (void)lock->tryLock(2 * HAND_OVER_TIMEOUT_MS);
  if (hand_over(name)) {
    lock.reset();
    std::_Exit(0);  // nothing of this process has run that needs ending
  }
  startup_lock() = std::move(lock);
}

}  // namespace

void hand_over_if_running(const AppContext& context, const std::vector<Plugin>& plugins) {
  for (const Plugin& plugin : plugins) {
    if (std::holds_alternative<plugin::SingleInstance>(plugin)) {
      const auto data = app_data_folder(context.settings.identifier);
      if (auto name = single_instance_socket_name(context.settings.identifier,
                                                  data.value_or(std::filesystem::path()))) {
        hand_over_or_lock(*name);
      }
      return;
    }
  }
}

std::optional<QString> single_instance_socket_name(const std::string& identifier,
                                                   const std::filesystem::path& data_folder) {
  auto path = instance_socket_path(identifier, data_folder);
  if (!path) return std::nullopt;
  return QString::fromStdString(path->string());
}

SingleInstanceModule::SingleInstanceModule(plugin::SingleInstance config)
    : config_(std::move(config)) {}

SingleInstanceModule::~SingleInstanceModule() = default;

Status SingleInstanceModule::initialize(QtShell& shell) {
  shell_ = &shell;
  const std::optional<QString> found = single_instance_socket_name(
      shell.context().settings.identifier, shell.app_data_dir().value_or(std::filesystem::path()));
  // No place that only this user can reach: the application runs alone, handing nothing over
  // and listening nowhere, rather than trust a socket others could take.
  if (!found) return {};
  const QString& name = *found;

  if (!startup_lock()) hand_over_or_lock(name);  // the builder did not check before

  // Nobody answered, so a socket file there is left over from an instance that crashed.
  QLocalServer::removeServer(name);
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(name)) {
    // Without the socket this instance still runs; later launches just will not find it.
    delete server_;
    server_ = nullptr;
  } else {
    connect(server_, &QLocalServer::newConnection, this, [this] { accept_connections(); });
  }
  startup_lock().reset();
  return {};
}

void SingleInstanceModule::accept_connections() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    // Only a launch by the same user may hand over; the folder keeps others out, this makes sure.
    if (!socket_peer_is_this_user(int(socket->socketDescriptor()))) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    auto reader = std::make_shared<SecondLaunchReader>();
    socket->setReadBufferSize(64 * 1024);
    QTimer::singleShot(MESSAGE_TIMEOUT_MS, socket, [socket] { socket->abort(); });
    auto read = [this, socket, reader] {
      while (reader->state() == SecondLaunchReader::State::reading &&
             socket->bytesAvailable() > 0) {
        QByteArray bytes = socket->read(64 * 1024);
        if (reader->feed(std::string_view(bytes.constData(), size_t(bytes.size()))) ==
            SecondLaunchReader::State::done) {
          take_over(*reader->message());
        }
      }
      if (reader->state() != SecondLaunchReader::State::reading) socket->abort();
    };
    connect(socket, &QLocalSocket::readyRead, socket, read);
    connect(socket, &QLocalSocket::disconnected, socket, [socket, reader] {
      (void)reader->end();
      socket->deleteLater();
    });
    read();  // what arrived before the connections were made
  }
}

void SingleInstanceModule::take_over(const SecondLaunch& launch) {
  if (config_.on_second_instance) {
    auto callback = config_.on_second_instance;
    AppHandle app = shell_->handle();
    shell_->spawn_async_task([callback, app, launch] { callback(app, launch.args, launch.cwd); });
  }
  relay_second_launch(launch);
}

void SingleInstanceModule::shutdown() {
  if (server_) server_->close();
}

}  // namespace kivo
