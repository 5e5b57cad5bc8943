#include "burner/datajob.h"

#include "app/core/formatting.h"
#include "burner/toolprocess.h"
#include "util/namecodec.h"
#include "util/runningmarker.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryFile>
#include <algorithm>
#include <cstdio>

namespace fardello {

namespace {

// xorriso pads an image for a disc with 300 KiB, which the disc must hold too.
constexpr qint64 DiscPaddingSectors = 150;
constexpr qint64 SectorBytes = 2048;
// libisofs cuts files of 4 GiB and more into extents of this size, a directory record each.
constexpr qint64 ExtentBytes = 0xFFFFF800;
// A Rock Ridge name longer than this may not fit its directory record beside the other fields.
constexpr qsizetype LongNameBytes = 64;

// The parts of the job's progress bar.
constexpr int AddingShare = 10;
constexpr int WritingShare = 80;

QByteArray Line(const QByteArray& command, std::initializer_list<QByteArray> words)
{
    QByteArray line = command;
    for (const QByteArray& w : words)
        line += ' ' + XorrisoQuote(w);
    return line + '\n';
}

// The advice when a plan made by bytes does not fit what the disc really takes.
QString FileSystemRoomAdvice()
{
    return QStringLiteral("Turn on \"Leave room for the file system\" in Fardello's Settings and "
                          "press \"Optimize\" again.");
}

} // namespace

QByteArray DataImageCommands(const BurnProject& project, const QByteArray& outdev,
                             const QByteArray& volumeId, bool imageFile)
{
    QByteArray c;
    // Names are bytes here; UTF-8 tells xorriso how to turn them into Joliet's UTF-16.
    c += "-local_charset UTF-8\n";
    // Every word is a literal path: no wildcards, and a link stands for the file it points to.
    c += "-disk_pattern off\n-iso_rr_pattern off\n-follow param:link\n";
    // MD5 of every file, so the image can be checked when it is read back.
    c += "-md5 on\n-joliet on\n";
    // Level 3 takes files of 4 GiB and more; Joliet keeps long and case-exact names and deep
    // folders. An image file needs neither the 64 KiB for later sessions nor the CD padding.
    c += "-compliance "
         "iso_9660_level=3:deep_paths:long_paths:joliet_long_names:joliet_long_paths:joliet_utf16";
    // An image file is synced once, at its end, before it takes its name.
    c += imageFile ? ":no_emul_toc\n-padding 0\n-stdio_sync end\n" : "\n";
    c += Line("-volid", {volumeId});
    c += Line("-outdev", {outdev});
    for (const BurnFile& f : project.files)
        c += Line("-map", {f.diskPath, f.target});
    for (const QByteArray& folder : project.emptyFolders)
        c += Line("-mkdir", {folder});
    if (!project.links.empty()) {
        // Links carried as links: mapped as they stand, not followed.
        c += "-follow off\n";
        for (const BurnLink& l : project.links)
            c += Line("-map", {l.diskPath, l.target});
    }
    return c;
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
            return QStringLiteral("The image lacks %1.").arg(DecodeFileName(f.target));
        if (it->size != f.size)
            return QStringLiteral("%1 has %2 bytes on the image instead of %3.")
                .arg(DecodeFileName(f.target))
                .arg(it->size)
                .arg(f.size);
        addFolders(f.target, false);
    }
    for (const BurnLink& l : project.links) {
        const auto it = listing.constFind(l.target);
        if (it == listing.constEnd() || !it->link || it->linkTarget != l.pointsTo)
            return QStringLiteral("The image lacks the link %1.").arg(DecodeFileName(l.target));
        addFolders(l.target, false);
    }
    for (const QByteArray& folder : project.emptyFolders)
        addFolders(folder, true);
    for (const QByteArray& folder : folders) {
        const auto it = listing.constFind(folder);
        if (it == listing.constEnd() || !it->directory)
            return QStringLiteral("The image lacks the folder %1.").arg(DecodeFileName(folder));
    }
    qsizetype files = 0;
    for (const XorrisoListedEntry& e : listing)
        files += e.directory || e.link ? 0 : 1;
    if (files != qsizetype(project.files.size()))
        return QStringLiteral("The image holds %1 files instead of %2.")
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
    m_tool.reset();
    RemovePartial();
}

void DataJob::Start()
{
    // An image file that fails is only removed again; a disc would be spoilt.
    if (m_options.isoOnly.isEmpty() && HasLongDiscNames(m_project))
        StartRehearsal();
    else
        StartWriter();
}

void DataJob::StartRehearsal()
{
    const QString runtime = RuntimeFolder();
    const QString folder = runtime.isEmpty() ? QDir::tempPath() : runtime;
    m_standIns = std::make_unique<QTemporaryDir>(folder + QStringLiteral("/pyreburn-XXXXXX"));
    m_commands = std::make_unique<QTemporaryFile>(folder + QStringLiteral("/pyreburn-XXXXXX.xorriso"));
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
    const QByteArray commands = DataImageCommands(rehearsal, "stdio:/dev/null",
                                                  VolumeIdFor(m_options.projectPath), false);
    if (!made || !m_commands->open() || m_commands->write(commands) != commands.size() ||
        !m_commands->flush()) {
        Fail(QStringLiteral("Cannot prepare the trial run of the disc's layout in %1.").arg(folder));
        return;
    }
    m_phase = Phase::Rehearsing;
    emit Progress(0, QStringLiteral("Checking the layout of %1 files").arg(m_project.files.size()));
    m_tool = std::make_unique<ToolProcess>();
    connect(m_tool.get(), &ToolProcess::Line, this, [this](const QByteArray& line) {
        if (const std::optional<XorrisoPacket> packet = ParseXorrisoPacket(line); packet && !m_finished)
            TakeProblem(*packet);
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
    if (m_problems.join(QLatin1Char(' ')).contains(QLatin1String("end address mismatch"))) {
        Fail(QStringLiteral(
            "This disc cannot be burnt: xorriso's image library (libisofs 1.5.4) lays out folders "
            "that hold many long file names (about 140 bytes and more) wrongly, and the disc "
            "would be spoilt. Shorter names in those folders avoid it. Nothing was written to "
            "the disc."));
        return;
    }
    if (!m_problems.isEmpty() || !normalExit || exitCode != 0) {
        Fail(QStringLiteral("The trial run of the disc's layout failed: ") +
             ToolFailureText(QStringLiteral("xorriso"), m_problems, normalExit, exitCode,
                             failedToStart));
        return;
    }
    // The tool that tells this is still in its signal: the real run starts from the event loop.
    QMetaObject::invokeMethod(this, &DataJob::StartWriter, Qt::QueuedConnection);
}

void DataJob::StartWriter()
{
    if (m_finished)
        return;
    const bool imageFile = !m_options.isoOnly.isEmpty();
    if (imageFile) {
        // The image takes its name only once it has been checked; until then a partial file
        // beside it holds it.
        QTemporaryFile partial(m_options.isoOnly + QStringLiteral(".XXXXXX"));
        partial.setAutoRemove(false);
        if (!partial.open()) {
            Fail(QStringLiteral("Cannot write the image %1: %2")
                     .arg(m_options.isoOnly, partial.errorString()));
            return;
        }
        MakeShareable(partial);
        m_partial = partial.fileName();
        m_outdev = QStringLiteral("stdio:") + m_partial;
    } else {
        m_outdev = m_options.drive;
    }
    // The list of files goes over as a command file: xorriso reads one much faster than
    // dialog lines. The dialog then only asks for the size and, once it is known, the writing.
    const QString runtime = RuntimeFolder();
    m_commands = std::make_unique<QTemporaryFile>((runtime.isEmpty() ? QDir::tempPath() : runtime) +
                                                  QStringLiteral("/pyreburn-XXXXXX.xorriso"));
    const QByteArray image = DataImageCommands(m_project, EncodeFileName(m_outdev),
                                               VolumeIdFor(m_options.projectPath), imageFile);
    if (!m_commands->open() || m_commands->write(image) != image.size() || !m_commands->flush()) {
        Fail(QStringLiteral("Cannot write the list of files for xorriso: %1")
                 .arg(m_commands->errorString()));
        return;
    }
    QByteArray commands =
        "-options_from_file " + XorrisoQuote(EncodeFileName(m_commands->fileName())) + '\n';
    commands += "-print_size\n";
    if (!imageFile)
        commands += "-tell_media_space\n";
    commands += "-mark sized\n";
    m_tool = std::make_unique<ToolProcess>();
    connect(m_tool.get(), &ToolProcess::Line, this, &DataJob::OnWriterLine);
    connect(m_tool.get(), &ToolProcess::Ended, this, &DataJob::OnWriterEnded);
    m_phase = Phase::Adding;
    emit Progress(0, QStringLiteral("Adding %1 files").arg(m_project.files.size()));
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
    if (m_tool)
        m_tool->Stop();
    Fail(QStringLiteral("Cancelled."));
}

bool DataJob::TakeProblem(const XorrisoPacket& packet)
{
    if (packet.channel != 'I')
        return false;
    const std::optional<XorrisoEvent> event = ParseXorrisoEvent(packet.text);
    if (!event || event->severity == "UPDATE" || event->severity == "NOTE" ||
        event->severity == "DEBUG")
        return false;
    const QString text = QString::fromUtf8(event->severity + " : " + event->message);
    if (IsXorrisoProblem(event->severity))
        m_problems << QString::fromUtf8(event->message);
    emit Note(text);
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
                emit Progress(now, QStringLiteral("Adding %1 files").arg(total));
        } else if (const auto size = XorrisoSectors(text, "Image size")) {
            m_imageSectors = size;
        } else if (const auto space = XorrisoSectors(text, "Media space")) {
            m_mediaSectors = space;
        } else if (text.startsWith("Media status :")) {
            m_blank = text.contains("is blank");
        } else if (packet->channel == 'M' && text == "sized") {
            Decide();
        }
        break;
    case Phase::Writing:
        if (const auto percent = XorrisoWritingPercent(text)) {
            emit Progress(AddingShare + int(*percent * WritingShare / 100.0),
                          QStringLiteral("Writing"));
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

void DataJob::Decide()
{
    const bool imageFile = !m_options.isoOnly.isEmpty();
    QString refusal;
    if (!m_problems.isEmpty()) {
        refusal = ToolFailureText(QStringLiteral("xorriso"), m_problems, true, 0, false);
    } else if (!m_imageSectors) {
        refusal = QStringLiteral("xorriso did not tell the size of the image.");
    } else if (imageFile) {
        const qint64 bytes = *m_imageSectors * SectorBytes;
        if (m_options.capacity && bytes > *m_options.capacity)
            refusal = QStringLiteral("The image needs %1 bytes, but the medium holds %2 bytes. ")
                          .arg(bytes)
                          .arg(*m_options.capacity) +
                      FileSystemRoomAdvice();
    } else if (!m_blank) {
        refusal = QStringLiteral("The disc in %1 is not blank. Insert a blank disc.")
                      .arg(m_options.drive);
    } else if (m_mediaSectors && *m_imageSectors + DiscPaddingSectors > *m_mediaSectors) {
        refusal = QStringLiteral(
                      "The data needs %1 bytes, but the disc in the drive has room for %2 bytes. ")
                      .arg((*m_imageSectors + DiscPaddingSectors) * SectorBytes)
                      .arg(*m_mediaSectors * SectorBytes) +
                  FileSystemRoomAdvice();
    }
    if (!refusal.isEmpty()) {
        m_tool->Write("-rollback_end\n");
        m_tool->CloseInput();
        Fail(refusal);
        return;
    }
    m_phase = Phase::Writing;
    emit Progress(AddingShare, QStringLiteral("Writing"));
    m_tool->Write("-commit\n-mark written\n-end\n");
    m_tool->CloseInput();
}

void DataJob::OnWriterEnded(bool normalExit, int exitCode, bool failedToStart)
{
    if (m_finished)
        return;
    if (m_phase != Phase::Written || !m_writeCompleted || !m_problems.isEmpty() || !normalExit ||
        exitCode != 0) {
        QString reason = QStringLiteral("Writing failed: ") +
                         ToolFailureText(QStringLiteral("xorriso"), m_problems, normalExit,
                                         exitCode, failedToStart);
        // libisofs 1.5.4 lays out Rock Ridge names of about 140 bytes and more in a folder of
        // many files wrongly, notices it while writing and gives up.
        if (m_problems.join(QLatin1Char(' ')).contains(QLatin1String("end address mismatch")))
            reason += QStringLiteral(
                "\nLong file names (about 140 bytes and more) in a folder of many files cause this; "
                "shorter names avoid it. No image was kept.");
        Fail(reason);
        return;
    }
    StartVerify();
}

void DataJob::StartVerify()
{
    m_phase = Phase::Verifying;
    emit Progress(AddingShare + WritingShare, QStringLiteral("Checking what was written"));
    m_tool = std::make_unique<ToolProcess>();
    connect(m_tool.get(), &ToolProcess::Line, this, &DataJob::OnVerifyLine);
    connect(m_tool.get(), &ToolProcess::Ended, this, &DataJob::OnVerifyEnded);
    // Program arguments are single words; only the output is encoded, so that every name in
    // the listing can be read back exactly.
    m_tool->Start(m_options.xorriso,
                  {QStringLiteral("-no_rc"), QStringLiteral("-pkt_output"), QStringLiteral("on"),
                   QStringLiteral("-md5"), QStringLiteral("on"), QStringLiteral("-backslash_codes"),
                   QStringLiteral("encode_output"), QStringLiteral("-indev"), m_outdev,
                   QStringLiteral("-check_md5_r"), QStringLiteral("FAILURE"), QStringLiteral("/"),
                   QStringLiteral("--"), QStringLiteral("-find"), QStringLiteral("/"),
                   QStringLiteral("-exec"), QStringLiteral("lsdl"), QStringLiteral("--")});
    m_tool->CloseInput();
}

void DataJob::OnVerifyLine(const QByteArray& line)
{
    const std::optional<XorrisoPacket> packet = ParseXorrisoPacket(line);
    if (!packet || m_finished || TakeProblem(*packet) || packet->channel != 'R')
        return;
    if (packet->text.startsWith("File contents and their MD5 checksums match")) {
        m_md5Match = true;
    } else if (const auto entry = ParseXorrisoLsdl(packet->text)) {
        m_listing.insert(entry->path, *entry);
    }
}

void DataJob::OnVerifyEnded(bool normalExit, int exitCode, bool failedToStart)
{
    if (m_finished)
        return;
    if (!m_problems.isEmpty() || !normalExit || exitCode != 0) {
        Fail(QStringLiteral("Reading back failed: ") + ToolFailureText(QStringLiteral("xorriso"),
                                                                       m_problems, normalExit,
                                                                       exitCode, failedToStart));
        return;
    }
    if (!m_md5Match && !m_project.files.empty()) {
        Fail(QStringLiteral(
            "Reading back failed: the checksums of the files could not be checked."));
        return;
    }
    const QString difference = CompareWithListing(m_project, m_listing);
    if (!difference.isEmpty()) {
        Fail(QStringLiteral("Reading back failed: ") + difference);
        return;
    }
    Succeed();
}

void DataJob::Succeed()
{
    QString what;
    if (!m_options.isoOnly.isEmpty()) {
        if (std::rename(EncodeFileName(m_partial).constData(),
                        EncodeFileName(m_options.isoOnly).constData()) != 0) {
            Fail(QStringLiteral("Cannot name the image %1.").arg(m_options.isoOnly));
            return;
        }
        m_partial.clear();
        what = QStringLiteral("Image written and checked: %1").arg(m_options.isoOnly);
    } else {
        what = QStringLiteral("Disc burnt and checked in %1").arg(m_options.drive);
    }
    m_finished = true;
    m_phase = Phase::Done;
    emit Progress(100, QStringLiteral("Done"));
    emit Finished(true, what + QStringLiteral(" (%1 files, %2).")
                                   .arg(m_project.files.size())
                                   .arg(FormatSize(m_project.TotalBytes())));
}

void DataJob::Fail(const QString& reason)
{
    if (m_finished)
        return;
    m_finished = true;
    if (m_tool && m_tool->Running() && m_phase != Phase::Adding)
        m_tool->Stop();
    RemovePartial();
    emit Finished(false, reason);
}

void DataJob::RemovePartial()
{
    if (m_partial.isEmpty())
        return;
    QFile::remove(m_partial);
    m_partial.clear();
}

} // namespace fardello
