#include "support/httpsserver.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QUrl>

namespace fardello::testhttps {

namespace {

// Runs the openssl tool in dir; the empty text on success, else what went wrong.
QString Openssl(const QTemporaryDir& dir, const QStringList& arguments)
{
    // A failed start, a crash, more than 30 seconds, or a non-zero exit each give an error text
    // with the command line, the tool's standard error and QProcess's error string.
    QProcess p;
    p.setWorkingDirectory(dir.path());
    p.start(QStringLiteral("openssl"), arguments);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("openssl ") + arguments.join(QLatin1Char(' ')) +
               QStringLiteral(": ") + QString::fromLocal8Bit(p.readAllStandardError()) +
               p.errorString();
    return {};
}

// "-nodes" leaves the key unencrypted, so QSslKey can read it without a passphrase.
QStringList NewKey(const QString& keyFile)
{
    return {QStringLiteral("-newkey"),
            QStringLiteral("ec"),
            QStringLiteral("-pkeyopt"),
            QStringLiteral("ec_paramgen_curve:prime256v1"),
            QStringLiteral("-nodes"),
            QStringLiteral("-keyout"),
            keyFile};
}

// Error is set only while it is still empty, so the first failure across several calls is the one
// reported; the identity may come back with null parts.
Identity Load(const QTemporaryDir& dir, const QString& name, QString& error)
{
    Identity id;
    QFile cert(dir.filePath(name + QStringLiteral(".pem")));
    QFile key(dir.filePath(name + QStringLiteral(".key")));
    if (cert.open(QIODevice::ReadOnly) && key.open(QIODevice::ReadOnly)) {
        id.certificate = QSslCertificate(cert.readAll(), QSsl::Pem);
        id.key = QSslKey(key.readAll(), QSsl::Ec, QSsl::Pem);
    }
    if ((id.certificate.isNull() || id.key.isNull()) && error.isEmpty())
        error = QStringLiteral("cannot load ") + name;
    return id;
}

// A leaf issued by the test authority for one subject alternative name.
QString Issue(const QTemporaryDir& dir, const QString& name, const QByteArray& altName)
{
    // The extension file marks the leaf as no authority, limits it to server authentication and
    // sets its subject alternative name. The "req" step then makes a key and request, and the
    // "x509" step signs them with ca.pem and ca.key.
    QFile ext(dir.filePath(name + QStringLiteral(".ext")));
    if (!ext.open(QIODevice::WriteOnly) ||
        ext.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                  "extendedKeyUsage=serverAuth\nsubjectAltName=" +
                  altName + "\n") < 0)
        return QStringLiteral("cannot write ") + ext.fileName();
    ext.close();
    QString error =
        Openssl(dir, QStringList{QStringLiteral("req"), QStringLiteral("-new")} +
                         NewKey(name + QStringLiteral(".key")) +
                         QStringList{QStringLiteral("-subj"), QStringLiteral("/CN=") + name,
                                     QStringLiteral("-out"), name + QStringLiteral(".csr")});
    // Signing runs only if the request step succeeded.
    if (error.isEmpty())
        error = Openssl(dir, {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                              name + QStringLiteral(".csr"), QStringLiteral("-CA"),
                              QStringLiteral("ca.pem"), QStringLiteral("-CAkey"),
                              QStringLiteral("ca.key"), QStringLiteral("-CAcreateserial"),
                              QStringLiteral("-days"), QStringLiteral("2"),
                              QStringLiteral("-extfile"), name + QStringLiteral(".ext"),
                              QStringLiteral("-out"), name + QStringLiteral(".pem")});
    return error;
}

Certificates Make()
{
    Certificates c;
    // The folder and its files are removed when Make returns, so everything must be read into
    // memory here.
    const QTemporaryDir dir;
    if (!dir.isValid()) {
        c.error = QStringLiteral("no temporary folder");
        return c;
    }
    c.error = Openssl(
        dir, QStringList{QStringLiteral("req"), QStringLiteral("-x509")} +
                 NewKey(QStringLiteral("ca.key")) +
                 QStringList{
                     QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                     QStringLiteral("/CN=Fardello Test Authority"), QStringLiteral("-addext"),
                     QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
                     QStringLiteral("keyUsage=critical,keyCertSign,cRLSign"),
                     QStringLiteral("-out"), QStringLiteral("ca.pem")});
    if (c.error.isEmpty())
        c.error = Issue(dir, QStringLiteral("local"), "IP:127.0.0.1");
    if (c.error.isEmpty())
        c.error = Issue(dir, QStringLiteral("other"), "DNS:www.other.example");
    if (c.error.isEmpty())
        c.error =
            Openssl(dir, QStringList{QStringLiteral("req"), QStringLiteral("-x509")} +
                             NewKey(QStringLiteral("self.key")) +
                             QStringList{QStringLiteral("-days"), QStringLiteral("2"),
                                         QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                                         QStringLiteral("-addext"),
                                         QStringLiteral("subjectAltName=IP:127.0.0.1"),
                                         QStringLiteral("-out"), QStringLiteral("self.pem")});
    // After any openssl failure, nothing is loaded and the first error stands.
    if (!c.error.isEmpty())
        return c;
    QFile ca(dir.filePath(QStringLiteral("ca.pem")));
    if (ca.open(QIODevice::ReadOnly))
        c.authority = QSslCertificate(ca.readAll(), QSsl::Pem);
    if (c.authority.isNull())
        c.error = QStringLiteral("cannot load ca.pem");
    // These still run when the authority failed to load; Load leaves that earlier message in
    // place.
    c.local = Load(dir, QStringLiteral("local"), c.error);
    c.otherHost = Load(dir, QStringLiteral("other"), c.error);
    c.selfSigned = Load(dir, QStringLiteral("self"), c.error);
    return c;
}

} // namespace

const Certificates& TestCertificates()
{
    // Built on the first call only; later calls reuse the same result, including a failed one.
    static const Certificates certificates = Make();
    return certificates;
}

Response Reply(const QByteArray& body, int status, const QByteArray& reason)
{
    Response r;
    r.status = status;
    r.reason = reason;
    r.body = body;
    return r;
}

Response Hang()
{
    Response r;
    r.hang = true;
    return r;
}

Response Redirect(int status, const QByteArray& location)
{
    // Any status other than 301 gets the reason "Found".
    Response r = Reply({}, status, status == 301 ? "Moved Permanently" : "Found");
    r.headers = "Location: " + location + "\r\n";
    return r;
}

Response Flooding(Response::Flood flood)
{
    Response r;
    r.flood = flood;
    return r;
}

Server::Server(const Identity& identity)
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(identity.certificate);
    tls.setPrivateKey(identity.key);
    // VerifyNone means clients are never asked for a certificate.
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_server.setSslConfiguration(tls);
    connect(&m_server, &QSslServer::pendingConnectionAvailable, this, &Server::Accept);
    // Port 0 lets the system pick a free port, and Root reads it back afterwards.
    m_server.listen(QHostAddress::LocalHost, 0);
}

QString Server::Root() const
{
    return QStringLiteral("https://127.0.0.1:") + QString::number(m_server.serverPort());
}

// Each socket gets its own head buffer, shared by copies of the read lambda. Parenting the socket
// to the server ties its lifetime to the server.
void Server::Accept()
{
    while (m_server.hasPendingConnections()) {
        auto* socket = static_cast<QSslSocket*>(m_server.nextPendingConnection());
        socket->setParent(this);
        auto head = std::make_shared<QByteArray>();
        auto read = [this, socket, head] {
            // Once a full head has arrived, later data is left unread.
            if (head->endsWith("\r\n\r\n"))
                return; // answered already
            *head += socket->readAll();
            // Heads over 64 KiB abort the connection with no answer.
            if (head->size() > 64 * 1024) {
                socket->abort();
                return;
            }
            // Only the text up to the blank line is kept; any body is ignored.
            const qsizetype end = head->indexOf("\r\n\r\n");
            if (end >= 0) {
                head->truncate(end + 4);
                Answer(socket, *head);
            }
        };
        connect(socket, &QSslSocket::readyRead, this, read);
        connect(socket, &QSslSocket::disconnected, this, [this] { ++Closed; });
        // Data may arrive before readyRead is connected, so it is read at once.
        if (socket->bytesAvailable() > 0)
            read();
    }
}

void Server::Answer(QSslSocket* socket, const QByteArray& head)
{
    // The target is the second word of the request line, or empty if there is none.
    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    const QString target = QString::fromLatin1(requestLine.value(1));
    Targets << target;
    Heads << head;
    // QUrl::path drops the query, so "/a?x=1" is served by the "/a" route, while Targets keeps the
    // full target.
    const QString path = QUrl(target).path();
    Response r;
    if (m_routes.contains(path))
        r = m_routes.value(path);
    else
        r = Reply("<html><body>Not Found</body></html>", 404, "Not Found");
    // A hanging reply writes nothing and leaves the connection open.
    if (r.hang)
        return;
    if (r.flood != Response::Flood::None) {
        Flood(socket, r.flood);
        return;
    }
    // Extra headers come first and must each end with CRLF. Every reply is plain text and closes
    // the connection.
    QByteArray out = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + r.reason + "\r\n";
    out += r.headers + "Content-Type: text/plain\r\nConnection: close\r\nContent-Length: " +
           QByteArray::number(r.body.size()) + "\r\n\r\n" + r.body;
    socket->write(out);
    socket->disconnectFromHost();
}

void Server::Flood(QSslSocket* socket, Response::Flood flood)
{
    using F = Response::Flood;
    // StatusLine leaves the status line unfinished, so the flood bytes extend it. OneHeaderLine
    // leaves a header value open instead.
    socket->write(flood == F::StatusLine ? QByteArray("HTTP/1.1 200 O") : QByteArray("HTTP/1.1 200 OK\r\n"));
    if (flood == F::OneHeaderLine)
        socket->write("X-Filler: ");
    // A HeaderLines chunk holds 512 lines of 10 + 100 + 2 = 112 bytes, 57344 bytes in all. The
    // other kinds send 64 KiB of 'K'.
    const QByteArray chunk = flood == F::HeaderLines
                                 ? QByteArray("X-Filler: ").append(QByteArray(100, 'x')).append("\r\n").repeated(512)
                                 : QByteArray(64 * 1024, 'K');
    // Refilled whenever the client has taken what was sent; bounded, so it always ends.
    auto refill = [this, socket, chunk] {
        // Up to 256 KiB is kept queued per socket. FloodSent is shared by every flooding socket on
        // this server and stops all of them at 256 MiB, not counting the prefix written above.
        while (socket->bytesToWrite() < 256 * 1024 && FloodSent < 256 * 1024 * 1024) {
            socket->write(chunk);
            FloodSent += chunk.size();
        }
    };
    // encryptedBytesWritten fires as the TLS layer drains its buffer, which tops the queue up
    // again.
    connect(socket, &QSslSocket::encryptedBytesWritten, this, refill);
    refill();
}

} // namespace fardello::testhttps
