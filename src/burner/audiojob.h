#pragma once

// An audio CD: every track decoded by ffmpeg to CD audio and laid one after the other into a
// BIN file with its CUE sheet (CD-TEXT from the tracks' tags); kept as the image pair, or
// burnt in disc-at-once mode by cdrskin. The tracks are weighed first, as Fardello weighed
// them when it planned the CD, so that a CD planned to fit is never refused for rounding.

#include "burner/burnjob.h"
#include "burner/burnproject.h"
#include "burner/cdaudio.h"
#include "burner/sourcestamps.h"

#include <QTemporaryDir>
#include <memory>
#include <optional>
#include <vector>

namespace fardello {

class ArchiveRecorder;
class ToolProcess;

struct AudioJobOptions {
    // Write the BIN/CUE pair named after this image path; empty to burn on drive.
    QString isoOnly;
    QString drive;
    // Seconds the CD was planned with; longer tracks are refused.
    std::optional<qint64> capacity;
    QString ffmpeg = QStringLiteral("ffmpeg");
    QString cdrskin = QStringLiteral("cdrskin");
    // The project the CD comes from, and the archive catalog it is recorded in once burnt
    // (empty for none).
    QString projectPath;
    QString catalog;
};

class AudioJob : public BurnJob {
    Q_OBJECT
  public:
    AudioJob(BurnProject project, AudioJobOptions options, QObject* parent = nullptr);
    ~AudioJob() override;

    void Start() override;
    void Cancel() override;

  private:
    // Reads every track's length, channels and tags; false (and the job failed) when one
    // cannot be read or the CD cannot hold them.
    bool WeighTracks();
    void DecodeNext();
    void OnDecoded(bool normalExit, int exitCode, bool failedToStart);
    void TracksReady();
    bool WriteCue(const QByteArray& sheet);
    void ReadAtip();
    void Burn();
    void OnBurnLine(const QByteArray& line);
    void Fail(const QString& reason);
    // The CD or its image pair is done: its tracks go into the catalog, then the job ends.
    void Record(const QString& what);
    void RemovePartial();
    qint64 TotalFrames() const;

    BurnProject m_project;
    AudioJobOptions m_options;
    SourceStamps m_stamps;
    std::unique_ptr<ToolProcess> m_tool;
    // The job's own folder: the names ffmpeg opens the tracks by, and a burn's BIN/CUE.
    std::unique_ptr<QTemporaryDir> m_work;
    QByteArray m_bin;      // where the BIN is written now
    QByteArray m_cue;      // where the CUE goes (a burn's)
    QByteArray m_finalBin; // the pair's names once done (image pair only)
    QByteArray m_finalCue;
    int m_binFd = -1;
    size_t m_track = 0;
    qint64 m_trackBytes = 0;
    bool m_writeError = false;
    std::vector<CueTrack> m_tracks;   // as decoded
    std::vector<qint64> m_planned;    // frames as weighed from the headers
    std::vector<int> m_channels;
    CueDisc m_disc;
    std::optional<qint64> m_leadOut;
    QStringList m_toolLines;
    bool m_finished = false;
    std::unique_ptr<ArchiveRecorder> m_recorder; // set once the CD is done
};

} // namespace fardello
