/*
 * Decides whether a file was archived before by turning its folder and name into bytes and looking
 * them up in the known files by path, size and modification time. With content matching on, a miss
 * whose size is recorded falls back to an MD5 of the file. Each skip adds the media it was found
 * on to a set, so MediaCount counts each medium once.
 */
#include "app/core/archivedfilter.h"

#include "util/namecodec.h"

#include <QCryptographicHash>
#include <QFile>

#include <algorithm>
#include <cstring>

namespace fardello {

namespace {

// Reads the whole file into the hash; no value when it cannot be opened or read.
std::optional<archive::Md5> FileMd5(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!hash.addData(&file))
        return std::nullopt;
    const QByteArray digest = hash.result();
    archive::Md5 md5{};
    std::memcpy(md5.data(), digest.constData(), md5.size());
    return md5;
}

} // namespace

bool ArchivedFilter::Skip(const QString& folder, QStringView name, qint64 size, qint64 mtimeNs)
{
    // The files of one folder come one after the other: its bytes are made once.
    if (folder.constData() != m_folder.constData() || folder != m_folder) {
        m_folder = folder;
        m_folderBytes = EncodeFileName(folder);
    }
    // Most names are plain ASCII: their bytes are made without an allocation.
    char ascii[256];
    QByteArray other;
    std::string_view nameBytes;
    // A name of up to 256 ASCII characters is copied byte for byte: "a.txt" gives 5 bytes in the
    // stack buffer.
    if (name.size() <= qsizetype(sizeof ascii) &&
        std::all_of(name.begin(), name.end(), [](QChar c) { return c.unicode() < 0x80; })) {
        for (qsizetype i = 0; i < name.size(); ++i)
            ascii[i] = char(name[i].unicode());
        nameBytes = std::string_view(ascii, size_t(name.size()));
    } else {
        other = EncodeFileName(name);
        nameBytes = std::string_view(other.constData(), size_t(other.size()));
    }
    // Cleared so that only this file's media reach m_media.
    m_found.clear();
    bool known = m_known.Find(std::string_view(m_folderBytes.constData(), size_t(m_folderBytes.size())), nameBytes, size, mtimeNs, m_found);
    if (!known && m_byContent && m_known.SizeRecorded(size)) {
        // Counts hashing attempts, including files that then fail to open.
        ++m_hashed;
        const std::optional<archive::Md5> md5 = FileMd5(folder + QLatin1Char('/') + name.toString());
        known = md5 && m_known.FindContent(size, *md5, m_found);
    }
    if (!known)
        return false;
    ++m_skipped;
    m_media.insert(m_found.begin(), m_found.end());
    return true;
}

} // namespace fardello
