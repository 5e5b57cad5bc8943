#pragma once

// Downloads one file from the web into memory and, when asked, onto disk.

#include "update/makersite.h"
#include "update/webclient.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

namespace fardello {

class TKLog;

class TFileGrabber {
  public:
    using DoneCallback = std::function<void(TFileGrabber&)>;

    explicit TFileGrabber(TKLog* log);
    // Ends a running download; its callback is not called.
    ~TFileGrabber();
    TFileGrabber(const TFileGrabber&) = delete;
    TFileGrabber& operator=(const TFileGrabber&) = delete;

    // Starts one download, ending the previous one. Whatever body arrives (an error page too)
    // is written to destFile, replacing it in one step; an empty destFile writes nothing. A
    // body longer than maxSize fails the download. onDone is called after success and failure.
    void Grab(const QString& address, const QString& destFile, DoneCallback onDone,
              qint64 maxSize = LinksFileMaxSize);

    bool Running() const { return Client && Client->Running(); }
    // The body of the last download that completed; empty after a failure.
    const QByteArray& Reply() const { return m_reply; }
    // The error code of the last completion (0: a response arrived).
    quint16 LastError() const { return m_lastError; }

    qint64 StartTick = 0;
    QString Url;
    QString DestFile;
    DoneCallback OnDone;
    std::unique_ptr<TWebClient> Client;

  private:
    void RequestDone(int requestKind, quint16 error);

    TKLog* m_log;
    QByteArray m_reply;
    quint16 m_lastError = 0;
};

} // namespace fardello
