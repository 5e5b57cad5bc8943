/*
 * Runs HTTP(S) GET requests with libcurl on a worker thread and hands the result back on the
 * client's own thread. GetASync checks the address, fills a shared Transfer with the request
 * settings and starts a thread to run it. When the request ends, the thread queues Finish, which
 * copies body, reason and error text into the client and calls OnRequestDone through Complete. A
 * generation counter, raised by every Abort, drops any completion still queued from an earlier
 * request. Free functions set up and start clients, discard them from inside callbacks, and let
 * tests trust their own authorities and shorten the time-out.
 */
#include "update/webclient.h"

#include "util/log.h"

#include <QMetaObject>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <mutex>

#include <curl/curl.h>

namespace fardello {

namespace {

// Set by webtest::TrustAuthorities; each GetASync copies these certificates as PEM into its
// transfer, so a change applies from the next request on.
QList<QSslCertificate>& TestAuthorities()
{
    static QList<QSslCertificate> authorities;
    return authorities;
}

// A test time-out in milliseconds; above zero, it replaces the client's Timeout for later
// requests.
int g_testTimeoutMs = 0;

void InitCurlOnce()
{
    static std::once_flag once;
    // Libcurl's global set-up runs a single time before any handle is made, whichever thread gets
    // here first.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The words of a refused certificate, from OpenSSL's verification result.
QString CertificateProblem(long verifyResult)
{
    // verifyResult is the number OpenSSL reported; a value with no entry here gives empty text,
    // and Fail then quotes libcurl's own words.
    switch (verifyResult) {
    case 62: // X509_V_ERR_HOSTNAME_MISMATCH
        return QStringLiteral("The host name did not match any of the valid hosts for this certificate");
    case 9:
        return QStringLiteral("The certificate is not yet valid");
    case 10:
        return QStringLiteral("The certificate has expired");
    case 18:
        return QStringLiteral("The certificate is self-signed, and untrusted");
    case 19:
        return QStringLiteral("The root certificate of the certificate chain is self-signed, and untrusted");
    case 20:
    case 21:
        return QStringLiteral("The issuer certificate of a locally looked up certificate could not be found");
    default:
        return {};
    }
}

} // namespace

// Everything one request needs and gives back, shared by the client and the request's thread.
struct TWebClient::Transfer {
    // In.
    QByteArray url;
    QByteArray agent;
    QList<QByteArray> headers;
    bool http2 = false;
    bool https = false;
    long timeoutMs = 0;
    qint64 maxBody = 0;
    qint64 maxHeader = 0;
    QByteArray authorities; // PEM, besides the system's; empty for the system's alone
    // Between the threads.
    std::atomic<bool> stop {false};
    // The multi handle lets curl_multi_wakeup from Abort end the thread's wait at once; the
    // Transfer frees it.
    CURLM* multi = nullptr;
    // Out, read once the thread has ended.
    QByteArray body;
    QByteArray reason;
    qint64 headerBytes = 0;
    // Set by either callback when a limit is passed, so that Fail reports the size and not the
    // write error libcurl raises.
    bool tooLarge = false;
    quint16 error = 0;
    QString errorText;

    ~Transfer()
    {
        if (multi)
            curl_multi_cleanup(multi);
    }

    // Libcurl calls this once per header line, redirections included, so headerBytes is the sum
    // over every reply of the request. Returning fewer bytes than it was given makes libcurl end
    // the request.
    static size_t OnHeader(char* data, size_t size, size_t count, void* self)
    {
        auto* t = static_cast<Transfer*>(self);
        const size_t length = size * count;
        t->headerBytes += qint64(length);
        if (t->headerBytes > t->maxHeader) {
            t->tooLarge = true;
            return 0; // ends the request
        }
        const QByteArray line = QByteArray(data, qsizetype(length)).trimmed();
        // Each status line (a redirection has its own) names the reason of its reply.
        if (line.startsWith("HTTP/")) {
            const QList<QByteArray> parts = line.split(' ');
            // "HTTP/1.1 404 Not Found" splits into four parts, and the reason starts at 8 + 3 + 2
            // = 13, giving "Not Found"; "HTTP/2 200" has two parts and leaves the reason empty.
            t->reason = parts.size() > 2 ? line.mid(parts[0].size() + parts[1].size() + 2) : QByteArray();
        }
        return length;
    }

    static size_t OnBody(char* data, size_t size, size_t count, void* self)
    {
        auto* t = static_cast<Transfer*>(self);
        const size_t length = size * count;
        // Checked before appending, so body never exceeds maxBody: with 64 allowed, 60 held and 10
        // arriving, 70 > 64 ends the request.
        if (t->body.size() + qint64(length) > t->maxBody) {
            t->tooLarge = true;
            return 0;
        }
        t->body.append(data, qsizetype(length));
        return length;
    }

    void Run();
    void Fail(CURLcode code, CURL* easy, const char* words);
};

void TWebClient::Transfer::Run()
{
    CURL* easy = curl_easy_init();
    if (!easy) {
        error = WebErrorUnknown;
        errorText = QStringLiteral("Cannot start a request");
        return;
    }
    // Libcurl writes its error text here; the buffer outlives the easy handle, which is cleaned up
    // before return.
    char words[CURL_ERROR_SIZE] = {};
    curl_slist* list = nullptr;
    for (const QByteArray& header : headers)
        list = curl_slist_append(list, header.constData());
    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    curl_easy_setopt(easy, CURLOPT_USERAGENT, agent.constData());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(http2 ? CURL_HTTP_VERSION_2TLS : CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, words);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Direct connections only; a proxy from the environment is not used either.
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Never from https down to http.
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, timeoutMs);
    // Also makes libcurl refuse a reply whose announced length is already above the limit.
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(maxBody));
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    if (!authorities.isEmpty()) {
        // The test's own authorities; the system's stay trusted through their folder, which
        // is read only for an issuer not found here.
        curl_blob blob {authorities.data(), size_t(authorities.size()), CURL_BLOB_NOCOPY};
        curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
        // With CURL_BLOB_NOCOPY, libcurl reads authorities in place, and authorities lives in this
        // Transfer for the whole run.
        curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
    }

    curl_multi_add_handle(multi, easy);
    CURLcode result = CURLE_OK;
    bool done = false;
    // A stop ends the loop with done still false, so no error is recorded and the thread then
    // posts nothing.
    while (!done && !stop.load()) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT; // a failure, never an empty success
            done = true;
            break;
        }
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg == CURLMSG_DONE) {
                result = message->data.result;
                done = true;
            }
        }
        // If no transfer is left running and no DONE message came, the request counts as finished
        // with result still OK.
        if (!done && running == 0)
            done = true;
        if (!done)
            curl_multi_poll(multi, nullptr, 0, 1000, nullptr); // Abort wakes it at once
    }
    if (done && result != CURLE_OK)
        Fail(result, easy, words);
    curl_multi_remove_handle(multi, easy);
    curl_easy_cleanup(easy);
    curl_slist_free_all(list);
}

void TWebClient::Transfer::Fail(CURLcode code, CURL* easy, const char* words)
{
    // said is libcurl's own text, quoted wherever no fixed words fit.
    const QString said = QString::fromUtf8(words).trimmed();
    // Each case returns through set. tooLarge is tested before the switch because a callback that
    // returned 0 yields a write error that would otherwise reach the default case.
    const auto set = [this](quint16 e, const QString& text) {
        error = e;
        errorText = text;
    };
    // A single header or status line past libcurl's own limit (100 KB) ends as "out of memory":
    // nothing else here asks for much.
    if (tooLarge || code == CURLE_FILESIZE_EXCEEDED || code == CURLE_OUT_OF_MEMORY)
        return set(WebErrorTooLarge, QStringLiteral("Reply too large"));
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return set(WebErrorHostNotFound, QStringLiteral("Host not found"));
    case CURLE_COULDNT_CONNECT:
        return set(WebErrorConnectionRefused, QStringLiteral("Connection refused"));
    case CURLE_OPERATION_TIMEDOUT:
        return set(WebErrorTimeout, QStringLiteral("Time-out"));
    case CURLE_PEER_FAILED_VERIFICATION: {
        long verifyResult = 0;
        // The OpenSSL result of the chain check; stays 0 when none was recorded.
        curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &verifyResult);
        QString problem = CertificateProblem(verifyResult);
        // libcurl checks the host name itself, after a chain that verified.
        if (problem.isEmpty() && said.contains(QLatin1String("host name")))
            problem = CertificateProblem(62);
        return set(WebErrorTls, QStringLiteral("Certificate refused: ") + (problem.isEmpty() ? said : problem));
    }
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
        return set(WebErrorTls, QStringLiteral("TLS handshake failed: ") + said);
    case CURLE_TOO_MANY_REDIRECTS:
        return set(WebErrorTooManyRedirects, QStringLiteral("Too many redirections"));
    case CURLE_UNSUPPORTED_PROTOCOL:
        // Redirections from an https address may only go to https, so a jump to http ends here.
        return set(WebErrorInsecureRedirect, QStringLiteral("Redirection refused: ") + said);
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
        return set(WebErrorRemoteClosed, QStringLiteral("Connection closed: ") + said);
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
        return set(WebErrorProtocol, QStringLiteral("Not a web reply: ") + said);
    default:
        return set(WebErrorUnknown, said.isEmpty() ? QString::fromUtf8(curl_easy_strerror(code)) : said);
    }
}

TWebClient::TWebClient()
{
    InitCurlOnce();
}

TWebClient::~TWebClient()
{
    // Joins the worker, so destruction waits until the thread has seen the stop.
    Abort();
}

void TWebClient::Abort()
{
    ++m_generation; // a completion already on its way is dropped
    if (m_transfer) {
        m_transfer->stop = true;
        // Wakes curl_multi_poll so the thread sees stop now rather than at the end of its 1000 ms
        // wait.
        curl_multi_wakeup(m_transfer->multi);
    }
    if (m_thread.joinable())
        m_thread.join();
    m_transfer.reset();
}

void TWebClient::GetASync()
{
    Abort();
    m_body.clear();
    m_reason.clear();
    m_errorText.clear();

    const QUrl url(URL, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        // Still one completion, and never from inside this call.
        m_errorText = QStringLiteral("Invalid address");
        // The generation is taken now: an Abort or a new request before the queued call runs
        // raises it, and then the call does nothing.
        const quint64 generation = m_generation;
        QMetaObject::invokeMethod(
            this, [this, generation] { if (generation == m_generation) Complete(WebErrorNotStarted); },
            Qt::QueuedConnection);
        return;
    }

    // Shared with the thread, so the Transfer outlives m_transfer being reset or moved while the
    // thread still uses it.
    auto transfer = std::make_shared<Transfer>();
    transfer->url = url.toEncoded();
    transfer->agent = Agent;
    transfer->headers = {"Accept: " + Accept, "Accept-Language: " + AcceptLanguage};
    // SetupWebClient sets "1.1"; only a version text starting with '2' asks for HTTP/2 over TLS.
    transfer->http2 = RequestVer.startsWith('2');
    transfer->https = scheme == QLatin1String("https");
    // Timeout is in seconds: 10 gives 10000 ms.
    transfer->timeoutMs = g_testTimeoutMs > 0 ? g_testTimeoutMs : Timeout * 1000;
    transfer->maxBody = MaxBodySize;
    transfer->maxHeader = MaxHeaderSize;
    for (const QSslCertificate& authority : TestAuthorities())
        transfer->authorities += authority.toPem();
    transfer->multi = curl_multi_init();
    m_transfer = transfer;
    const quint64 generation = m_generation;
    m_thread = std::thread([this, transfer, generation] {
        transfer->Run();
        // A stopped transfer posts nothing. Finish runs on the client's own thread, and Abort
        // joins this thread before the client can go, so this pointer stays valid here.
        if (!transfer->stop.load())
            QMetaObject::invokeMethod(this, [this, generation] { Finish(generation); },
                                      Qt::QueuedConnection);
    });
}

void TWebClient::Finish(quint64 generation)
{
    if (generation != m_generation || !m_transfer)
        return;
    // The thread posted this call as its last step, so the join waits at most for the thread to
    // return.
    if (m_thread.joinable())
        m_thread.join();
    // Moved out, so a later Abort finds no transfer to stop.
    const std::shared_ptr<Transfer> transfer = std::move(m_transfer);
    m_body = std::move(transfer->body);
    m_reason = transfer->reason;
    m_errorText = transfer->errorText;
    Complete(transfer->error);
}

void TWebClient::Complete(quint16 error)
{
    // A failed request never exposes a partial body.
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
    // With no error text the server's reason phrase is the cause, for example "Not Found" for a
    // 404, which libcurl still reports as success.
    return m_errorText.isEmpty() ? m_reason : m_errorText.toUtf8();
}

bool SslAvailable()
{
    InitCurlOnce();
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    // Needs both the SSL feature bit and a backend name.
    return info && (info->features & CURL_VERSION_SSL) && info->ssl_version;
}

QByteArray SslVersionText()
{
    if (!SslAvailable())
        return QByteArrayLiteral("Not Available");
    // "OpenSSL/3.0.11" reads "OpenSSL 3.0.11".
    return QByteArray(curl_version_info(CURLVERSION_NOW)->ssl_version).replace('/', ' ');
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
    // These requests get ten seconds, replacing the three that SetupWebClient sets.
    client->Timeout = 10;
    client->MaxBodySize = maxBodySize;
    client->OnRequestDone = std::move(done);
    client->URL = DowngradeUrlIfNoSsl(address);
    // The comparison ignores case, so only an actual downgrade is logged.
    if (client->URL.compare(address, Qt::CaseInsensitive) != 0)
        LogAdd(log, fallbackLine, TKLog::Verbose);
    client->GetASync();
    return client;
}

void DiscardWebClient(std::unique_ptr<TWebClient>& client)
{
    if (!client)
        return;
    // Aborted first, so no completion of this client can still arrive.
    client->Abort();
    client->OnRequestDone = nullptr;
    // Deleted later, not now, because this may run inside the client's own OnRequestDone, as when
    // TFileGrabber::Grab is called from a done callback.
    client.release()->deleteLater();
}

qint64 TickCount()
{
    using namespace std::chrono;
    // A steady clock, so differences are not changed when the system time is adjusted.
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
