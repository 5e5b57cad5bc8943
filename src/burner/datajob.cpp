#include "burner/datajob.h"

#include "app/core/formatting.h"
#include "app/core/media.h"
#include "archive/checkoutput.h"
#include "burner/archiverecord.h"
#include "burner/burntexts.h"
#include "burner/imagefiles.h"
#include "burner/toolprocess.h"
#include "burner/xorrisoscript.h"
#include "util/namecodec.h"
#include "util/runningmarker.h"

#include <QCryptographicHash>
#include <QDir>
#include <QSet>
#include <QThread>
#include <algorithm>
#include <unistd.h>

namespace fardello {

namespace {

// xorriso pads an image for a disc with 300 KiB, which the disc must hold too.
constexpr qint64 DiscPaddingSectors = 150;
// libisofs cuts files of 4 GiB and more into extents of this size, a directory record each.
constexpr qint64 ExtentBytes = 0xFFFFF800;
// A Rock Ridge name longer than this may not fit its directory record beside the other fields.
constexpr qsizetype LongNameBytes = 64;

// The parts of the job's progress bar.
constexpr int AddingShare = 10;
constexpr int WritingShare = 80;

QString WorkFolder()
{
    const QString runtime = RuntimeFolder();
    return runtime.isEmpty() ? QDir::tempPath() : runtime;
}

QByteArray Line(const QByteArray& command, std::initializer_list<QByteArray> words)
{
    QByteArray line = command;
    for (const QByteArray& w : words)
        line += ' ' + XorrisoQuote(w);
    return line;
}

// The advice when a plan made by bytes does not fit what the disc really takes.
QString FileSystemRoomAdvice()
{
    return BurnText("Turn on \"Leave room for the file system\" in Fardello's Settings and "
                    "press \"Optimize\" again.");
}

bool MentionsMismatch(const QStringList& problems)
{
    return problems.join(QLatin1Char(' ')).contains(QLatin1String("end address mismatch"));
}

} // namespace

QByteArray DataImageCommands(const BurnProject& project, const QByteArray& outdev,
                             const QByteArray& volumeId, bool imageFile,
                             const QByteArray& volumeTime)
{
    XorrisoScript script;
    // Names are bytes here; UTF-8 tells xorriso how to turn them into Joliet's UTF-16.
    script.Command("-local_charset UTF-8");
    // Every word is a literal path: no wildcards, and a link stands for the file it points to.
    script.Command("-disk_pattern off");
    script.Command("-iso_rr_pattern off");
    script.Command("-follow param:link");
    // MD5 of every file, so the image can be checked when it is read back.
    script.Command("-md5 on");
    script.Command("-joliet on");
    // Level 3 takes files of 4 GiB and more; Joliet keeps long and case-exact names and deep
    // folders. An image file needs neither the 64 KiB for later sessions nor the CD padding.
    QByteArray compliance =
        "-compliance "
        "iso_9660_level=3:deep_paths:long_paths:joliet_long_names:joliet_long_paths:joliet_utf16";
    if (imageFile)
        compliance += ":no_emul_toc";
    script.Command(compliance);
    // An image file is synced once, at its end, before it takes its name.
    if (imageFile) {
        script.Command("-padding 0");
        script.Command("-stdio_sync end");
    }
    script.Command(Line("-volid", {volumeId}));
    // The creation time, to the hundredth of a second, tells this medium from every other of
    // the same volume ID; "uuid" writes the digits as they are, in UTC.
    if (!volumeTime.isEmpty())
        script.Command(Line("-volume_date", {"uuid", volumeTime}));
    script.Command(Line("-outdev", {outdev}));
    for (const BurnFile& f : project.files)
        script.Map(f.diskPath, f.target);
    for (const QByteArray& folder : project.emptyFolders)
        script.MakeFolder(folder);
    if (!project.links.empty()) {
        // Links carried as links: mapped as they stand, not followed.
        script.Command("-follow off");
        for (const BurnLink& l : project.links)
            script.Map(l.diskPath, l.target);
    }
    // Later commands name absolute paths again.
    script.Command("-cd /");
    return script.Text();
}

QString CompareWithListing(const BurnProject& project,
                           const QHash<QByteArray, XorrisoListedEntry>& listing)
{
    QSet<QByteArray> folders;
    auto addFolders = [&folders](const QByteArray& path, bool itself) {
        for (qsizetype slash = path.indexOf('/', 1); slash > 0;
             slash = path.indexOf('/', slash + 1))
            folders.insert(path.left(slash));
        if (itself)
            folders.insert(path);
    };
    for (const BurnFile& f : project.files) {
        const auto it = listing.constFind(f.target);
        if (it == listing.constEnd() || it->directory)
            return BurnText("The image lacks %1.").arg(DecodeFileName(f.target));
        if (it->size != f.size)
            return BurnText("%1 has %2 bytes on the image instead of %3.")
                .arg(DecodeFileName(f.target))
                .arg(it->size)
                .arg(f.size);
        addFolders(f.target, false);
    }
    for (const BurnLink& l : project.links) {
        const auto it = listing.constFind(l.target);
        if (it == listing.constEnd() || !it->link || it->linkTarget != l.pointsTo)
            return BurnText("The image lacks the link %1.").arg(DecodeFileName(l.target));
        addFolders(l.target, false);
    }
    for (const QByteArray& folder : project.emptyFolders)
        addFolders(folder, true);
    for (const QByteArray& folder : folders) {
        const auto it = listing.constFind(folder);
        if (it == listing.constEnd() || !it->directory)
            return BurnText("The image lacks the folder %1.").arg(DecodeFileName(folder));
    }
    qsizetype files = 0;
    for (const XorrisoListedEntry& e : listing)
        files += e.directory || e.link ? 0 : 1;
    if (files != qsizetype(project.files.size()))
        return BurnText("The image holds %1 files instead of %2.")
            .arg(files)
            .arg(project.files.size());
    return QString();
}

bool HasLongDiscNames(const BurnProject& project)
{
    const auto longPart = [](const QByteArray& path) {
        qsizetype start = 0;
        for (qsizetype slash; (slash = path.indexOf('/', start)) >= 0; start = slash + 1)
            if (slash - start > LongNameBytes)
                return true;
        return path.size() - start > LongNameBytes;
    };
    return std::any_of(project.files.begin(), project.files.end(),
                       [&](const BurnFile& f) { return longPart(f.target); }) ||
           std::any_of(project.emptyFolders.begin(), project.emptyFolders.end(), longPart);
}

DataJob::DataJob(BurnProject project, DataJobOptions options, QObject* parent)
    : BurnJob(parent), m_project(std::move(project)), m_options(std::move(options))
{
}

DataJob::~DataJob()
{
    m_feeder.reset();
    m_tool.reset();
    m_reader.reset();
    m_recorder.reset();
    m_hasher.reset();
    m_lateHasher.reset();
    RemovePartial();
}

void DataJob::Start()
{
    m_volumeTime = FreshVolumeTime();
    const QStringList gone = m_stamps.Take(m_project.files);
    if (!gone.isEmpty()) {
        Fail(ChangedSourcesText(gone));
        return;
    }
    if (ImageFile() && NameTaken(EncodeFileName(m_options.isoOnly))) {
        Fail(BurnText("%1 exists already; it is not replaced.").arg(m_options.isoOnly));
        return;
    }
    if (HasLongDiscNames(m_project))
        StartRehearsal();
    else
        StartWriter();
}

bool DataJob::WriteCommands(const QByteArray& commands)
{
    m_commands = std::make_unique<QTemporaryFile>(WorkFolder() + QStringLiteral("/pyreburn-XXXXXX.xorriso"));
    if (!m_commands->open() || m_commands->write(commands) != commands.size() ||
        !m_commands->flush()) {
        Fail(BurnText("Cannot write the list of files for xorriso: %1").arg(m_commands->errorString()));
        return false;
    }
    return true;
}

bool DataJob::OpenPartial()
{
    // The image takes its name only once it has been checked; until then a private file
    // beside it holds it.
    QString error;
    const std::optional<PartialFile> partial =
        CreatePartialBeside(EncodeFileName(m_options.isoOnly), error);
    if (!partial) {
        Fail(error);
        return false;
    }
    m_partialFd = partial->fd;
    m_partial = partial->path;
    m_outdev = "stdio:" + m_partial;
    return true;
}

bool DataJob::SourcesUnchanged()
{
    const QStringList changed = m_stamps.Changed(m_project.files);
    if (changed.isEmpty())
        return true;
    Fail(ChangedSourcesText(changed));
    return false;
}

QString DataJob::LongNameRefusal(const QString& why) const
{
    const QString fault =
        BurnText("xorriso's image library (libisofs 1.5.4) lays out folders that hold many long "
                 "file names (about 110 bytes and more) wrongly, and genisoimage, which writes "
                 "them right, cannot take this medium: %1. Shorter names in those folders avoid "
                 "it.")
            .arg(why);
    return (ImageFile() ? BurnText("This image cannot be written: %1 No image was kept.")
                        : BurnText("This disc cannot be burnt: %1 Nothing was written to the disc."))
        .arg(fault);
}

void DataJob::StartRehearsal()
{
    m_standIns = std::make_unique<QTemporaryDir>(WorkFolder() + QStringLiteral("/pyreburn-XXXXXX"));
    // The layout depends on the names, the folders and the number of extents of each file, not
    // on the contents: one small stand-in per number of extents (sparse beyond the first).
    BurnProject rehearsal = m_project;
    QHash<qint64, QByteArray> standIns;
    bool made = m_standIns->isValid();
    for (BurnFile& f : rehearsal.files) {
        if (!made)
            break;
        const qint64 extents = std::max<qint64>(1, (f.size + ExtentBytes - 1) / ExtentBytes);
        auto it = standIns.find(extents);
        if (it == standIns.end()) {
            QFile file(m_standIns->filePath(QString::number(extents)));
            made = file.open(QIODevice::WriteOnly) && file.resize((extents - 1) * ExtentBytes + 1);
            it = standIns.insert(extents, QFile::encodeName(file.fileName()));
        }
        f.diskPath = *it;
    }
    if (!made) {
        Fail(BurnText("Cannot prepare the trial run of the layout in %1.").arg(WorkFolder()));
        return;
    }
    // The settings of the real run, its output dropped.
    if (!WriteCommands(DataImageCommands(rehearsal, "stdio:/dev/null",
                                         VolumeIdFor(m_options.projectPath), ImageFile(), m_volumeTime)))
        return;
    m_phase = Phase::Rehearsing;
    emit Progress(0, BurnCount(qint64(m_project.files.size()), "Checking the layout of %1 file",
                               "Checking the layout of %1 files"));
    m_tool = std::make_unique<ToolProcess>();
    // What goes wrong in the trial is told by its outcome, not line by line.
    connect(m_tool.get(), &ToolProcess::Line, this, [this](const QByteArray& line) {
        if (const std::optional<XorrisoPacket> packet = ParseXorrisoPacket(line); packet && !m_finished)
            TakeProblem(*packet, false);
    });
    connect(m_tool.get(), &ToolProcess::Ended, this, &DataJob::OnRehearsalEnded);
    m_tool->Start(m_options.xorriso,
                  {QStringLiteral("-no_rc"), QStringLiteral("-pkt_output"), QStringLiteral("on"),
                   QStringLiteral("-backslash_codes"), QStringLiteral("in_double_quotes"),
                   QStringLiteral("-options_from_file"), m_commands->fileName(),
                   QStringLiteral("-commit"), QStringLiteral("-end")});
    m_tool->CloseInput();
}

void DataJob::OnRehearsalEnded(bool normalExit, int exitCode, bool failedToStart)
{
    if (m_finished)
        return;
    m_standIns.reset();
    if (MentionsMismatch(m_problems)) {
        const QString refusal = GenisoimageRefusal(m_project);
        if (!refusal.isEmpty()) {
            Fail(LongNameRefusal(refusal));
            return;
        }
        emit Note(BurnText("xorriso cannot lay out these long names; genisoimage writes this "
                           "medium instead."));
        m_problems.clear();
        QMetaObject::invokeMethod(this, &DataJob::StartFallback, Qt::QueuedConnection);
        return;
    }
    if (!m_problems.isEmpty() || !normalExit || exitCode != 0) {
        Fail(BurnText("The trial run of the layout failed: %1")
                 .arg(ToolFailureText(QStringLiteral("xorriso"), m_problems, normalExit,
                                      exitCode, failedToStart)));
        return;
    }
    // The tool that tells this is still in its signal: the real run starts from the event loop.
    QMetaObject::invokeMethod(this, &DataJob::StartWriter, Qt::QueuedConnection);
}

void DataJob::StartWriter()
{
    if (m_finished)
        return;
    if (ImageFile()) {
        if (!OpenPartial())
            return;
    } else {
        m_outdev = EncodeFileName(m_options.drive);
    }
    // The list of files goes over as a command file: xorriso reads one much faster than
    // dialog lines. The dialog then only asks for the size and, once it is known, the writing.
    if (!WriteCommands(DataImageCommands(m_project, m_outdev, VolumeIdFor(m_options.projectPath),
                                         ImageFile(), m_volumeTime)))
        return;
    QByteArray commands =
        "-options_from_file " + XorrisoQuote(QFile::encodeName(m_commands->fileName())) + '\n';
    commands += "-print_size\n";
    if (!ImageFile())
        commands += "-tell_media_space\n";
    commands += "-mark sized\n";
    m_tool = std::make_unique<ToolProcess>();
    connect(m_tool.get(), &ToolProcess::Line, this, &DataJob::OnWriterLine);
    connect(m_tool.get(), &ToolProcess::Ended, this, &DataJob::OnWriterEnded);
    m_phase = Phase::Adding;
    emit Progress(0, BurnCount(qint64(m_project.files.size()), "Adding %1 file", "Adding %1 files"));
    m_tool->Start(m_options.xorriso,
                  {QStringLiteral("-no_rc"), QStringLiteral("-pkt_output"), QStringLiteral("on"),
                   QStringLiteral("-backslash_codes"), QStringLiteral("in_double_quotes"),
                   QStringLiteral("-dialog"), QStringLiteral("on")});
    m_tool->Write(commands);
}

void DataJob::Cancel()
{
    if (m_finished)
        return;
    // Written and checked already: only the record is left, and it is given up.
    if (m_phase == Phase::Recording) {
        m_recorder->Cancel();
        return;
    }
    if (m_feeder)
        m_feeder->Stop();
    if (m_tool)
        m_tool->Stop();
    if (m_reader)
        m_reader->Stop();
    Fail(BurnText("Cancelled."));
}

bool DataJob::TakeProblem(const XorrisoPacket& packet, bool noted)
{
    if (packet.channel != 'I')
        return false;
    const std::optional<XorrisoEvent> event = ParseXorrisoEvent(packet.text);
    if (!event || event->severity == "UPDATE" || event->severity == "NOTE" ||
        event->severity == "DEBUG")
        return false;
    // Entering a folder of the image that its first file will make.
    if (event->severity == "WARNING" && event->message.startsWith("-cdi: not existing yet"))
        return true;
    const QString text = QString::fromUtf8(event->severity + " : " + event->message);
    if (IsXorrisoProblem(event->severity))
        m_problems << QString::fromUtf8(event->message);
    if (noted)
        emit Note(text);
    return true;
}

bool DataJob::TakeMediaLine(const QByteArray& text)
{
    if (const auto size = XorrisoSectors(text, "Image size")) {
        m_imageSectors = size;
    } else if (const auto space = XorrisoSectors(text, "Media space")) {
        m_mediaSectors = space;
    } else if (text.startsWith("Media status :")) {
        m_blank = text.contains("is blank");
    } else if (text.startsWith("Media current:")) {
        m_mediaProduct = QString::fromUtf8(text.mid(14).trimmed());
    } else {
        return false;
    }
    return true;
}

void DataJob::OnWriterLine(const QByteArray& line)
{
    const std::optional<XorrisoPacket> packet = ParseXorrisoPacket(line);
    if (!packet || m_finished)
        return;
    if (TakeProblem(*packet))
        return;
    const QByteArray& text = packet->text;
    switch (m_phase) {
    case Phase::Adding:
        if (IsXorrisoFileAdded(text)) {
            const qint64 total = std::max<qint64>(1, qint64(m_project.files.size()));
            const int before = int(m_added * AddingShare / total);
            ++m_added;
            const int now = int(m_added * AddingShare / total);
            if (now != before)
                emit Progress(now, BurnCount(total, "Adding %1 file", "Adding %1 files"));
        } else if (TakeMediaLine(text)) {
        } else if (packet->channel == 'M' && text == "sized") {
            Decide();
        }
        break;
    case Phase::Writing:
        if (const auto percent = XorrisoWritingPercent(text)) {
            emit Progress(AddingShare + int(*percent * WritingShare / 100.0), BurnText("Writing"));
        } else if (text.startsWith("Writing to ") && text.contains("completed successfully")) {
            m_writeCompleted = true;
        } else if (packet->channel == 'M' && text == "written") {
            m_phase = Phase::Written;
        }
        break;
    default:
        break;
    }
}

QString DataJob::SizeRefusal() const
{
    if (ImageFile()) {
        const qint64 bytes = *m_imageSectors * SectorBytes;
        if (m_options.capacity && bytes > *m_options.capacity)
            return BurnText("The image needs %1 bytes, but the medium holds %2 bytes.")
                       .arg(bytes)
                       .arg(*m_options.capacity) +
                   QLatin1Char(' ') + FileSystemRoomAdvice();
    } else if (!m_blank) {
        return BurnText("The disc in %1 is not blank. Insert a blank disc.").arg(m_options.drive);
    } else if (m_mediaSectors && *m_imageSectors + DiscPaddingSectors > *m_mediaSectors) {
        return BurnText("The data needs %1 bytes, but the disc in the drive has room for %2 bytes.")
                   .arg((*m_imageSectors + DiscPaddingSectors) * SectorBytes)
                   .arg(*m_mediaSectors * SectorBytes) +
               QLatin1Char(' ') + FileSystemRoomAdvice();
    }
    return QString();
}

void DataJob::Decide()
{
    QString refusal;
    if (!m_problems.isEmpty())
        refusal = ToolFailureText(QStringLiteral("xorriso"), m_problems, true, 1, false);
    else if (!m_imageSectors)
        refusal = BurnText("xorriso did not tell the size of the image.");
    else
        refusal = SizeRefusal();
    // A source changed since the job started: the drive is not touched.
    const QStringList changed = refusal.isEmpty() ? m_stamps.Changed(m_project.files) : QStringList();
    if (!changed.isEmpty())
        refusal = ChangedSourcesText(changed);
    if (!refusal.isEmpty()) {
        m_tool->Write("-rollback_end\n");
        m_tool->CloseInput();
        Fail(refusal);
        return;
    }
    m_phase = Phase::Writing;
    emit Progress(AddingShare, BurnText("Writing"));
    // The writer keeps about one processor busy: the image is read back behind it.
    if (ImageFile())
        m_hasher = std::make_unique<ImageHasher>(m_partialFd, [this] {
            QMetaObject::invokeMethod(this, &DataJob::OnHashed, Qt::QueuedConnection);
        });
    m_tool->Write("-commit\n-mark written\n-end\n");
    m_tool->CloseInput();
}

void DataJob::OnWriterEnded(bool normalExit, int exitCode, bool failedToStart)
{
    if (m_finished)
        return;
    if (m_phase != Phase::Written || !m_writeCompleted || !m_problems.isEmpty() || !normalExit ||
        exitCode != 0) {
        // A source that changed under xorriso is the cause to tell.
        if (m_phase != Phase::Adding && !SourcesUnchanged())
            return;
        QString reason = BurnText("Writing failed: %1")
                             .arg(ToolFailureText(QStringLiteral("xorriso"), m_problems,
                                                  normalExit, exitCode, failedToStart));
        // libisofs 1.5.4 lays out Rock Ridge names of about 110 bytes and more in a folder of
        // many files wrongly, notices it while writing and gives up.
        if (MentionsMismatch(m_problems))
            reason += QLatin1Char('\n') +
                      BurnText("Long file names (about 110 bytes and more) in a folder of many "
                               "files cause this; shorter names avoid it. No image was kept.");
        Fail(reason);
        return;
    }
    if (!SourcesUnchanged())
        return;
    StartVerify();
}

void DataJob::StartVerify()
{
    m_phase = Phase::Verifying;
    m_matched = 0;
    m_mismatched.clear();
    emit Progress(AddingShare + WritingShare, BurnText("Checking what was written"));
    // One reader lists the medium: every file and folder, the MD5 the medium records for each
    // file (from the image's own records, for the check and the archive) and, for an image
    // file, where each file's data lies. Only the output is encoded, so that every name in the
    // listing can be read back exactly; the medium is named in the command file, which keeps
    // its bytes. An image's data is hashed by m_hasher, which has followed the writer and now
    // takes every processor for what is left; a disc is checked by xorriso file by file (a
    // drive that seeks between readers is slower), each match counted.
    XorrisoScript script;
    script.Command(Line("-indev", {m_outdev}));
    script.Command("-find / -exec lsdl --");
    script.Command("-find / -type f -exec get_md5 --");
    if (ImageFile()) {
        script.Command("-find / -type f -exec report_lba --");
        m_hasher->Complete(std::clamp(QThread::idealThreadCount(), 1, 4));
    } else {
        QList<QByteArray> targets;
        for (const BurnFile& f : m_project.files)
            targets << f.target;
        script.CheckMd5(targets);
    }
    if (!WriteCommands(script.Text()))
        return;
    // The writer is still in its signal: the reader is a tool of its own.
    m_reader = std::make_unique<ToolProcess>();
    connect(m_reader.get(), &ToolProcess::Line, this, &DataJob::OnVerifyLine);
    connect(m_reader.get(), &ToolProcess::Ended, this, &DataJob::OnVerifyEnded);
    m_reader->Start(m_options.xorriso,
                    {QStringLiteral("-no_rc"), QStringLiteral("-pkt_output"), QStringLiteral("on"),
                     QStringLiteral("-md5"), QStringLiteral("on"), QStringLiteral("-backslash_codes"),
                     QStringLiteral("in_double_quotes:encode_output"),
                     QStringLiteral("-options_from_file"), m_commands->fileName()});
    m_reader->CloseInput();
}

void DataJob::OnVerifyLine(const QByteArray& line)
{
    const std::optional<XorrisoPacket> packet = ParseXorrisoPacket(line);
    if (!packet || m_finished || TakeProblem(*packet) || packet->channel != 'R')
        return;
    const QByteArray& text = packet->text;
    if (text.startsWith("md5 match")) {
        ++m_matched;
        const qint64 total = std::max<qint64>(1, qint64(m_project.files.size()));
        const int percent = AddingShare + WritingShare + int(m_matched * (100 - AddingShare - WritingShare) / total);
        if (percent != m_shownPercent) {
            m_shownPercent = percent;
            emit Progress(percent, BurnText("Checking what was written"));
        }
    } else if (text.startsWith("MD5 MISMATCH:")) {
        if (const auto name = DecodeXorrisoQuoted(text.mid(13).trimmed()))
            m_mismatched << DecodeFileName(*name);
    } else if (const auto md5 = archive::ParseMd5Line(std::string_view(text.constData(), size_t(text.size())))) {
        m_md5s.insert(QByteArray::fromStdString(md5->first), md5->second);
    } else if (auto extent = ParseXorrisoLba(text)) {
        const QByteArray path = std::move(extent->path);
        m_extents[path] << *extent;
    } else if (const auto entry = ParseXorrisoLsdl(text)) {
        m_listing.insert(entry->path, *entry);
    }
}

void DataJob::OnVerifyEnded(bool normalExit, int exitCode, bool failedToStart)
{
    if (m_finished)
        return;
    if (!normalExit || exitCode != 0 || failedToStart)
        m_problems << ToolFailureText(QStringLiteral("xorriso"), {}, normalExit, exitCode,
                                      failedToStart);
    if (!m_mismatched.isEmpty()) {
        FailDiffering(m_mismatched);
        return;
    }
    if (!m_problems.isEmpty()) {
        Fail(BurnText("Reading back failed: %1")
                 .arg(ToolFailureText(QStringLiteral("xorriso"), m_problems, true, 1, false)));
        return;
    }
    // Every file and folder at its place, then its data.
    const QString difference = CompareWithListing(m_project, m_listing);
    if (!difference.isEmpty()) {
        Fail(BurnText("Reading back failed: %1").arg(difference));
        return;
    }
    if (ImageFile()) {
        m_listed = true;
        if (m_hashed)
            CompareHashes();
        return;
    }
    if (m_matched != qint64(m_project.files.size())) {
        Fail(BurnText("Reading back failed: the checksums of the files could not be checked."));
        return;
    }
    Succeed();
}

void DataJob::OnHashed()
{
    if (m_finished)
        return;
    if (m_lateHasher) {
        ConcludeHashes();
        return;
    }
    m_hashed = true;
    if (m_listed)
        CompareHashes();
}

void DataJob::CompareHashes()
{
    // The data hashed while the image was written, by where it lies.
    QHash<QPair<qint64, qint64>, archive::Md5> found;
    found.reserve(qsizetype(m_hasher->Pieces().size()));
    for (size_t i = 0; i < m_hasher->Pieces().size(); ++i)
        if (const auto& md5 = m_hasher->Results()[i])
            found.insert(m_hasher->Pieces()[i].spans.front(), *md5);
    static const archive::Md5 empty = [] {
        const QByteArray sum = QCryptographicHash::hash({}, QCryptographicHash::Md5);
        archive::Md5 md5{};
        std::copy(sum.begin(), sum.end(), md5.begin());
        return md5;
    }();
    std::vector<ImagePiece> late;
    for (qsizetype i = 0; i < qsizetype(m_project.files.size()); ++i) {
        const BurnFile& f = m_project.files[size_t(i)];
        const auto recorded = m_md5s.constFind(f.target);
        QList<XorrisoExtent> extents = m_extents.value(f.target);
        if (recorded == m_md5s.constEnd() || extents.isEmpty()) {
            Fail(BurnText("Reading back failed: the checksums of the files could not be checked."));
            return;
        }
        std::sort(extents.begin(), extents.end(),
                  [](const XorrisoExtent& a, const XorrisoExtent& b) { return a.index < b.index; });
        ImagePiece piece;
        for (const XorrisoExtent& e : std::as_const(extents))
            if (e.bytes > 0)
                piece.spans.emplace_back(e.lba * SectorBytes, e.bytes);
        if (piece.spans.empty()) {
            if (*recorded != empty)
                m_mismatched << DecodeFileName(f.target);
            continue;
        }
        const auto hashed = piece.spans.size() == 1 ? found.constFind(piece.spans.front()) : found.constEnd();
        if (hashed == found.constEnd()) {
            late.push_back(std::move(piece));
            m_lateFiles.push_back(i);
        } else if (*hashed != *recorded) {
            m_mismatched << DecodeFileName(f.target);
        }
    }
    if (late.empty()) {
        ConcludeHashes();
        return;
    }
    m_lateHasher = std::make_unique<ImageHasher>(
        m_partialFd, std::move(late), std::clamp(QThread::idealThreadCount(), 1, 4),
        [this] { QMetaObject::invokeMethod(this, &DataJob::OnHashed, Qt::QueuedConnection); });
}

void DataJob::ConcludeHashes()
{
    // What the first hasher could not read was tried again here: only these results count.
    bool unread = false;
    if (m_lateHasher) {
        const auto& results = m_lateHasher->Results();
        for (size_t p = 0; p < results.size(); ++p) {
            const BurnFile& f = m_project.files[size_t(m_lateFiles[p])];
            if (!results[p])
                unread = true;
            else if (*results[p] != m_md5s.value(f.target))
                m_mismatched << DecodeFileName(f.target);
        }
    }
    if (!m_mismatched.isEmpty()) {
        FailDiffering(m_mismatched);
        return;
    }
    if (unread) {
        const QByteArray why = m_lateHasher->Error();
        Fail(why.isEmpty() ? BurnText("Reading back failed: the checksums of the files could not be checked.")
                           : BurnText("Reading back failed: %1").arg(QString::fromLocal8Bit(why)));
        return;
    }
    Succeed();
}

void DataJob::FailDiffering(const QStringList& sources)
{
    Fail(BurnText("Reading back failed: %1")
             .arg(BurnCount(sources.size(), "%1 file differs from its source:",
                            "%1 files differ from their sources:") +
                  QLatin1Char('\n') + sources.mid(0, 10).join(QLatin1Char('\n'))));
}

void DataJob::SucceedIfListed()
{
    const QString difference = CompareWithListing(m_project, m_listing);
    if (!difference.isEmpty()) {
        Fail(BurnText("Reading back failed: %1").arg(difference));
        return;
    }
    Succeed();
}

void DataJob::Succeed()
{
    QString what;
    if (ImageFile()) {
        QString error;
        m_hasher.reset();
        m_lateHasher.reset();
        if (m_partialFd >= 0) {
            MakeShareable(m_partialFd);
            ::close(m_partialFd);
            m_partialFd = -1;
        }
        if (!RenameWithoutReplacing(m_partial, EncodeFileName(m_options.isoOnly), error)) {
            Fail(error);
            return;
        }
        m_partial.clear();
        what = BurnText("Image written and checked: %1").arg(m_options.isoOnly);
    } else {
        what = BurnText("Disc burnt and checked in %1").arg(m_options.drive);
    }
    // The one point where a medium is known to be written and right.
    Record(what + QLatin1Char(' ') +
           BurnCount(qint64(m_project.files.size()), "(%1 file, %2).", "(%1 files, %2).")
               .arg(FormatSize(m_project.TotalBytes())));
}

void DataJob::Record(const QString& what)
{
    const auto finish = [this, what](const QString& failure) {
        m_finished = true;
        m_phase = Phase::Done;
        emit Progress(100, BurnText("Done"));
        FinishWritten(*this, what, failure);
    };
    if (m_options.catalog.isEmpty()) {
        finish(QString());
        return;
    }
    m_phase = Phase::Recording;
    emit Progress(100, BurnText("Recording the medium in the archive"));
    WrittenMedium written;
    archive::MediumRecord& m = written.medium;
    m.name = MediumNameFor(m_options.projectPath).toStdString();
    m.project = EncodeFileName(m_options.projectPath).toStdString();
    m.kind = "data";
    m.capacity = m_options.capacity ? *m_options.capacity
                 : m_mediaSectors   ? *m_mediaSectors * SectorBytes
                                    : 0;
    QString type = MediaTypeFor(DataMode, m.capacity);
    if (type.isEmpty() && !ImageFile())
        type = m_mediaProduct;
    m.mediaType = type.toStdString();
    m.destination = (ImageFile() ? EncodeFileName(m_options.isoOnly) : EncodeFileName(m_options.drive)).toStdString();
    m.imageSize = m_imageSectors ? *m_imageSectors * SectorBytes : 0;
    written.volumeSource = ImageFile() ? EncodeFileName(m_options.isoOnly).toStdString() : DriveDevice(m_options.drive);
    written.files.reserve(m_project.files.size());
    for (size_t i = 0; i < m_project.files.size(); ++i) {
        const BurnFile& f = m_project.files[i];
        archive::FileRecord r{f.target.toStdString(), f.diskPath.toStdString(), f.size, m_stamps.MtimeNs(i), std::nullopt};
        // An image written by genisoimage holds no MD5s: its files go in without one.
        if (const auto md5 = m_md5s.constFind(f.target); md5 != m_md5s.constEnd())
            r.md5 = *md5;
        written.files.push_back(std::move(r));
    }
    m_recorder = std::make_unique<ArchiveRecorder>();
    connect(m_recorder.get(), &ArchiveRecorder::Done, this, finish);
    m_recorder->Start(m_options.catalog, std::move(written));
}

void DataJob::Fail(const QString& reason)
{
    if (m_finished)
        return;
    m_finished = true;
    if (m_feeder && m_feeder->Running())
        m_feeder->Stop();
    if (m_tool && m_tool->Running() && m_phase != Phase::Adding)
        m_tool->Stop();
    if (m_reader)
        m_reader->Stop();
    // Its readers are done with the image before it goes.
    m_hasher.reset();
    m_lateHasher.reset();
    RemovePartial();
    emit Finished(false, reason);
}

void DataJob::RemovePartial()
{
    if (m_partialFd >= 0) {
        ::close(m_partialFd);
        m_partialFd = -1;
    }
    if (m_partial.isEmpty())
        return;
    ::unlink(m_partial.constData());
    m_partial.clear();
}

} // namespace fardello
