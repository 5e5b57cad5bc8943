#pragma once

// An audio CD: every track decoded by ffmpeg to CD audio and laid one after the other into a
// BIN file with its CUE sheet; kept as the image pair, or burnt in disc-at-once mode by cdrskin.

#include "burner/burnjob.h"
#include "burner/burnproject.h"

#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <optional>
#include <vector>

namespace fardello {

class ToolProcess;

struct AudioJobOptions {
    // Write the BIN/CUE pair named after this image path; empty to burn on drive.
    QString isoOnly;
    QString drive;
    // Seconds the CD was planned with; longer tracks are refused.
    std::optional<qint64> capacity;
    QString ffmpeg = QStringLiteral("ffmpeg");
    QString cdrskin = QStringLiteral("cdrskin");
};

class AudioJob : public BurnJob {
    Q_OBJECT
  public:
    AudioJob(BurnProject project, AudioJobOptions options, QObject* parent = nullptr);
    ~AudioJob() override;

    void Start() override;
    void Cancel() override;

  private:
    void DecodeNext();
    void OnDecoded(bool normalExit, int exitCode, bool failedToStart);
    void TracksReady();
    void ReadAtip();
    void Burn();
    void OnBurnLine(const QByteArray& line);
    void Fail(const QString& reason);
    void RemovePartial();

    BurnProject m_project;
    AudioJobOptions m_options;
    std::unique_ptr<ToolProcess> m_tool;
    std::unique_ptr<QTemporaryDir> m_work; // BIN/CUE of a burn
    QString m_bin;                         // where the BIN is written now
    QString m_cue;                         // where the CUE goes
    QString m_finalBin;                    // their names once done (image pair only)
    QString m_finalCue;
    QFile m_binFile;
    size_t m_track = 0;
    qint64 m_trackBytes = 0;
    bool m_writeError = false;
    std::vector<qint64> m_frames;
    std::optional<qint64> m_leadOut;
    QStringList m_toolLines;
    bool m_finished = false;
};

} // namespace fardello
