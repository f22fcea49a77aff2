/*
 * Performs a single HTTPS GET on the calling thread. A local QEventLoop runs until the reply
 * finishes, and three limits are enforced: a body cap, a stall time-out and an overall time-out.
 * The body is passed in chunks to a sink, and the two public calls differ only in their sink: one
 * appends the chunks to a vector and the other writes them to a file descriptor. The first failure
 * recorded, whether a cap, a time-out or a sink error, aborts the reply and becomes the result.
 * Qt's own errors and the HTTP status are checked only after that.
 */
#include "qt/updater/https_get.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

#include "base/files.h"
#include "config/build_config.h"

namespace kivo {
namespace {

// The system's roots, plus the one extra authority a test build may name. Peers are always
// verified.
std::expected<QSslConfiguration, std::string> ssl_configuration() {
  QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
  ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
  // Without an extra file, the default configuration is used unchanged. With one, the roots are
  // first set explicitly to the system's, and then the file is added.
  if (!build::EXTRA_CA_CERT_FILE.empty()) {
    ssl.setCaCertificates(QSslConfiguration::systemCaCertificates());
    QString path = QString::fromUtf8(build::EXTRA_CA_CERT_FILE.data(),
                                     static_cast<qsizetype>(build::EXTRA_CA_CERT_FILE.size()));
    if (!ssl.addCaCertificates(path, QSsl::Pem)) {
      return std::unexpected("cannot read the CA certificate " + path.toStdString());
    }
  }
  return ssl;
}

// Takes the body's bytes as they arrive; an error ends the request.
using BodySink = std::function<Status(const char* data, size_t size)>;

// What the request reads from the network before the sink has taken it.
constexpr qint64 READ_BUFFER_BYTES = 1 << 20;

Status run_request(const std::string& url_text, const HttpsLimits& limits, const BodySink& sink) {
  QUrl url(QString::fromStdString(url_text), QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != QStringLiteral("https") || url.host().isEmpty()) {
    return std::unexpected("not an https address: " + url_text);
  }
  auto ssl = ssl_configuration();
  if (!ssl) return std::unexpected(ssl.error());

  QNetworkAccessManager manager;
  // Redirects are followed only to https.
  manager.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
  QNetworkRequest request(url);
  request.setSslConfiguration(*ssl);
  // Qt cancels a transfer that receives no data for this long and reports OperationCanceledError;
  // the switch below depends on that.
  request.setTransferTimeout(static_cast<int>(limits.stall_timeout.count()));
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);

  std::unique_ptr<QNetworkReply> reply(manager.get(request));
  reply->setReadBufferSize(READ_BUFFER_BYTES);
  int64_t received = 0;
  std::string failure;
  // Only the first reason is kept. The abort makes the reply finish, and that quits the loop.
  auto fail = [&](std::string why) {
    if (failure.empty()) failure = std::move(why);
    reply->abort();
  };
  // Hands what has arrived to the sink, within the cap.
  std::vector<char> buffer(1 << 16);
  // The count is checked before the sink is called, so a chunk that passes the cap never reaches
  // it. For example, with a 1 MiB cap and 64 KiB reads, the 16th read reaches exactly 1048576
  // bytes, which is allowed. The 17th read brings the count to 1114112, which fails. Returns true
  // once nothing more can be read, and false after any failure.
  auto drain = [&]() -> bool {
    while (failure.empty()) {
      qint64 read = reply->read(buffer.data(), static_cast<qint64>(buffer.size()));
      if (read <= 0) return true;
      received += read;
      if (received > limits.max_bytes) {
        fail("the answer is too large");
        return false;
      }
      auto taken = sink(buffer.data(), static_cast<size_t>(read));
      if (!taken) {
        fail(taken.error());
        return false;
      }
    }
    return false;
  };
  QEventLoop loop;
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, [&] { fail("the request timed out"); });
  QObject::connect(reply.get(), &QNetworkReply::downloadProgress,
                   [&](qint64 /*received*/, qint64 total) {
                     // Rejects the answer early when the announced size exceeds the cap. An
                     // unknown total, reported as -1, passes, and drain's count still applies.
                     if (total > limits.max_bytes) fail("the answer is too large");
                   });
  QObject::connect(reply.get(), &QNetworkReply::readyRead, [&] { drain(); });
  QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
  deadline.start(limits.total_timeout);
  // If the reply had already finished, finished would not be emitted again, so the loop is entered
  // only while the reply is still running.
  if (!reply->isFinished()) loop.exec();
  deadline.stop();

  // Our own aborts also leave OperationCanceledError, so the recorded failure is checked first.
  if (!failure.empty()) return std::unexpected(failure + ": " + url_text);
  switch (reply->error()) {
    case QNetworkReply::OperationCanceledError:  // only the stall time-out cancels unasked
      return std::unexpected("the request stalled: " + url_text);
    case QNetworkReply::InsecureRedirectError:
      return std::unexpected("redirected away from https: " + url_text);
    default:
      break;
  }
  QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // The status is checked before Qt's error, so a 404 is reported as a status code rather than as
  // Qt's error text.
  if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299)) {
    return std::unexpected("the server answered " + std::to_string(status.toInt()) + ": " +
                           url_text);
  }
  if (reply->error() != QNetworkReply::NoError) {
    return std::unexpected(reply->errorString().toStdString());
  }
  // A missing status means no HTTP answer arrived. The scheme is checked on the final address,
  // after any redirects.
  if (!status.isValid() || reply->url().scheme() != QStringLiteral("https")) {
    return std::unexpected("no https answer: " + url_text);
  }
  // What arrived after the last readyRead.
  if (!drain()) return std::unexpected(failure + ": " + url_text);
  return {};
}

}  // namespace

std::expected<std::vector<uint8_t>, std::string> https_get(const std::string& url,
                                                           const HttpsLimits& limits) {
  // The whole body is held in memory, which limits.max_bytes bounds.
  std::vector<uint8_t> body;
  auto done = run_request(url, limits, [&](const char* data, size_t size) {
    body.insert(body.end(), data, data + size);
    return Status{};
  });
  if (!done) return std::unexpected(done.error());
  return body;
}

Status https_get_to_file(const std::string& url, const HttpsLimits& limits, int fd) {
  return run_request(url, limits, [fd](const char* data, size_t size) -> Status {
    // errno is read right after the failed write, before anything else can change it.
    if (!write_all(fd, std::string_view(data, size))) {
      return std::unexpected(std::string("cannot write the download: ") + std::strerror(errno));
    }
    return {};
  });
}

}  // namespace kivo
