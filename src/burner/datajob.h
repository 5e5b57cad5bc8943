#pragma once

// A data disc or ISO image with xorriso: the files go over through its command reader (one
// -map per file), the image is sized first and refused when it does not fit, then written,
// then read back and checked file by file (size, MD5 of the content, folders). An image file
// is read back while it is written (imagehasher.h); a disc once it is. A source that changes
// while it is written fails the medium.
//
// libisofs 1.5.4 (Debian 12) miscounts the size of a folder that holds many long names (from
// about 110 bytes) and only notices while writing. When a layout has long names, it is first
// written to nowhere over stand-in files; where that fails, genisoimage writes the medium
// instead (it lays such folders out right), and every file is then compared with its source,
// as such an image holds no MD5s.
//
// A medium written and checked is recorded in the archive catalog, with the MD5s the read-back
// found in the image; one the catalog cannot take is still a medium written, and is told.

#include "archive/catalog.h"
#include "burner/burnjob.h"
#include "burner/burnproject.h"
#include "burner/imagehasher.h"
#include "burner/sourcestamps.h"
#include "burner/xorrisotext.h"

#include <QHash>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <memory>
#include <optional>

namespace fardello {

class ArchiveRecorder;
class ToolProcess;

// Sectors of data discs and images.
inline constexpr qint64 SectorBytes = 2048;

struct DataJobOptions {
    QString projectPath;
    // Write the image to this file; empty to burn on drive.
    QString isoOnly;
    QString drive;
    // Bytes the medium was planned with; the image must not be larger.
    std::optional<qint64> capacity;
    QString xorriso = QStringLiteral("xorriso");
    QString genisoimage = QStringLiteral("genisoimage");
    // The archive catalog the medium is recorded in once written and checked; empty for none.
    QString catalog;
};

// The commands that describe the image: settings, the output, one -map per file and one
// -mkdir per empty folder, in lines xorriso's reader takes whatever the length of the paths.
// volumeTime: the 16 digits stamped as the volume's creation time (empty: xorriso's clock).
QByteArray DataImageCommands(const BurnProject& project, const QByteArray& outdev,
                             const QByteArray& volumeId, bool imageFile,
                             const QByteArray& volumeTime = {});

// Whether a listing of the written image holds every file of the project at its place with
// its size, and every folder; answers the first difference, empty when there is none.
QString CompareWithListing(const BurnProject& project,
                           const QHash<QByteArray, XorrisoListedEntry>& listing);

// Whether some name on the disc is long enough for its Rock Ridge entry to leave its directory
// record, which is where libisofs 1.5.4 may miscount.
bool HasLongDiscNames(const BurnProject& project);

// Why genisoimage cannot write the project (a file of 4 GiB or more, a name that is not UTF-8,
// which its Joliet tree cannot take), empty when it can.
QString GenisoimageRefusal(const BurnProject& project);
// Its list of graft points, one "target=source" a line ('=' and '\' escaped); empty folders
// are grafted from emptyFolder.
QByteArray GenisoimagePathList(const BurnProject& project, const QByteArray& emptyFolder);
// Its arguments for the path list, writing the image to standard output (or only its size).
QStringList GenisoimageArguments(const QString& pathList, const QByteArray& volumeId,
                                 bool sizeOnly);

class DataJob : public BurnJob {
    Q_OBJECT
  public:
    DataJob(BurnProject project, DataJobOptions options, QObject* parent = nullptr);
    ~DataJob() override;

    void Start() override;
    void Cancel() override;

  private:
    enum class Phase {
        Idle,
        Rehearsing,
        Adding,
        Writing,
        Written,
        Verifying,
        Inspecting, // genisoimage: what the drive holds
        Sizing,     // genisoimage: the size of the image
        Copying,    // genisoimage: writing
        Comparing,  // the written medium against the sources
        Recording,  // written and checked: into the archive catalog
        Done
    };

    void StartRehearsal();
    void OnRehearsalEnded(bool normalExit, int exitCode, bool failedToStart);
    void StartWriter();
    void OnWriterLine(const QByteArray& line);
    void OnWriterEnded(bool normalExit, int exitCode, bool failedToStart);
    void Decide();
    void StartVerify();
    void OnVerifyLine(const QByteArray& line);
    void OnVerifyEnded(bool normalExit, int exitCode, bool failedToStart);
    // An image's hashers are done: once the listing is in too, each file's data is compared.
    void OnHashed();
    void CompareHashes();
    void ConcludeHashes();

    // The genisoimage path (datafallback.cpp).
    void StartFallback();
    void StartInspect();
    void StartSizing();
    void DecideFallback();
    void StartCopy();
    void OnCopyEnded();
    void StartCompare();
    void OnCompareLine(const QByteArray& line);
    void OnCompareEnded(bool normalExit, int exitCode, bool failedToStart);

    // A command file in the runtime folder; false (and the job failed) when it cannot be made.
    bool WriteCommands(const QByteArray& commands);
    // The image's private name beside its final one; false (and the job failed) without one.
    bool OpenPartial();
    // Whether the sources are still as they were; fails the job when not.
    bool SourcesUnchanged();
    QString LongNameRefusal(const QString& why) const;
    // Why the image of m_imageSectors cannot go on its medium (the planned capacity for an image
    // file; a blank disc with room for it), empty when it can.
    QString SizeRefusal() const;
    bool ImageFile() const { return !m_options.isoOnly.isEmpty(); }
    void Fail(const QString& reason);
    // The read-back found these files (as the project names them) other than their sources.
    void FailDiffering(const QStringList& sources);
    // The last check of a read-back: every file and folder at its place in the listing.
    void SucceedIfListed();
    void Succeed();
    // The medium is written and checked: it goes into the catalog, then the job ends with what.
    void Record(const QString& what);
    void RemovePartial();
    // Takes xorriso's report of a problem (and notes it in the job's log, unless told not to).
    bool TakeProblem(const XorrisoPacket& packet, bool noted = true);
    // xorriso's lines about the drive and the size of the image.
    bool TakeMediaLine(const QByteArray& text);

    BurnProject m_project;
    DataJobOptions m_options;
    SourceStamps m_stamps;
    std::unique_ptr<ToolProcess> m_tool;
    std::unique_ptr<ToolProcess> m_feeder; // genisoimage, writing into m_tool or the image
    std::unique_ptr<ToolProcess> m_reader; // what reads the written medium back
    std::unique_ptr<QTemporaryFile> m_commands;
    std::unique_ptr<QTemporaryFile> m_pathList;
    std::unique_ptr<QTemporaryDir> m_standIns;
    Phase m_phase = Phase::Idle;
    QByteArray m_outdev; // the drive, or "stdio:" and the partial image file
    QByteArray m_partial;
    int m_partialFd = -1;
    bool m_fallback = false;
    qint64 m_added = 0;
    std::optional<qint64> m_imageSectors;
    std::optional<qint64> m_mediaSectors;
    bool m_blank = false;
    bool m_writeCompleted = false;
    qint64 m_matched = 0; // files whose MD5 the read-back found right (a disc's, one by one)
    int m_shownPercent = -1;
    // An image file's data, hashed as it is written, then what that missed.
    std::unique_ptr<ImageHasher> m_hasher;
    std::unique_ptr<ImageHasher> m_lateHasher;
    std::vector<qsizetype> m_lateFiles; // the project's file of each of m_lateHasher's pieces
    bool m_hashed = false;
    bool m_listed = false;
    // Where the image's listing places each file's data, by its path there.
    QHash<QByteArray, QList<XorrisoExtent>> m_extents;
    QStringList m_mismatched;
    bool m_finished = false;
    bool m_writeError = false;
    bool m_copyEnded[2] = {false, false};
    bool m_copyOk = true;
    QStringList m_problems;
    QStringList m_differing;
    qint64 m_compared = 0;
    QByteArray m_sizeText;
    QHash<QByteArray, XorrisoListedEntry> m_listing;
    // What makes this medium's volume unique, stamped when it is written.
    QByteArray m_volumeTime;
    // Each file's MD5 as the written medium records it, by its path there.
    QHash<QByteArray, archive::Md5> m_md5s;
    QString m_mediaProduct; // the blank disc's kind as the drive tells it ("DVD+R")
    std::unique_ptr<ArchiveRecorder> m_recorder;
};

} // namespace fardello
