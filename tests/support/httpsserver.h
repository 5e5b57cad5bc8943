#pragma once

// A real HTTPS server on 127.0.0.1 for the web tests, with a throwaway certificate authority
// made by the openssl tool when a test program first asks for it. Nothing here reaches beyond
// the local machine.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QString>
#include <QStringList>

namespace fardello::testhttps {

struct Identity {
    QSslCertificate certificate;
    QSslKey key;
};

// Made once per test program; every member is valid when Ok() holds.
struct Certificates {
    QSslCertificate authority; // the test's own authority
    Identity local;            // issued by it for 127.0.0.1
    Identity otherHost;        // issued by it for www.other.example only
    Identity selfSigned;       // for 127.0.0.1, issued by itself
    QString error;             // why they could not be made
    bool Ok() const { return error.isEmpty(); }
};
const Certificates& TestCertificates();

struct Response {
    int status = 200;
    QByteArray reason = "OK";
    QByteArray body;
    QByteArray headers; // extra header lines, each ended by "\r\n"
    bool hang = false;  // read the request, then never answer
    // A reply that never reaches its body: header lines without end, one header line without
    // end, or a status line without end. Stops by itself after 256 MB.
    enum class Flood { None, HeaderLines, OneHeaderLine, StatusLine };
    Flood flood = Flood::None;
};

// A body with a status; a request never answered; a redirection.
Response Reply(const QByteArray& body, int status = 200, const QByteArray& reason = "OK");
Response Hang();
Response Redirect(int status, const QByteArray& location);
Response Flooding(Response::Flood flood);

class Server : public QObject {
  public:
    // Listens on 127.0.0.1 at a port the system picks, presenting identity.
    explicit Server(const Identity& identity);

    bool Listening() const { return m_server.isListening(); }
    // "https://127.0.0.1:" + port.
    QString Root() const;
    // The answer for a path (without its query); other paths get a 404 page.
    void Route(const QString& path, const Response& response) { m_routes[path] = response; }

    // Each request received: its target (path and query) and its whole head.
    QStringList Targets;
    QList<QByteArray> Heads;
    // Connections the client has closed, and the bytes sent by flooding replies.
    int Closed = 0;
    qint64 FloodSent = 0;

  private:
    void Accept();
    void Answer(QSslSocket* socket, const QByteArray& head);
    void Flood(QSslSocket* socket, Response::Flood flood);

    QSslServer m_server;
    QMap<QString, Response> m_routes;
};

} // namespace fardello::testhttps
