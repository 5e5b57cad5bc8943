/*
 * Reads a program file's product and company names from its version information, then uses
 * TZunoLite to ask the update address built from them and the running version for the published
 * version. Check resets the results and starts one web request. Its completion runs RequestDone,
 * which fills either Unreachable and FailureCause or Reply, ReplyValid and NewerAvailable, then
 * clears Busy and calls the callback once.
 */
#include "update/zunolite.h"

#include "update/makersite.h"
#include "update/zunoversion.h"
#include "util/log.h"
#include "util/namecodec.h"
#include "util/textops.h"
#include "util/versionblock.h"

namespace fardello {

TDisplayedFileInfo ProductIdentity(const QString& programFilePath)
{
    TDisplayedFileInfo info;
    quint32 handle = 0;
    // The handle set here is passed to the next call; a size of 0 means the file has no version
    // information, and the empty info is returned.
    const quint32 size = WideFileVersionInfoSize(programFilePath, handle);
    QByteArray block(qsizetype(size), '\0');
    if (size == 0 || !WideFileVersionInfo(programFilePath, handle, size, block.data()))
        return info;
    const auto resource = VersionResource::Parse(block);
    QList<quint32> translations;
    if (!resource || !resource->QueryTranslations(translations) || translations.isEmpty())
        return info;
    const quint32 first = translations.first();
    // The first translation's low half comes first, each as four lowercase hex digits: 0x04B00409
    // gives "\StringFileInfo\040904b0\".
    const QString table = QStringLiteral("\\StringFileInfo\\%1%2\\")
                              .arg(first & 0xFFFF, 4, 16, QLatin1Char('0'))
                              .arg(first >> 16, 4, 16, QLatin1Char('0'));
    QString product;
    QString company;
    resource->QueryString(table + QStringLiteral("ProductName"), product);
    resource->QueryString(table + QStringLiteral("CompanyName"), company);
    info.ProductName = product.toUtf8();
    info.CompanyName = company.toUtf8();
    if (info.ProductName.isEmpty() && !info.CompanyName.isEmpty())
        info.ProductName = FileNameWithoutExt(EncodeFileName(programFilePath));
    return info;
}

TZunoLite::TZunoLite(TKLog* log, const QByteArray& title) : Title(title), m_log(log) {}

TZunoLite::~TZunoLite()
{
    OnDone = nullptr;
    Client.reset();
}

void TZunoLite::Check(const QString& programFilePath, DoneCallback onDone)
{
    // Ends the previous check's request, even when Check is called from inside that check's own
    // callback.
    DiscardWebClient(Client);
    Busy = true;
    NewerAvailable = false;
    ReplyValid = false;
    LogAdd(m_log, Title + " Update self check : Initialization", TKLog::Info);
    OnDone = std::move(onDone);

    const TDisplayedFileInfo identity = ProductIdentity(programFilePath);
    const TZunoVersion running(FileVersionText(programFilePath).toLatin1());
    CurrentHigh = running.HighPart();
    CurrentLow = running.LowPart();
    const QString address =
        UpdateCheckAddress(identity.ProductName, identity.CompanyName, CurrentHigh, CurrentLow);

    Reply.clear();
    Unreachable = false;
    FailureCause.clear();
    StartTick = TickCount();
    Client = StartWebRequest(
        address, VersionReplyMaxSize,
        [this](int requestKind, quint16 error) { RequestDone(requestKind, error); }, m_log,
        "ZunoLite : No SSL / Back to HTTP");
}

void TZunoLite::RequestDone(int requestKind, quint16 error)
{
    // A response with any HTTP status arrives with error 0, so only a failed transfer counts as
    // unreachable.
    if (error != 0 || requestKind != TWebClient::httpGET) {
        Unreachable = true;
        FailureCause = Client ? Client->Cause() : QByteArray();
        if (FailureCause.isEmpty())
            FailureCause = "error " + QByteArray::number(error);
        LogAdd(m_log,
               Title + " Update self check : Server error (" + QByteArray::number(error) + ")",
               TKLog::Error);
    } else {
        Reply = Client->Body();
        const TZunoVersion published(Reply);
        LogAdd(m_log,
               Title + " Update self check : Server replied " + published.ToText() + " in " +
                   QByteArray::number(TickCount() - StartTick) + "ms",
               TKLog::Info);
        if (!published.IsValid())
            LogAdd(m_log,
                   Title + " Update self check : Server error (" + QByteArray::number(error) +
                       " Cause : " + Client->ReasonPhrase() + ")",
                   TKLog::Verbose);
        ReplyValid = published.IsValid();
        NewerAvailable = published.IsNewerThanParts(CurrentHigh, CurrentLow);
    }
    Busy = false;
    if (OnDone) {
        // A copy, so the callback may call Check again and replace OnDone while it runs.
        const DoneCallback done = OnDone;
        done(*this);
    }
}

} // namespace fardello
