/*
 * Reads, writes and removes an APEv2 tag at the end of a file, placed before an ID3v1 tag when the
 * file has one. LoadFromFile finds the 32-byte footer, records where the tag starts and how long
 * it is, and parses its items into "key=value" lines. SaveToFile and RemoveFromFile first load the
 * file's current tag again, to find the byte range to replace or drop, then rewrite the file
 * around it.
 */
#include "audio/apev2tag.h"

#include "audio/bytes.h"
#include "audio/filerewrite.h"
#include "audio/id3v1tag.h"
#include "audio/wfilestream.h"

#include <array>
#include <exception>
#include <vector>

namespace fardello {

namespace {
// Larger tags are taken as absent.
constexpr qint64 kMaxItemsSize = 1000;
}

bool TAPEV2Tag::LoadFromFile(const QString& fileName)
{
    FItems.clear();
    FFound = false;
    FFileName = fileName;
    try {
        TWFileStream stream(fileName, kModeReadShareAll);
        const qint64 size = stream.Size();
        std::array<std::uint8_t, 32> footer {};
        FHasId3v1 = false;
        if (size >= 128) {
            std::array<char, 3> tag {};
            stream.Seek(size - 128, soBeginning);
            // An ID3v1 tag is the last 128 bytes of the file and begins with "TAG"; when it is
            // there, the APEv2 footer ends just before it.
            FHasId3v1 = stream.Read(tag.data(), 3) == 3 && tag[0] == 'T' && tag[1] == 'A' && tag[2] == 'G';
        }
        // Example: in a 1000-byte file the footer lies at 840 when an ID3v1 tag is present, and at
        // 968 otherwise.
        const qint64 footerAt = size - (FHasId3v1 ? 160 : 32);
        if (footerAt < 0)
            return false;
        stream.Seek(footerAt, soBeginning);
        if (stream.Read(footer.data(), 32) != 32)
            return false;
        const bytes::View f(footer.data(), footer.size());
        // Footer bytes 8, 12 and 20 hold the version, the size of the items plus footer, and flags
        // whose top bit marks a header before the items.
        if (!bytes::Equals(f, 0, "APETAGEX", 8) || bytes::LE32(f, 8) != 2000)
            return false;
        const qint64 tagSize = bytes::LE32(f, 12);
        const bool hasHeader = (bytes::LE32(f, 20) & 0x80000000u) != 0;
        const qint64 footerEnd = footerAt + 32;
        const qint64 itemsSize = tagSize - 32;
        // A tag with kMaxItemsSize or more item bytes, or a size reaching back before the file's
        // start, counts as absent.
        if (itemsSize < 0 || itemsSize >= kMaxItemsSize || footerEnd - tagSize < 0)
            return false;
        FItemsSize = qint32(itemsSize);
        FItemsStart = footerEnd - tagSize;
        FStart = hasHeader ? FItemsStart - 32 : FItemsStart;
        // The header is 32 bytes like the footer, so Start and Size cover the header, the items
        // and the footer.
        FSize = qint32(hasHeader ? tagSize + 32 : tagSize);
        FFound = true;

        std::vector<std::uint8_t> items(static_cast<size_t>(itemsSize));
        stream.Seek(FItemsStart, soBeginning);
        const qint64 got = stream.Read(items.data(), itemsSize);
        const bytes::View v(items.data(), size_t(got));
        std::size_t pos = 0;
        // Each item is a 4-byte value length, 4 bytes the parser skips, a key ending at a zero
        // byte, then the value. The first item that runs past the data ends the list, and the
        // items before it are kept.
        while (bytes::Has(v, pos, 8)) {
            const quint32 valueLength = bytes::LE32(v, pos);
            std::size_t key = pos + 8;
            std::size_t keyEnd = key;
            while (keyEnd < v.size() && v[keyEnd] != 0)
                ++keyEnd;
            if (keyEnd >= v.size() || !bytes::Has(v, keyEnd + 1, valueLength))
                break;
            const auto* data = reinterpret_cast<const char*>(v.data());
            FItems << QString::fromUtf8(data + key, qsizetype(keyEnd - key)) + QLatin1Char('=')
                    + QString::fromUtf8(data + keyEnd + 1, qsizetype(valueLength));
            pos = keyEnd + 1 + valueLength;
        }
        return true;
    } catch (const std::exception&) {
        FFound = false;
        FItems.clear();
        return false;
    }
}

namespace {

QByteArray LE32(quint32 v)
{
    QByteArray b;
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
    return b;
}

} // namespace

QByteArray TAPEV2Tag::Tag() const
{
    QByteArray items;
    quint32 count = 0;
    for (const QString& line : FItems) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QByteArray value = line.mid(eq + 1).toUtf8();
        // Each item is written with zero flags, and lines without '=' are dropped.
        items += LE32(quint32(value.size())) + LE32(0) + line.left(eq).toUtf8() + QByteArray(1, '\0') + value;
        ++count;
    }
    // Only a footer is written, with no header. Its size counts the items and the footer: three
    // items of 20 bytes each give 92.
    return items + QByteArray("APETAGEX") + LE32(2000) + LE32(quint32(items.size() + 32)) + LE32(count) + LE32(0)
        + QByteArray(8, '\0');
}

bool TAPEV2Tag::SaveToFile()
{
    if (FFileName.isEmpty())
        return false;
    TAPEV2Tag current;
    current.LoadFromFile(FFileName);
    const qint64 size = FileSize(FFileName);
    if (size < 0)
        return false;
    // With no tag present, the new tag is appended. An old tag is replaced in place; otherwise the
    // new tag goes before an ID3v1 tag so that tag stays last.
    qint64 cut = size;
    qint64 resume = size;
    if (current.Found()) {
        cut = current.Start();
        resume = current.Start() + current.Size();
    } else if (current.HasId3v1()) {
        cut = resume = size - 128;
    }
    return RewriteFile(FFileName, {TFileRange {0, cut}, Tag(), TFileRange {resume, size}});
}

bool TAPEV2Tag::RemoveFromFile()
{
    TAPEV2Tag current;
    if (FFileName.isEmpty() || !current.LoadFromFile(FFileName))
        return false;
    const qint64 size = FileSize(FFileName);
    if (size < 0)
        return false;
    // The bytes before and after the old tag are joined, which keeps any ID3v1 tag that follows
    // it.
    return RewriteFile(FFileName, {TFileRange {0, current.Start()}, TFileRange {current.Start() + current.Size(), size}});
}

} // namespace fardello
