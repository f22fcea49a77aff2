#include "qt/updater/https_get.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>
#include <memory>

#include "config/build_config.h"

namespace kivo {
namespace {

// The system's roots, plus the one extra authority a test build may name. Peers are always
// verified.
std::expected<QSslConfiguration, std::string> ssl_configuration() {
  QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
  ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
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

}  // namespace

std::expected<std::vector<uint8_t>, std::string> https_get(const std::string& url_text,
                                                           const HttpsLimits& limits) {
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
  request.setTransferTimeout(static_cast<int>(limits.stall_timeout.count()));
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);

  std::unique_ptr<QNetworkReply> reply(manager.get(request));
  std::vector<uint8_t> body;
  std::string failure;
  auto fail = [&](std::string why) {
    if (failure.empty()) failure = std::move(why);
    reply->abort();
  };
  QEventLoop loop;
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, [&] { fail("the request timed out"); });
  QObject::connect(reply.get(), &QNetworkReply::downloadProgress,
                   [&](qint64 /*received*/, qint64 total) {
                     if (total > limits.max_bytes) fail("the answer is too large");
                   });
  QObject::connect(reply.get(), &QNetworkReply::readyRead, [&] {
    qint64 available = reply->bytesAvailable();
    if (available <= 0 || !failure.empty()) return;
    if (static_cast<int64_t>(body.size()) + available > limits.max_bytes) {
      fail("the answer is too large");
      return;
    }
    size_t old_size = body.size();
    body.resize(old_size + static_cast<size_t>(available));
    qint64 read = reply->read(reinterpret_cast<char*>(body.data() + old_size), available);
    body.resize(old_size + static_cast<size_t>(read < 0 ? 0 : read));
  });
  QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
  deadline.start(limits.total_timeout);
  if (!reply->isFinished()) loop.exec();
  deadline.stop();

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
  if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299)) {
    return std::unexpected("the server answered " + std::to_string(status.toInt()) + ": " +
                           url_text);
  }
  if (reply->error() != QNetworkReply::NoError) {
    return std::unexpected(reply->errorString().toStdString());
  }
  if (!status.isValid() || reply->url().scheme() != QStringLiteral("https")) {
    return std::unexpected("no https answer: " + url_text);
  }
  // What arrived after the last readyRead.
  QByteArray rest = reply->readAll();
  if (static_cast<int64_t>(body.size() + static_cast<size_t>(rest.size())) > limits.max_bytes) {
    return std::unexpected("the answer is too large: " + url_text);
  }
  body.insert(body.end(), rest.begin(), rest.end());
  return body;
}

}  // namespace kivo
