#pragma once

// A data disc or ISO image with xorriso: the files go over through its command reader (one
// -map per file), the image is sized first and refused when it does not fit, then written,
// then read back and checked file by file (size, MD5 of the content, folders).
//
// libisofs 1.5.4 (Debian 12) miscounts the size of a folder that holds many long names and only
// notices while writing, which spoils a disc. Before a disc with long names is burnt, the same
// layout is written to nowhere over stand-in files; a disc it fails on is refused untouched.

#include "burner/burnjob.h"
#include "burner/burnproject.h"
#include "burner/xorrisotext.h"

#include <QHash>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <memory>
#include <optional>

namespace fardello {

class ToolProcess;

struct DataJobOptions {
    QString projectPath;
    // Write the image to this file; empty to burn on drive.
    QString isoOnly;
    QString drive;
    // Bytes the medium was planned with; the image must not be larger.
    std::optional<qint64> capacity;
    QString xorriso = QStringLiteral("xorriso");
};

// The commands that describe the image: settings, the output, one -map per file and one
// -mkdir per empty folder, each on its own line of quoted input.
QByteArray DataImageCommands(const BurnProject& project, const QByteArray& outdev,
                             const QByteArray& volumeId, bool imageFile);

// Whether a listing of the written image holds every file of the project at its place with
// its size, and every folder; answers the first difference, empty when there is none.
QString CompareWithListing(const BurnProject& project,
                           const QHash<QByteArray, XorrisoListedEntry>& listing);

// Whether some name on the disc is long enough for its Rock Ridge entry to leave its directory
// record, which is where libisofs 1.5.4 may miscount.
bool HasLongDiscNames(const BurnProject& project);

class DataJob : public BurnJob {
    Q_OBJECT
  public:
    DataJob(BurnProject project, DataJobOptions options, QObject* parent = nullptr);
    ~DataJob() override;

    void Start() override;
    void Cancel() override;

  private:
    enum class Phase { Idle, Rehearsing, Adding, Writing, Written, Verifying, Done };

    void StartRehearsal();
    void OnRehearsalEnded(bool normalExit, int exitCode, bool failedToStart);
    void StartWriter();
    void OnWriterLine(const QByteArray& line);
    void OnWriterEnded(bool normalExit, int exitCode, bool failedToStart);
    void Decide();
    void StartVerify();
    void OnVerifyLine(const QByteArray& line);
    void OnVerifyEnded(bool normalExit, int exitCode, bool failedToStart);
    void Fail(const QString& reason);
    void Succeed();
    void RemovePartial();
    bool TakeProblem(const XorrisoPacket& packet);

    BurnProject m_project;
    DataJobOptions m_options;
    std::unique_ptr<ToolProcess> m_tool;
    std::unique_ptr<QTemporaryFile> m_commands;
    std::unique_ptr<QTemporaryDir> m_standIns;
    Phase m_phase = Phase::Idle;
    QString m_outdev; // the drive, or "stdio:" and the partial image file
    QString m_partial;
    qint64 m_added = 0;
    std::optional<qint64> m_imageSectors;
    std::optional<qint64> m_mediaSectors;
    bool m_blank = false;
    bool m_writeCompleted = false;
    bool m_md5Match = false;
    bool m_finished = false;
    QStringList m_problems;
    QHash<QByteArray, XorrisoListedEntry> m_listing;
};

} // namespace fardello
