#pragma once

// One asynchronous GET (libcurl, on a thread of its own) with the settings every request of
// the program shares, the test whether TLS can be used, and the request procedure both the
// links-file download and the update check run.
//
// Certificate and host-name checks are always on: a failed verification fails the request.
// What a server may send is bounded: MaxHeaderSize for the status and header lines of a reply,
// MaxBodySize for its body, Timeout for the whole request. Every request ends in exactly one
// completion on the thread that started it, unless the client is destroyed (or Abort is
// called) first.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <functional>
#include <memory>
#include <thread>

namespace fardello {

class TKLog;

// Error codes of a completion: 0 when a response arrived (whatever its status), else one of
// these (numbered as Qt's QNetworkReply::NetworkError, which earlier logs show), or ours.
inline constexpr quint16 WebErrorConnectionRefused = 1;
inline constexpr quint16 WebErrorRemoteClosed = 2;
inline constexpr quint16 WebErrorHostNotFound = 3;
inline constexpr quint16 WebErrorTimeout = 4;
inline constexpr quint16 WebErrorTls = 6;
inline constexpr quint16 WebErrorTooManyRedirects = 10;
inline constexpr quint16 WebErrorInsecureRedirect = 11;
inline constexpr quint16 WebErrorUnknown = 99;
inline constexpr quint16 WebErrorProtocol = 399;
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
    qint64 MaxBodySize = 64 * 1024;   // a longer body fails the request
    qint64 MaxHeaderSize = 64 * 1024; // so do longer status and header lines
    QString URL;
    Completion OnRequestDone;

    void GetASync();
    // Ends a running request without a completion.
    void Abort();

    bool Running() const { return m_transfer != nullptr; }
    const QByteArray& Body() const { return m_body; }
    const QByteArray& ReasonPhrase() const { return m_reason; }
    // Why the request failed, for the log: the network's own words, or the status line's.
    QByteArray Cause() const;

  private:
    struct Transfer;
    void Finish(quint64 generation);
    void Complete(quint16 error);

    std::shared_ptr<Transfer> m_transfer; // the running request, shared with its thread
    std::thread m_thread;
    quint64 m_generation = 0; // tells a finished request from an aborted earlier one
    QByteArray m_body;
    QByteArray m_reason;
    QString m_errorText;
};

// True when encrypted connections can be used: libcurl was built with a TLS library.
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
