#pragma once

// Asks the maker's web site whether a newer version of a program has been published.

#include "update/webclient.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

namespace fardello {

class TKLog;

// The product and company names of a program file's version information.
struct TDisplayedFileInfo {
    QByteArray ProductName;
    QByteArray CompanyName;
};

// The "ProductName" and "CompanyName" of the file's first translation; when only the company
// is known, the product is the file's name without its extension.
TDisplayedFileInfo ProductIdentity(const QString& programFilePath);

class TZunoLite {
  public:
    using DoneCallback = std::function<void(TZunoLite&)>;

    // title starts each log line.
    TZunoLite(TKLog* log, const QByteArray& title);
    // Ends a running check; its callback is not called.
    ~TZunoLite();
    TZunoLite(const TZunoLite&) = delete;
    TZunoLite& operator=(const TZunoLite&) = delete;

    // Starts one check of the program file's version against the published one, ending the
    // previous check. onDone follows once, after success or failure, with Busy already false.
    // Callers test Busy themselves.
    void Check(const QString& programFilePath, DoneCallback onDone);

    qint64 StartTick = 0;
    bool Busy = false;
    DoneCallback OnDone;
    quint32 CurrentHigh = 0;
    quint32 CurrentLow = 0;
    QByteArray Title;
    QByteArray Reply;
    std::unique_ptr<TWebClient> Client;
    bool NewerAvailable = false;
    bool ReplyValid = false;
    // The server could not be reached (or did not answer in time): why, in the network's words.
    bool Unreachable = false;
    QByteArray FailureCause;

  private:
    void RequestDone(int requestKind, quint16 error);

    TKLog* m_log;
};

} // namespace fardello
