/*
 * Drives an audio CD job as a chain of steps, each started when the one before it ends. The steps
 * are checking and weighing the tracks, decoding each track with ffmpeg into one BIN file and
 * writing the CUE sheet. Then either the image pair is renamed into place, or the disc's ATIP is
 * read and the CD is burnt with cdrskin, and last comes the optional archive record. Each tool
 * runs in a ToolProcess whose Ended signal starts the next step, and m_finished lets only the
 * first Fail or finish reach Finished. A partial BIN is removed on failure and on destruction.
 */
#include "burner/audiojob.h"

#include "app/core/audioacceptance.h"
#include "app/core/media.h"
#include "burner/archiverecord.h"
#include "burner/burntexts.h"
#include "burner/imagefiles.h"
#include "burner/toolprocess.h"
#include "util/namecodec.h"

#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <numeric>
#include <unistd.h>

namespace fardello {

namespace {

// Percent of the progress bar given to decoding; burning fills the rest, from here to 100.
constexpr int DecodingShare = 50;

QString ErrnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// The extension of a source, for the name ffmpeg opens it by (plain letters and digits only).
QByteArray SafeExtension(const QByteArray& path)
{
    const qsizetype dot = path.lastIndexOf('.');
    // A dot before the last slash belongs to a folder name, so the file has no extension.
    if (dot < 0 || dot < path.lastIndexOf('/'))
        return QByteArray();
    const QByteArray ext = path.mid(dot + 1);
    for (const char c : ext)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return QByteArray();
    // Long extensions are dropped too: "track.flac" gives ".flac", while "x.abcdefghi" gives
    // nothing.
    return ext.size() <= 8 ? '.' + ext : QByteArray();
}

} // namespace

AudioJob::AudioJob(BurnProject project, AudioJobOptions options, QObject* parent)
    : BurnJob(parent), m_project(std::move(project)), m_options(std::move(options))
{
}

AudioJob::~AudioJob()
{
    // Order matters: the tool goes first so no more decoded bytes arrive for m_binFd, the recorder
    // waits for its thread, and only then are the fd closed and the partial files removed.
    m_tool.reset();
    m_recorder.reset();
    RemovePartial();
}

qint64 AudioJob::TotalFrames() const
{
    return std::accumulate(m_tracks.begin(), m_tracks.end(), qint64(0),
                           [](qint64 sum, const CueTrack& t) { return sum + t.frames; });
}

void AudioJob::Start()
{
    if (m_project.files.empty()) {
        Fail(BurnText("The project holds no track."));
        return;
    }
    // An image-only job writes a BIN/CUE pair under the chosen name; both names must be free
    // before any decoding starts.
    if (!m_options.isoOnly.isEmpty()) {
        const BinCuePaths pair = BinCueFor(m_options.isoOnly);
        m_finalBin = EncodeFileName(pair.bin);
        m_finalCue = EncodeFileName(pair.cue);
        // A CUE sheet cannot quote a double quote in the name of its BIN file.
        if (QFileInfo(pair.bin).fileName().contains(QLatin1Char('"'))) {
            Fail(BurnText("The image name cannot hold a double quote: %1").arg(pair.bin));
            return;
        }
        for (const QString& taken : {pair.bin, pair.cue}) {
            if (NameTaken(EncodeFileName(taken))) {
                Fail(BurnText("%1 exists already; it is not replaced.").arg(taken));
                return;
            }
        }
    }
    // Takes the sources' stamps now, and TracksReady compares them again after decoding; a source
    // already gone ends the job here.
    const QStringList gone = m_stamps.Take(m_project.files);
    if (!gone.isEmpty()) {
        Fail(ChangedSourcesText(gone));
        return;
    }
    if (!WeighTracks())
        return;
    m_work = std::make_unique<QTemporaryDir>();
    if (!m_work->isValid()) {
        Fail(BurnText("Cannot make a folder for the tracks: %1").arg(m_work->errorString()));
        return;
    }
    // For an image, the BIN is first written to a partial file beside its final name and renamed
    // in at the end; for a burn, both files live in the temporary folder.
    if (!m_finalBin.isEmpty()) {
        QString error;
        const std::optional<PartialFile> partial = CreatePartialBeside(m_finalBin, error);
        if (!partial) {
            Fail(error);
            return;
        }
        m_binFd = partial->fd;
        m_bin = partial->path;
    } else {
        m_bin = QFile::encodeName(m_work->filePath(QStringLiteral("tracks.bin")));
        m_cue = QFile::encodeName(m_work->filePath(QStringLiteral("tracks.cue")));
        m_binFd = ::open(m_bin.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (m_binFd < 0) {
            Fail(BurnText("Cannot write %1: %2").arg(DecodeFileName(m_bin), ErrnoText()));
            return;
        }
    }
    DecodeNext();
}

bool AudioJob::WeighTracks()
{
    // The same reading of the headers that planned the CD, so both count the same frames.
    QStringList albums, artists;
    for (const BurnFile& f : m_project.files) {
        // Each source must read as a track; the first that does not fails the whole job.
        const std::optional<AudioTrackInfo> info = ReadAudioTrack(f.source, nullptr);
        if (!info) {
            Fail(BurnText("Cannot read %1 as an audio track.").arg(f.source));
            return false;
        }
        m_planned.push_back(info->frames);
        m_channels.push_back(info->channels);
        // Frames start at 0 and are set from the decoded bytes in OnDecoded.
        m_tracks.push_back({0, info->title, info->artist});
        albums << info->album;
        artists << info->artist;
    }
    m_disc = DiscTextOf(albums, artists);
    const qint64 planned = std::accumulate(m_planned.begin(), m_planned.end(), qint64(0));
    // The capacity is in seconds, so it is scaled to frames before the planned total is compared.
    if (m_options.capacity && planned > *m_options.capacity * CdFramesPerSecond) {
        Fail(BurnText("The tracks play %1, but the CD holds %2.")
                 .arg(PlayingTime(planned), PlayingTime(*m_options.capacity * CdFramesPerSecond)));
        return false;
    }
    // Short tracks only warn; the job goes on.
    for (size_t i = 0; i < m_planned.size(); ++i)
        if (m_planned[i] < ShortestTrackFrames)
            emit Warning(BurnText("Track %1 (%2) plays %3: audio CDs need at least 4 seconds a "
                                  "track, and some players and drives may refuse it.")
                             .arg(i + 1)
                             .arg(m_project.files[i].source, PlayingTime(m_planned[i])));
    return true;
}

void AudioJob::DecodeNext()
{
    // After the last track the BIN is complete.
    if (m_track == m_project.files.size()) {
        TracksReady();
        return;
    }
    const BurnFile& source = m_project.files[m_track];
    // Example: track 2 of 4 (m_track 1) shows 1 × 50 / 4 = 12 %.
    emit Progress(int(m_track * DecodingShare / m_project.files.size()),
                  BurnText("Decoding track %1 of %2").arg(m_track + 1).arg(m_project.files.size()));
    // ffmpeg takes its file by a name of plain letters that leads to the source, whatever bytes
    // the source's own name holds.
    const QByteArray link = QFile::encodeName(m_work->filePath(QStringLiteral("track-%1").arg(m_track + 1))) +
                            SafeExtension(source.diskPath);
    // The link carries the source's extension when it is plain, else none.
    if (::symlink(source.diskPath.constData(), link.constData()) != 0) {
        Fail(BurnText("Cannot write %1: %2").arg(DecodeFileName(link), ErrnoText()));
        return;
    }
    m_trackBytes = 0;
    m_toolLines.clear();
    m_tool = std::make_unique<ToolProcess>(nullptr, ToolProcess::Lines::StandardError);
    // Decoded PCM is appended to the one BIN in track order; after a write error later chunks are
    // dropped, and OnDecoded reports the error.
    m_tool->OnRaw = [this](const QByteArray& pcm) {
        if (m_writeError || pcm.isEmpty())
            return;
        if (!WriteWhole(m_binFd, pcm.constData(), pcm.size()))
            m_writeError = true;
        m_trackBytes += pcm.size();
    };
    connect(m_tool.get(), &ToolProcess::Line, this,
            [this](const QByteArray& line) { m_toolLines << QString::fromUtf8(line); });
    connect(m_tool.get(), &ToolProcess::Ended, this, &AudioJob::OnDecoded);
    m_tool->Start(m_options.ffmpeg,
                  FfmpegDecodeArguments(QFile::decodeName(link), m_channels[m_track]));
    // ffmpeg gets nothing on its standard input.
    m_tool->CloseInput();
}

void AudioJob::OnDecoded(bool normalExit, int exitCode, bool failedToStart)
{
    // A tool stopped by Fail or Cancel still ends, and its late Ended is ignored here.
    if (m_finished)
        return;
    const BurnFile& source = m_project.files[m_track];
    if (m_writeError) {
        Fail(BurnText("Cannot write %1: %2").arg(DecodeFileName(m_bin), ErrnoText()));
        return;
    }
    // A clean exit with no bytes is reported as silence; other failures are told through the
    // tool's own lines.
    if (failedToStart || !normalExit || exitCode != 0 || m_trackBytes == 0) {
        Fail(BurnText("Cannot decode %1: %2")
                 .arg(source.source, m_trackBytes == 0 && normalExit && exitCode == 0
                                         ? BurnText("it holds no sound.")
                                         : ToolFailureText(QStringLiteral("ffmpeg"), m_toolLines,
                                                           normalExit, exitCode, failedToStart)));
        return;
    }
    // Each track starts on a frame of its own: the last one is filled with silence.
    const qint64 frames = FramesForBytes(m_trackBytes);
    // The padding fills the rest of the last frame with zero bytes, so the next track begins on a
    // frame boundary.
    const qint64 padding = frames * CdFrameBytes - m_trackBytes;
    if (padding > 0 && !WriteWhole(m_binFd, QByteArray(padding, '\0').constData(), padding)) {
        Fail(BurnText("Cannot write %1: %2").arg(DecodeFileName(m_bin), ErrnoText()));
        return;
    }
    m_tracks[m_track].frames = frames;
    emit Note(BurnText("Track %1: %2 (%3 frames)")
                  .arg(m_track + 1)
                  .arg(PlayingTime(frames))
                  .arg(frames));
    // A differing count only adds a note; the decoded frames are what the sheet and the capacity
    // checks use.
    if (frames != m_planned[m_track])
        emit Note(BurnText("Track %1 decodes to %2 frames; its headers said %3.")
                      .arg(m_track + 1)
                      .arg(frames)
                      .arg(m_planned[m_track]));
    ++m_track;
    DecodeNext();
}

void AudioJob::TracksReady()
{
    // The BIN of a pair is the user's: it gets the permissions of any new file of theirs.
    if (!m_finalBin.isEmpty())
        MakeShareable(m_binFd);
    // The fd is marked closed before Fail, so RemovePartial does not close it again.
    if (::fsync(m_binFd) != 0 || ::close(m_binFd) != 0) {
        m_binFd = -1;
        Fail(BurnText("Cannot write %1: %2").arg(DecodeFileName(m_bin), ErrnoText()));
        return;
    }
    m_binFd = -1;
    // Sources changed while decoding would make the disc differ from what was checked at Start.
    const QStringList changed = m_stamps.Changed(m_project.files);
    if (!changed.isEmpty()) {
        Fail(ChangedSourcesText(changed));
        return;
    }
    const qint64 total = TotalFrames();
    // Checked again with the decoded frames, which may differ from the headers' count.
    if (m_options.capacity && total > *m_options.capacity * CdFramesPerSecond) {
        Fail(BurnText("Decoded, the tracks play %1, but the CD holds %2.")
                 .arg(PlayingTime(total), PlayingTime(*m_options.capacity * CdFramesPerSecond)));
        return;
    }
    // The image pair names its BIN beside it; a burn's sheet names its own by its full path.
    bool textLeftOut = false;
    const QByteArray binName =
        m_finalBin.isEmpty() ? m_bin : m_finalBin.mid(m_finalBin.lastIndexOf('/') + 1);
    const QByteArray sheet = CueSheet(binName, m_tracks, m_disc, &textLeftOut);
    if (textLeftOut)
        emit Note(BurnText("The titles and performers are too long for the CD's text: it is left out."));
    if (!WriteCue(sheet))
        return;
    if (m_options.isoOnly.isEmpty()) {
        // A burn goes on to check the disc in the drive; the temporary pair stays for cdrskin.
        ReadAtip();
        return;
    }
    QString error;
    // If the BIN cannot take its name, the CUE already written is removed so no half pair is left.
    if (!RenameWithoutReplacing(m_bin, m_finalBin, error)) {
        ::unlink(m_finalCue.constData());
        Fail(error);
        return;
    }
    // Cleared so RemovePartial no longer removes the renamed BIN.
    m_bin.clear();
    // The one point where the pair is known to be written whole.
    Record(BurnText("Image written: %1 and %2").arg(DecodeFileName(m_finalBin), DecodeFileName(m_finalCue)) +
           QLatin1Char(' ') +
           BurnCount(qint64(m_tracks.size()), "(%1 track, %2).", "(%1 tracks, %2).").arg(PlayingTime(total)));
}

void AudioJob::Record(const QString& what)
{
    // The job is marked finished before anything is emitted, so a later Cancel does nothing; a
    // failure text from the recorder still ends the job as a success with a note.
    const auto finish = [this, what](const QString& failure) {
        m_finished = true;
        emit Progress(100, BurnText("Done"));
        FinishWritten(*this, what, failure);
    };
    // Without a catalog path the job ends at once, with no record.
    if (m_options.catalog.isEmpty()) {
        finish(QString());
        return;
    }
    emit Progress(100, BurnText("Recording the medium in the archive"));
    WrittenMedium written;
    archive::MediumRecord& m = written.medium;
    m.name = MediumNameFor(m_options.projectPath).toStdString();
    m.project = EncodeFileName(m_options.projectPath).toStdString();
    m.kind = "audio";
    m.capacity = m_options.capacity.value_or(0);
    m.mediaType = MediaTypeFor(AudioMode, m.capacity).toStdString();
    // The destination is the CUE for an image pair and the drive for a burn.
    m.destination = (m_finalCue.isEmpty() ? EncodeFileName(m_options.drive) : m_finalCue).toStdString();
    m.imageSize = TotalFrames() * CdFrameBytes;
    // Tracks are paired by index, up to the shorter of the two lists.
    for (size_t i = 0; i < m_project.files.size() && i < m_tracks.size(); ++i)
        written.tracks.push_back({m_project.files[i].diskPath.toStdString(), m_tracks[i].title.toStdString(),
                                  m_tracks[i].frames});
    // The recorder's Done calls finish in this object's thread.
    m_recorder = std::make_unique<ArchiveRecorder>();
    connect(m_recorder.get(), &ArchiveRecorder::Done, this, finish);
    // volumeSource stays empty: an audio CD has no volume descriptor to read back.
    m_recorder->Start(m_options.catalog, std::move(written));
}

bool AudioJob::WriteCue(const QByteArray& sheet)
{
    if (m_finalCue.isEmpty()) {
        // O_EXCL makes an existing file of that name an error instead of writing through it.
        const int fd = ::open(m_cue.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        const bool ok = fd >= 0 && WriteWhole(fd, sheet.constData(), sheet.size()) && ::close(fd) == 0;
        if (!ok)
            Fail(BurnText("Cannot write %1: %2").arg(DecodeFileName(m_cue), ErrnoText()));
        return ok;
    }
    // Like the image: a private file, then the name, never through a link of that name.
    QString error;
    const std::optional<PartialFile> partial = CreatePartialBeside(m_finalCue, error);
    if (!partial) {
        Fail(error);
        return false;
    }
    const bool written = WriteWhole(partial->fd, sheet.constData(), sheet.size()) &&
                         ::fsync(partial->fd) == 0;
    // Shared whether or not the write worked; on failure the file is removed just below.
    MakeShareable(partial->fd);
    ::close(partial->fd);
    if (!written) {
        ::unlink(partial->path.constData());
        Fail(BurnText("Cannot write %1: %2").arg(DecodeFileName(m_finalCue), ErrnoText()));
        return false;
    }
    if (!RenameWithoutReplacing(partial->path, m_finalCue, error)) {
        ::unlink(partial->path.constData());
        Fail(error);
        return false;
    }
    return true;
}

void AudioJob::ReadAtip()
{
    emit Progress(DecodingShare, BurnText("Looking at the disc in %1").arg(m_options.drive));
    m_toolLines.clear();
    m_tool = std::make_unique<ToolProcess>(nullptr, ToolProcess::Lines::StandardOutput);
    connect(m_tool.get(), &ToolProcess::Line, this, [this](const QByteArray& line) {
        // The last lead-out line seen wins; without one no size check is made.
        if (const auto leadOut = ParseAtipLeadOut(line))
            m_leadOut = leadOut;
        m_toolLines << QString::fromUtf8(line);
    });
    connect(m_tool.get(), &ToolProcess::Ended, this,
            [this](bool normalExit, int exitCode, bool failedToStart) {
                if (m_finished)
                    return;
                if (failedToStart || !normalExit || exitCode != 0) {
                    Fail(BurnText("The disc in %1 cannot be used: %2")
                             .arg(m_options.drive,
                                  ToolFailureText(QStringLiteral("cdrskin"), m_toolLines,
                                                  normalExit, exitCode, failedToStart)));
                    return;
                }
                const qint64 total = TotalFrames();
                // Compared in frames with the lead-out the drive reports.
                if (m_leadOut && total > *m_leadOut) {
                    Fail(BurnText("The tracks play %1, but the CD in the drive holds %2.")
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
    emit Progress(DecodingShare, BurnText("Burning"));
    m_toolLines.clear();
    m_tool = std::make_unique<ToolProcess>(nullptr, ToolProcess::Lines::StandardOutput);
    connect(m_tool.get(), &ToolProcess::Line, this, &AudioJob::OnBurnLine);
    connect(m_tool.get(), &ToolProcess::Ended, this,
            [this](bool normalExit, int exitCode, bool failedToStart) {
                if (m_finished)
                    return;
                if (failedToStart || !normalExit || exitCode != 0) {
                    Fail(BurnText("Burning failed: %1")
                             .arg(ToolFailureText(QStringLiteral("cdrskin"), m_toolLines,
                                                  normalExit, exitCode, failedToStart)));
                    return;
                }
                // The one point where the CD is known to be burnt.
                Record(BurnText("Audio CD burnt in %1").arg(m_options.drive) + QLatin1Char(' ') +
                       BurnCount(qint64(m_tracks.size()), "(%1 track, %2).", "(%1 tracks, %2).")
                           .arg(PlayingTime(TotalFrames())));
            });
    // Burns from the CUE, which names the BIN by its full path.
    m_tool->Start(m_options.cdrskin, CdrskinBurnArguments(m_options.drive, QFile::decodeName(m_cue)));
    m_tool->CloseInput();
}

void AudioJob::OnBurnLine(const QByteArray& line)
{
    if (const auto p = ParseCdrskinProgress(line)) {
        // Progress over the whole disc: the tracks before this one, then this one's share.
        const qint64 total = TotalFrames();
        qint64 before = 0;
        // Adds the frames of every track before p->track, which counts from 1.
        for (int t = 0; t + 1 < p->track && size_t(t) < m_tracks.size(); ++t)
            before += m_tracks[size_t(t)].frames;
        const qint64 trackFrames = p->track >= 1 && size_t(p->track) <= m_tracks.size()
                                       ? m_tracks[size_t(p->track - 1)].frames
                                       : 0;
        // Example: frames of 100, 200 and 300, with track 2 at 5 of 10 MB, give (100 + 0.5 × 200)
        // / 600 = 1/3, so progress 50 + 16 = 66.
        const double inTrack = p->totalMB > 0 ? double(p->writtenMB) / double(p->totalMB) : 0.0;
        const double done =
            total > 0 ? (double(before) + inTrack * double(trackFrames)) / double(total) : 0.0;
        emit Progress(DecodingShare + int(done * (100 - DecodingShare)),
                      BurnText("Burning track %1 of %2").arg(p->track).arg(m_tracks.size()));
        return;
    }
    // Other lines are kept for the failure text; those with a cdrskin alarm word are also shown as
    // notes.
    m_toolLines << QString::fromUtf8(line);
    if (line.contains("SORRY") || line.contains("FATAL") || line.contains("FAILURE") ||
        line.contains("WARNING"))
        emit Note(QString::fromUtf8(line));
}

void AudioJob::Cancel()
{
    if (m_finished)
        return;
    // Burnt already: only the record is left, and it is given up.
    if (m_recorder) {
        m_recorder->Cancel();
        return;
    }
    if (m_tool)
        m_tool->Stop();
    // Finished(false) is emitted at once; the stopped tool's later Ended is then ignored through
    // m_finished.
    Fail(BurnText("Cancelled."));
}

void AudioJob::Fail(const QString& reason)
{
    if (m_finished)
        return;
    m_finished = true;
    // The tool is stopped before files are removed, so no more decoded bytes come in while the BIN
    // goes.
    if (m_tool && m_tool->Running())
        m_tool->Stop();
    RemovePartial();
    emit Finished(false, reason);
}

void AudioJob::RemovePartial()
{
    if (m_binFd >= 0) {
        ::close(m_binFd);
        m_binFd = -1;
    }
    // The partial BIN of an image pair lies beside it; a burn's goes with its folder.
    if (!m_bin.isEmpty() && !m_finalBin.isEmpty())
        ::unlink(m_bin.constData());
    m_bin.clear();
    m_work.reset();
}

} // namespace fardello
