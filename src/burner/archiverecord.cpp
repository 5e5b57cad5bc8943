/*
 * Helpers that fill in and store a medium's archive record. RecordWrittenMedium reads the volume
 * identity back from the written image or device, stamps the write time and hands the record,
 * files and tracks to the catalog. ArchiveRecorder runs that on a QThread and sends Done back
 * through the event loop, and FinishWritten turns its answer into the job's final signals.
 */
#include "burner/archiverecord.h"

#include "app/core/media.h"
#include "archive/volumedescriptor.h"
#include "burner/burnjob.h"
#include "burner/burntexts.h"
#include "util/namecodec.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <ctime>

namespace fardello {

QString MediumNameFor(const QString& projectPath)
{
    // Fardello's window hands "CD 1", "CD 2", ... over as fdlout_0.pwp, fdlout_1.pwp, ...;
    // other projects (fardello-pack's "CD 3.pwp", a list saved by the user) are named as they
    // stand.
    static const QRegularExpression handOver(QStringLiteral("^fdlout_(\\d{1,9})$"));
    const QString base = QFileInfo(projectPath).completeBaseName();
    const QRegularExpressionMatch m = handOver.match(base);
    // Example: "fdlout_2.pwp" has the base "fdlout_2", which matches and gives "CD 3"; "CD 3.pwp"
    // gives "CD 3" unchanged.
    return m.hasMatch() ? QStringLiteral("CD %1").arg(m.captured(1).toLongLong() + 1) : base;
}

QString MediaTypeFor(int mode, qint64 capacity)
{
    for (const TMedia& m : MakeMediaTable())
        if (capacity > 0 && (mode == AudioMode ? m.Duration : m.Size) == capacity)
            return m.Name;
    return QString();
}

std::string DriveDevice(const QString& drive)
{
    QByteArray device = EncodeFileName(drive);
    if (device.startsWith("stdio:"))
        device = device.mid(6);
    return device.toStdString();
}

QByteArray FreshVolumeTime()
{
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    // Example: 1234567 ms gives 1234 seconds and 56 hundredths.
    return QByteArray::fromStdString(archive::VolumeTimeDigits(ms / 1000, int(ms % 1000 / 10)));
}

QString NotRecordedText(const QString& reason)
{
    return BurnText("The medium was written but could not be recorded in the archive: %1").arg(reason);
}

QString RecordWrittenMedium(const QString& catalogPath, WrittenMedium written,
                            const std::atomic_bool* cancelled)
{
    if (cancelled && *cancelled)
        return BurnText("Cancelled.");
    archive::MediumRecord& medium = written.medium;
    if (!written.volumeSource.empty()) {
        // What the medium says of itself is what recognises it later, not what was asked for.
        std::string error;
        const std::optional<archive::VolumeIdentity> volume =
            archive::ReadVolumeIdentity(written.volumeSource, error);
        if (!volume)
            return DecodeFileName(QByteArray::fromStdString(error));
        medium.volumeId = volume->volumeId;
        medium.volumeCreated = volume->created;
    }
    // A time set by the caller is kept; only 0 is replaced by now.
    if (medium.writtenAt == 0)
        medium.writtenAt = qint64(std::time(nullptr));
    try {
        const std::unique_ptr<archive::Catalog> catalog =
            archive::Catalog::Open(EncodeFileName(catalogPath).toStdString(), true);
        // The callback answers true while not cancelled, and a null cancelled pointer never
        // cancels; a Record answer of 0 is taken as cancelled.
        const int64_t id = catalog->Record(medium, written.files, written.tracks, [cancelled](size_t) {
            return !cancelled || !*cancelled;
        });
        if (id == 0)
            return BurnText("Cancelled.");
    } catch (const std::exception& e) {
        // Errors from opening or writing the catalog come back as text instead of leaving the
        // worker thread as exceptions.
        return DecodeFileName(QByteArray(e.what()));
    }
    return QString();
}

void FinishWritten(BurnJob& job, const QString& what, const QString& failure)
{
    if (failure.isEmpty()) {
        emit job.Finished(true, what);
        return;
    }
    const QString notRecorded = NotRecordedText(failure);
    emit job.NotRecorded(notRecorded);
    emit job.Finished(true, what + QLatin1Char('\n') + notRecorded);
}

ArchiveRecorder::~ArchiveRecorder()
{
    if (m_thread)
        m_thread->wait();
}

void ArchiveRecorder::Start(const QString& catalogPath, WrittenMedium medium)
{
    m_cancelled = false;
    m_thread.reset(QThread::create(
        [this, catalogPath, medium = std::move(medium)]() mutable {
            const QString failure = RecordWrittenMedium(catalogPath, std::move(medium), &m_cancelled);
            // this is the context of the queued call, so Done is emitted in this object's thread,
            // not in the worker.
            QMetaObject::invokeMethod(this, [this, failure] { emit Done(failure); }, Qt::QueuedConnection);
        }));
    m_thread->start();
}

} // namespace fardello
