/*
 * Implements the helpers the archive tests share: path and file reading, sample catalog records,
 * real ISO images made and inspected by running xorriso, one-byte damage to a file, and running
 * the built programs with their own environment. RecordImage ties them together: it reads the
 * per-file MD5s back from an image, takes each file's size and modification time from the source
 * folder the image was made of, and hands both to Catalog::Record. FileBlock and FlipByte are used
 * one after the other to damage one file's data inside an image. RunIn points the XDG config and
 * data folders at the test's home folder.
 */
#include "archivefixture.h"

#include "archive/disccheck.h"
#include "archive/volumedescriptor.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace fardello::archive::test {

std::string Bytes(const QString& path)
{
    // QFile::encodeName gives the path in the local 8-bit file-name encoding, the byte form that
    // ::stat and the catalog's path fields take here.
    return QFile::encodeName(path).toStdString();
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    // A missing or unreadable file gives an empty array, not an error, so callers compare the
    // result with the expected content directly.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

MediumRecord SampleMedium(const std::string& name, const std::string& volumeId, const std::string& created)
{
    MediumRecord m;
    m.name = name;
    m.project = "/projects/" + name + ".pwp";
    m.mediaType = "DVD";
    m.capacity = 4700000000;
    m.writtenAt = 1735732800;
    m.destination = "/images/" + volumeId + ".iso";
    m.volumeId = volumeId;
    m.volumeCreated = created;
    m.imageSize = 1 << 20;
    return m;
}

std::vector<FileRecord> SampleFiles(const std::string& folder, int count)
{
    std::vector<FileRecord> files;
    for (int i = 0; i < count; ++i) {
        FileRecord f;
        // For example, SampleFiles("Docs", 2) gives /Docs/f0.dat from /src/Docs/f0.dat with size 0
        // and time 0, and /Docs/f1.dat from /src/Docs/f1.dat with size 1 and time 1000000000 ns.
        f.path = "/" + folder + "/f" + std::to_string(i) + ".dat";
        f.source = "/src" + f.path;
        f.size = i;
        f.mtimeNs = int64_t(i) * 1000000000;
        // Only the first MD5 byte is set, to i, which is enough to give the first 256 sample files
        // distinct hashes.
        f.md5 = Md5{};
        (*f.md5)[0] = uint8_t(i);
        files.push_back(f);
    }
    return files;
}

QString MakeImage(const QString& source, const QString& iso, const QString& volumeId, const std::string& created, bool md5)
{
    QProcess p;
    // -md5 on stores an MD5 per file in the image, which ReadMediumMd5s reads back later;
    // -volume_date uuid sets the volume creation time to the given digits, so the volume identity
    // is known in advance; -map copies the source folder to the image root.
    p.start(QStringLiteral("xorriso"), {QStringLiteral("-no_rc"), QStringLiteral("-md5"), md5 ? QStringLiteral("on") : QStringLiteral("off"),
                                        QStringLiteral("-outdev"), iso, QStringLiteral("-volid"), volumeId,
                                        QStringLiteral("-volume_date"), QStringLiteral("uuid"), QString::fromStdString(created),
                                        QStringLiteral("-joliet"), QStringLiteral("on"), QStringLiteral("-map"), source,
                                        QStringLiteral("/"), QStringLiteral("-commit")});
    // A timeout and a nonzero exit both count as failure; the appended exit note keeps the
    // returned text non-empty then, so callers test isEmpty() for success.
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QString::fromUtf8(p.readAllStandardError()) + QStringLiteral(" (exit %1)").arg(p.exitCode());
    return {};
}

int64_t RecordImage(Catalog& catalog, const QString& iso, const QString& source, const std::string& name,
                    const std::string& volumeId, const std::string& created)
{
    std::string error;
    // The files recorded are the ones whose MD5s are read back from the image, not the ones in the
    // source folder.
    const auto md5s = ReadMediumMd5s(Bytes(iso), error);
    if (!md5s) {
        ADD_FAILURE() << error;
        return 0;
    }
    std::vector<FileRecord> files;
    for (const auto& [path, md5] : *md5s) {
        FileRecord f;
        f.path = path;
        // Image paths start with "/", so the source folder plus the image path names the original
        // file, for example "<src>/Photos/a.jpg".
        f.source = Bytes(source) + path;
        struct stat st {};
        // A failed stat only marks the test failed; the zero-initialised st then gives size 0 and
        // time 0, and recording goes on.
        if (::stat(f.source.c_str(), &st) != 0)
            ADD_FAILURE() << "no source for " << path;
        f.size = st.st_size;
        // Nanoseconds since the epoch: 2 s and 500 ns give 2000000500.
        f.mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        f.md5 = md5;
        files.push_back(f);
    }
    MediumRecord m = SampleMedium(name, volumeId, created);
    // The sample's made-up destination and image size are replaced by the real image's path and
    // size.
    m.destination = Bytes(iso);
    m.imageSize = QFileInfo(iso).size();
    return catalog.Record(m, files);
}

qint64 FileBlock(const QString& iso, const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("xorriso"), {QStringLiteral("-no_rc"), QStringLiteral("-indev"), iso, QStringLiteral("-find"), path,
                                        QStringLiteral("-exec"), QStringLiteral("report_lba"), QStringLiteral("--")});
    p.waitForFinished(60000);
    // "File data lba:  0 ,       59 ,       49 ,   100000 , '/sub/b.bin'"
    const QRegularExpression line(QStringLiteral("File data lba:\\s*\\d+\\s*,\\s*(\\d+)\\s*,"));
    const QRegularExpressionMatch m = line.match(QString::fromUtf8(p.readAllStandardOutput()));
    // When no report line matches, including when xorriso fails or does not end in time, the
    // answer is -1.
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

bool FlipByte(const QString& file, qint64 offset)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadWrite) || !f.seek(offset))
        return false;
    char c = 0;
    // Reading moved the position one past offset, so the second seek is needed to write the byte
    // back in place; an offset at or beyond the end fails here because the read returns no byte.
    if (f.read(&c, 1) != 1 || !f.seek(offset))
        return false;
    // Inverting all bits always changes the byte, for example 0x61 becomes 0x9E.
    c = char(c ^ 0xFF);
    return f.write(&c, 1) == 1;
}

QString RecordHelper()
{
    // The same path as Built("tests/archive/archive_record_helper").
    return qEnvironmentVariable("FARDELLO_BUILD_DIR") + QStringLiteral("/tests/archive/archive_record_helper");
}

QString Built(const QString& relative)
{
    return qEnvironmentVariable("FARDELLO_BUILD_DIR") + QLatin1Char('/') + relative;
}

Outcome RunIn(const QString& home, const QString& program, const QStringList& args)
{
    QProcess p;
    // The program inherits the test's environment except for these settings: its XDG config and
    // data live under home, Qt uses the offscreen platform, and the locale is fixed so checked
    // output does not depend on the machine's locale.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", home + "/config");
    env.insert("XDG_DATA_HOME", home + "/data");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("LC_ALL", "C.UTF-8");
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(120000)) {
        // The killed process is waited for before returning; the default Outcome carries code -1.
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << program.toStdString() << " did not end in time";
        return {};
    }
    // A crash gives -1 instead of an exit code, like a timeout; both output streams are read whole
    // after the program has ended.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

} // namespace fardello::archive::test
