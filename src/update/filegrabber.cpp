/*
 * Runs one download at a time through a TWebClient made by StartWebRequest, logs the outcome and
 * keeps the body. When a destination is set, it writes the body to disk before calling the
 * caller's callback. Grab discards any client still running, so a new download replaces the old
 * one.
 */
#include "update/filegrabber.h"

#include "util/fileops.h"
#include "util/log.h"


namespace fardello {

TFileGrabber::TFileGrabber(TKLog* log) : m_log(log) {}

TFileGrabber::~TFileGrabber()
{
    // Cleared first, so that nothing reaches the caller while the client is torn down.
    OnDone = nullptr;
    Client.reset();
}

void TFileGrabber::Grab(const QString& address, const QString& destFile, DoneCallback onDone,
                        qint64 maxSize)
{
    Url = address;
    DestFile = destFile;
    DiscardWebClient(Client);
    OnDone = std::move(onDone);
    m_reply.clear();
    StartTick = TickCount();
    Client = StartWebRequest(
        address, maxSize,
        [this](int requestKind, quint16 error) { RequestDone(requestKind, error); }, m_log,
        "FileGrabber : No SSL / Back to HTTP");
}

void TFileGrabber::RequestDone(int requestKind, quint16 error)
{
    m_lastError = error;
    if (error != 0 || requestKind != TWebClient::httpGET) {
        LogAdd(m_log,
               "File download : Server error (" + QByteArray::number(error) +
                   " Cause : " + Client->Cause() + ")",
               TKLog::Error);
    } else {
        LogAdd(m_log, "File downloaded in " + QByteArray::number(TickCount() - StartTick) + "ms",
               TKLog::Info);
        m_reply = Client->Body();
        if (!DestFile.isEmpty()) {
            if (!WriteWholeFile(DestFile, m_reply))
                LogAdd(m_log, "File download : Unable to write " + DestFile.toUtf8(), TKLog::Error);
        }
    }
    if (requestKind == TWebClient::httpGET && OnDone) {
        // A copy runs, so the callback may call Grab again, which replaces OnDone, while it is
        // still executing.
        const DoneCallback done = OnDone;
        done(*this);
    }
}

} // namespace fardello
