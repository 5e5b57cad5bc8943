#include "burner/audiojob.h"

#include "burner/cdaudio.h"
#include "burner/toolprocess.h"
#include "util/namecodec.h"

#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>
#include <cstdio>
#include <numeric>

namespace fardello {

namespace {

constexpr int DecodingShare = 50;

QString PlayingTime(qint64 frames)
{
    const qint64 seconds = frames / CdFramesPerSecond;
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

AudioJob::AudioJob(BurnProject project, AudioJobOptions options, QObject* parent)
    : BurnJob(parent), m_project(std::move(project)), m_options(std::move(options))
{
}

AudioJob::~AudioJob()
{
    m_tool.reset();
    RemovePartial();
}

void AudioJob::Start()
{
    if (m_project.files.empty()) {
        Fail(QStringLiteral("The project holds no track."));
        return;
    }
    if (!m_options.isoOnly.isEmpty()) {
        const BinCuePaths pair = BinCueFor(m_options.isoOnly);
        m_finalBin = pair.bin;
        m_finalCue = pair.cue;
        // A CUE sheet cannot quote a double quote in the name of its BIN file.
        if (QFileInfo(m_finalBin).fileName().contains(QLatin1Char('"'))) {
            Fail(QStringLiteral("The image name cannot hold a double quote: %1").arg(m_finalBin));
            return;
        }
        QTemporaryFile partial(m_finalBin + QStringLiteral(".XXXXXX"));
        partial.setAutoRemove(false);
        if (!partial.open()) {
            Fail(QStringLiteral("Cannot write %1: %2").arg(m_finalBin, partial.errorString()));
            return;
        }
        MakeShareable(partial);
        m_bin = partial.fileName();
        m_cue = m_finalCue;
    } else {
        m_work = std::make_unique<QTemporaryDir>();
        if (!m_work->isValid()) {
            Fail(QStringLiteral("Cannot make a folder for the tracks: %1")
                     .arg(m_work->errorString()));
            return;
        }
        m_bin = m_work->filePath(QStringLiteral("tracks.bin"));
        m_cue = m_work->filePath(QStringLiteral("tracks.cue"));
    }
    m_binFile.setFileName(m_bin);
    if (!m_binFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        Fail(QStringLiteral("Cannot write %1: %2").arg(m_bin, m_binFile.errorString()));
        return;
    }
    DecodeNext();
}

void AudioJob::DecodeNext()
{
    if (m_track == m_project.files.size()) {
        TracksReady();
        return;
    }
    const BurnFile& source = m_project.files[m_track];
    emit Progress(
        int(m_track * DecodingShare / m_project.files.size()),
        QStringLiteral("Decoding track %1 of %2").arg(m_track + 1).arg(m_project.files.size()));
    m_trackBytes = 0;
    m_toolLines.clear();
    m_tool = std::make_unique<ToolProcess>(nullptr, ToolProcess::Lines::StandardError);
    m_tool->OnRaw = [this](const QByteArray& pcm) {
        if (m_writeError || pcm.isEmpty())
            return;
        if (m_binFile.write(pcm) != pcm.size())
            m_writeError = true;
        m_trackBytes += pcm.size();
    };
    connect(m_tool.get(), &ToolProcess::Line, this,
            [this](const QByteArray& line) { m_toolLines << QString::fromUtf8(line); });
    connect(m_tool.get(), &ToolProcess::Ended, this, &AudioJob::OnDecoded);
    m_tool->Start(m_options.ffmpeg, FfmpegDecodeArguments(DecodeFileName(source.diskPath)));
    m_tool->CloseInput();
}

void AudioJob::OnDecoded(bool normalExit, int exitCode, bool failedToStart)
{
    if (m_finished)
        return;
    const BurnFile& source = m_project.files[m_track];
    if (m_writeError) {
        Fail(QStringLiteral("Cannot write %1: %2").arg(m_bin, m_binFile.errorString()));
        return;
    }
    if (failedToStart || !normalExit || exitCode != 0 || m_trackBytes == 0) {
        Fail(QStringLiteral("Cannot decode %1: %2")
                 .arg(source.source, m_trackBytes == 0 && normalExit && exitCode == 0
                                         ? QStringLiteral("it holds no sound.")
                                         : ToolFailureText(QStringLiteral("ffmpeg"), m_toolLines,
                                                           normalExit, exitCode, failedToStart)));
        return;
    }
    // Each track starts on a frame of its own: the last one is filled with silence.
    const qint64 frames = FramesForBytes(m_trackBytes);
    const qint64 padding = frames * CdFrameBytes - m_trackBytes;
    if (padding > 0 && m_binFile.write(QByteArray(padding, '\0')) != padding) {
        Fail(QStringLiteral("Cannot write %1: %2").arg(m_bin, m_binFile.errorString()));
        return;
    }
    m_frames.push_back(frames);
    emit Note(QStringLiteral("Track %1: %2 (%3 frames)")
                  .arg(m_track + 1)
                  .arg(PlayingTime(frames))
                  .arg(frames));
    ++m_track;
    DecodeNext();
}

void AudioJob::TracksReady()
{
    if (!m_binFile.flush()) {
        Fail(QStringLiteral("Cannot write %1: %2").arg(m_bin, m_binFile.errorString()));
        return;
    }
    m_binFile.close();
    const qint64 total = std::accumulate(m_frames.begin(), m_frames.end(), qint64(0));
    if (m_options.capacity && total > *m_options.capacity * CdFramesPerSecond) {
        Fail(QStringLiteral("The tracks play %1, but the CD holds %2.")
                 .arg(PlayingTime(total), PlayingTime(*m_options.capacity * CdFramesPerSecond)));
        return;
    }
    QSaveFile cue(m_cue);
    // The image pair names its BIN beside it; a burn's sheet names its own by its full path.
    const QByteArray sheet =
        CueSheet(m_finalBin.isEmpty() ? m_bin : QFileInfo(m_finalBin).fileName(), m_frames);
    if (!cue.open(QIODevice::WriteOnly) || cue.write(sheet) != sheet.size() || !cue.commit()) {
        Fail(QStringLiteral("Cannot write %1: %2").arg(m_cue, cue.errorString()));
        return;
    }
    if (m_options.isoOnly.isEmpty()) {
        ReadAtip();
        return;
    }
    if (std::rename(EncodeFileName(m_bin).constData(), EncodeFileName(m_finalBin).constData()) !=
        0) {
        QFile::remove(m_cue);
        Fail(QStringLiteral("Cannot name the image %1.").arg(m_finalBin));
        return;
    }
    m_bin.clear();
    m_finished = true;
    emit Progress(100, QStringLiteral("Done"));
    emit Finished(true, QStringLiteral("Image written: %1 and %2 (%3 tracks, %4).")
                            .arg(m_finalBin, m_finalCue)
                            .arg(m_frames.size())
                            .arg(PlayingTime(total)));
}

void AudioJob::ReadAtip()
{
    emit Progress(DecodingShare, QStringLiteral("Looking at the disc in %1").arg(m_options.drive));
    m_toolLines.clear();
    m_tool = std::make_unique<ToolProcess>(nullptr, ToolProcess::Lines::StandardOutput);
    connect(m_tool.get(), &ToolProcess::Line, this, [this](const QByteArray& line) {
        if (const auto leadOut = ParseAtipLeadOut(line))
            m_leadOut = leadOut;
        m_toolLines << QString::fromUtf8(line);
    });
    connect(m_tool.get(), &ToolProcess::Ended, this,
            [this](bool normalExit, int exitCode, bool failedToStart) {
                if (m_finished)
                    return;
                if (failedToStart || !normalExit || exitCode != 0) {
                    Fail(QStringLiteral("The disc in %1 cannot be used: ").arg(m_options.drive) +
                         ToolFailureText(QStringLiteral("cdrskin"), m_toolLines, normalExit,
                                         exitCode, failedToStart));
                    return;
                }
                const qint64 total = std::accumulate(m_frames.begin(), m_frames.end(), qint64(0));
                if (m_leadOut && total > *m_leadOut) {
                    Fail(QStringLiteral("The tracks play %1, but the CD in the drive holds %2.")
                             .arg(PlayingTime(total), PlayingTime(*m_leadOut)));
                    return;
                }
                Burn();
            });
    m_tool->Start(m_options.cdrskin, CdrskinAtipArguments(m_options.drive));
    m_tool->CloseInput();
}

void AudioJob::Burn()
{
    emit Progress(DecodingShare, QStringLiteral("Burning"));
    m_toolLines.clear();
    m_tool = std::make_unique<ToolProcess>(nullptr, ToolProcess::Lines::StandardOutput);
    connect(m_tool.get(), &ToolProcess::Line, this, &AudioJob::OnBurnLine);
    connect(m_tool.get(), &ToolProcess::Ended, this,
            [this](bool normalExit, int exitCode, bool failedToStart) {
                if (m_finished)
                    return;
                if (failedToStart || !normalExit || exitCode != 0) {
                    Fail(QStringLiteral("Burning failed: ") +
                         ToolFailureText(QStringLiteral("cdrskin"), m_toolLines, normalExit,
                                         exitCode, failedToStart));
                    return;
                }
                m_finished = true;
                emit Progress(100, QStringLiteral("Done"));
                emit Finished(true, QStringLiteral("Audio CD burnt in %1 (%2 tracks).")
                                        .arg(m_options.drive)
                                        .arg(m_frames.size()));
            });
    m_tool->Start(m_options.cdrskin, CdrskinBurnArguments(m_options.drive, m_cue));
    m_tool->CloseInput();
}

void AudioJob::OnBurnLine(const QByteArray& line)
{
    if (const auto p = ParseCdrskinProgress(line)) {
        // Progress over the whole disc: the tracks before this one, then this one's share.
        const qint64 total = std::accumulate(m_frames.begin(), m_frames.end(), qint64(0));
        qint64 before = 0;
        for (int t = 0; t + 1 < p->track && size_t(t) < m_frames.size(); ++t)
            before += m_frames[size_t(t)];
        const qint64 trackFrames = p->track >= 1 && size_t(p->track) <= m_frames.size()
                                       ? m_frames[size_t(p->track - 1)]
                                       : 0;
        const double inTrack = p->totalMB > 0 ? double(p->writtenMB) / double(p->totalMB) : 0.0;
        const double done =
            total > 0 ? (double(before) + inTrack * double(trackFrames)) / double(total) : 0.0;
        emit Progress(DecodingShare + int(done * (100 - DecodingShare)),
                      QStringLiteral("Burning track %1 of %2").arg(p->track).arg(m_frames.size()));
        return;
    }
    m_toolLines << QString::fromUtf8(line);
    if (line.contains("SORRY") || line.contains("FATAL") || line.contains("FAILURE") ||
        line.contains("WARNING"))
        emit Note(QString::fromUtf8(line));
}

void AudioJob::Cancel()
{
    if (m_finished)
        return;
    if (m_tool)
        m_tool->Stop();
    Fail(QStringLiteral("Cancelled."));
}

void AudioJob::Fail(const QString& reason)
{
    if (m_finished)
        return;
    m_finished = true;
    if (m_tool && m_tool->Running())
        m_tool->Stop();
    m_binFile.close();
    RemovePartial();
    emit Finished(false, reason);
}

void AudioJob::RemovePartial()
{
    if (!m_bin.isEmpty() && m_work == nullptr)
        QFile::remove(m_bin);
    m_bin.clear();
    m_work.reset();
}

} // namespace fardello
