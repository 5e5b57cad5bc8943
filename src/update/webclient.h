#pragma once

// One asynchronous GET over Qt's network stack with the settings every request of the
// program shares, the test whether TLS can be used, and the request procedure both the
// links-file download and the update check run.
//
// Certificate and host-name checks are always on: a failed verification fails the request.
// Every request ends in exactly one completion on the thread that started it, unless the
// client is destroyed (or Abort is called) first.

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

class QNetworkReply;

namespace fardello {

class TKLog;

// Error codes of a completion: 0 when a response arrived (whatever its status), else the
// QNetworkReply::NetworkError of the failure, or one of these.
inline constexpr quint16 WebErrorTimeout = 4; // QNetworkReply::TimeoutError
inline constexpr quint16 WebErrorTooLarge = 1000;
inline constexpr quint16 WebErrorNotStarted = 1001;

class TWebClient : public QObject {
    Q_OBJECT
  public:
    enum RequestKind { httpGET = 1 };
    using Completion = std::function<void(int requestKind, quint16 error)>;

    TWebClient();
    // Ends a running request; no completion follows.
    ~TWebClient() override;

    // Request properties; SetupWebClient gives them their common values.
    QByteArray Agent;
    QByteArray RequestVer;
    QByteArray Accept;
    QByteArray AcceptLanguage;
    int Timeout = 0;                // seconds for the whole request
    qint64 MaxBodySize = 64 * 1024; // a longer body fails the request
    QString URL;
    Completion OnRequestDone;

    void GetASync();
    // Ends a running request without a completion.
    void Abort();

    bool Running() const { return m_reply != nullptr; }
    const QByteArray& Body() const { return m_body; }
    const QByteArray& ReasonPhrase() const { return m_reason; }
    // Why the request failed, for the log: the network's own words, or the status line's.
    QByteArray Cause() const;

  private:
    void ReadBody();
    void Fail(quint16 error, const QString& text);
    void Finish();
    void Complete(quint16 error);

    QNetworkAccessManager m_manager;
    QNetworkReply* m_reply = nullptr; // the running request, owned by m_manager
    QTimer m_timer;
    QByteArray m_body;
    QByteArray m_reason;
    quint16 m_failure = 0; // set when we end the request ourselves
    QString m_errorText;
};

// True when encrypted connections can be used: Qt's TLS backend and its library load.
bool SslAvailable();
// "Not Available", or the TLS library's own version text when SslAvailable holds.
QByteArray SslVersionText();
// The address, or "http" + the address without its first five letters when it starts with
// "https" (any case) and sslAvailable is false.
QString DowngradeUrl(const QString& address, bool sslAvailable);
QString DowngradeUrlIfNoSsl(const QString& address);
// User agent, request version, Accept, Accept-Language and the 3-second time-out.
void SetupWebClient(TWebClient& client);

// The request procedure: a fresh client with the common settings, a 10-second time-out, no
// proxy, the address downgraded when TLS cannot be used (then fallbackLine is logged at level
// 0), the body bounded by maxBodySize, and the GET started.
std::unique_ptr<TWebClient> StartWebRequest(const QString& address, qint64 maxBodySize,
                                            TWebClient::Completion done, TKLog* log,
                                            const QByteArray& fallbackLine);

// Frees a client from anywhere, even from inside its own completion.
void DiscardWebClient(std::unique_ptr<TWebClient>& client);

// Milliseconds since an arbitrary start, for the durations in the log.
qint64 TickCount();

// Test-only: a test's own certificate authority, trusted besides the system's ones, and a
// shorter time-out (0 restores the normal one). Nothing but tests calls these.
namespace webtest {
void TrustAuthorities(const QList<QSslCertificate>& authorities);
void SetTimeoutMs(int milliseconds);
} // namespace webtest

} // namespace fardello
