#include "update/webclient.h"

#include "util/log.h"

#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>
#include <QUrl>
#include <chrono>

namespace fardello {

namespace {

QList<QSslCertificate>& TestAuthorities()
{
    static QList<QSslCertificate> authorities;
    return authorities;
}

int g_testTimeoutMs = 0;

// A response with an error status is still a response: its body is what the caller gets.
bool IsHttpStatusError(QNetworkReply::NetworkError error)
{
    return (error >= QNetworkReply::ContentAccessDenied &&
            error <= QNetworkReply::UnknownContentError) ||
           (error >= QNetworkReply::InternalServerError &&
            error <= QNetworkReply::UnknownServerError);
}

} // namespace

TWebClient::TWebClient()
{
    // Direct connections only; a proxy from the environment is not used either.
    m_manager.setProxy(QNetworkProxy::NoProxy);
    m_manager.setAutoDeleteReplies(false);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this,
            [this] { Fail(WebErrorTimeout, QStringLiteral("Time-out")); });
}

TWebClient::~TWebClient()
{
    Abort();
}

void TWebClient::Abort()
{
    m_timer.stop();
    if (QNetworkReply* reply = m_reply) {
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void TWebClient::GetASync()
{
    Abort();
    m_body.clear();
    m_reason.clear();
    m_failure = 0;
    m_errorText.clear();

    const QUrl url(URL, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        // Still one completion, and never from inside this call.
        m_errorText = QStringLiteral("Invalid address");
        QTimer::singleShot(0, this, [this] { Complete(WebErrorNotStarted); });
        return;
    }

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, QString::fromLatin1(Agent));
    request.setRawHeader("Accept", Accept);
    request.setRawHeader("Accept-Language", AcceptLanguage);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, RequestVer.startsWith('2'));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    if (scheme == QLatin1String("https")) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
        if (!TestAuthorities().isEmpty())
            tls.addCaCertificates(TestAuthorities());
        request.setSslConfiguration(tls);
    }

    QNetworkReply* reply = m_manager.get(request);
    m_reply = reply;
    // Qt buffers no more than we are willing to take.
    reply->setReadBufferSize(MaxBodySize + 1);
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        bool known = false;
        const qint64 length =
            reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && length > MaxBodySize)
            Fail(WebErrorTooLarge, QStringLiteral("Reply too large"));
    });
    connect(reply, &QNetworkReply::readyRead, this, &TWebClient::ReadBody);
    connect(reply, &QNetworkReply::sslErrors, this, [this](const QList<QSslError>& errors) {
        // Never ignored: only remembered so that the log can say why.
        QStringList texts;
        for (const QSslError& e : errors)
            texts << e.errorString();
        m_errorText = QStringLiteral("Certificate refused: ") + texts.join(QStringLiteral("; "));
    });
    connect(reply, &QNetworkReply::finished, this, &TWebClient::Finish);
    const int timeoutMs = g_testTimeoutMs > 0 ? g_testTimeoutMs : Timeout * 1000;
    if (timeoutMs > 0)
        m_timer.start(timeoutMs);
}

void TWebClient::ReadBody()
{
    if (!m_reply || m_failure)
        return;
    if (m_body.size() + m_reply->bytesAvailable() > MaxBodySize) {
        Fail(WebErrorTooLarge, QStringLiteral("Reply too large"));
        return;
    }
    m_body += m_reply->readAll();
}

void TWebClient::Fail(quint16 error, const QString& text)
{
    if (!m_reply || m_failure)
        return;
    m_failure = error;
    m_errorText = text;
    // Ends in finished(), which completes with the failure set here.
    m_reply->abort();
}

void TWebClient::Finish()
{
    QNetworkReply* reply = m_reply;
    if (!reply)
        return;
    m_timer.stop();
    ReadBody();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    m_reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
    quint16 error = m_failure;
    if (!error) {
        const QNetworkReply::NetworkError e = reply->error();
        if (e != QNetworkReply::NoError && !(status.isValid() && IsHttpStatusError(e))) {
            error = quint16(e);
            if (m_errorText.isEmpty())
                m_errorText = reply->errorString();
        }
    }
    m_reply = nullptr;
    reply->disconnect(this);
    reply->deleteLater();
    Complete(error);
}

void TWebClient::Complete(quint16 error)
{
    if (error)
        m_body.clear();
    // The completion may free this client (through DiscardWebClient): nothing after it.
    if (OnRequestDone) {
        const Completion done = OnRequestDone;
        done(httpGET, error);
    }
}

QByteArray TWebClient::Cause() const
{
    return m_errorText.isEmpty() ? m_reason : m_errorText.toUtf8();
}

bool SslAvailable()
{
    static const bool available = QSslSocket::supportsSsl();
    return available;
}

QByteArray SslVersionText()
{
    return SslAvailable() ? QSslSocket::sslLibraryVersionString().toUtf8()
                          : QByteArrayLiteral("Not Available");
}

QString DowngradeUrl(const QString& address, bool sslAvailable)
{
    if (!sslAvailable && address.startsWith(QLatin1String("https"), Qt::CaseInsensitive))
        return QStringLiteral("http") + address.mid(5);
    return address;
}

QString DowngradeUrlIfNoSsl(const QString& address)
{
    return DowngradeUrl(address, SslAvailable());
}

void SetupWebClient(TWebClient& client)
{
    client.Agent = "Mozilla/5.0";
    client.RequestVer = "1.1";
    client.Accept = "text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,*/*;q=0.8";
    client.AcceptLanguage = "fr,fr-fr;q=0.8,en-us;q=0.5,en;q=0.3";
    client.Timeout = 3;
}

std::unique_ptr<TWebClient> StartWebRequest(const QString& address, qint64 maxBodySize,
                                            TWebClient::Completion done, TKLog* log,
                                            const QByteArray& fallbackLine)
{
    auto client = std::make_unique<TWebClient>();
    SetupWebClient(*client);
    client->Timeout = 10;
    client->MaxBodySize = maxBodySize;
    client->OnRequestDone = std::move(done);
    client->URL = DowngradeUrlIfNoSsl(address);
    if (client->URL.compare(address, Qt::CaseInsensitive) != 0)
        LogAdd(log, fallbackLine, TKLog::Verbose);
    client->GetASync();
    return client;
}

void DiscardWebClient(std::unique_ptr<TWebClient>& client)
{
    if (!client)
        return;
    client->Abort();
    client->OnRequestDone = nullptr;
    client.release()->deleteLater();
}

qint64 TickCount()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

namespace webtest {

void TrustAuthorities(const QList<QSslCertificate>& authorities)
{
    TestAuthorities() = authorities;
}

void SetTimeoutMs(int milliseconds)
{
    g_testTimeoutMs = milliseconds;
}

} // namespace webtest

} // namespace fardello
