#pragma once

// Recording a written medium in the archive catalog. A job hands its medium over only once it
// is written and checked. The catalog is written on a thread of its own, so that the window
// stays alive while a medium of many files goes in, and in one transaction, so that a medium
// is recorded whole or not at all.

#include "archive/catalog.h"

#include <QObject>
#include <QString>
#include <QThread>
#include <atomic>
#include <memory>
#include <string>
#include <vector>



namespace fardello {

class BurnJob;

// What a job knows of the medium it wrote. The volume ID and creation time are not taken from
// here: they are read back from the medium itself.
struct WrittenMedium {
    archive::MediumRecord medium;
    std::vector<archive::FileRecord> files;
    std::vector<archive::TrackRecord> tracks;
    // The image file or device whose volume descriptor names the medium; empty for audio CDs.
    std::string volumeSource;
};

// The name of the medium a project file holds: "CD 3" for the window's hand-over file
// "fdlout_2.pwp" (counted from 0), else the project's own name ("CD 3.pwp" -> "CD 3").
QString MediumNameFor(const QString& projectPath);
// The media list's entry of that capacity (bytes for data, seconds for audio), empty when
// none has it (a custom size).
QString MediaTypeFor(int mode, qint64 capacity);
// What to read a drive's volume descriptor from: a pseudo drive "stdio:/x" is the file /x.
std::string DriveDevice(const QString& drive);
// The time stamp that makes a medium's volume unique: now, to the hundredth of a second, as
// the 16 digits of a volume time.
QByteArray FreshVolumeTime();

// Records the medium in the catalog at catalogPath (made when missing), its volume descriptor
// read first. Answers empty on success, else why it was not recorded. cancelled is looked at
// while the rows go in; a cancelled record leaves nothing.
QString RecordWrittenMedium(const QString& catalogPath, WrittenMedium medium,
                            const std::atomic_bool* cancelled = nullptr);

// The sentence telling that a medium was written but is not in the archive.
QString NotRecordedText(const QString& reason);

// Ends job with success, its outcome what; when failure says why the medium is not in the
// archive, that is told first (NotRecorded) and added to the outcome: the medium itself is good.
void FinishWritten(BurnJob& job, const QString& what, const QString& failure);

// RecordWrittenMedium on a thread; Done comes back in this object's thread.
class ArchiveRecorder : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;
    // Waits for a record under way, so that it is never cut off in the middle.
    ~ArchiveRecorder() override;

    void Start(const QString& catalogPath, WrittenMedium medium);
    void Cancel() { m_cancelled = true; }

  signals:
    // failure: empty when the medium was recorded.
    void Done(const QString& failure);

  private:
    std::unique_ptr<QThread> m_thread;
    std::atomic_bool m_cancelled{false};
};

} // namespace fardello
