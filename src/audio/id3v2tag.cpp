/*
 * Reads the ID3v2 tag at the start of a file or at a stream position, and writes a replacement
 * version 2.3 tag. LoadFromStream takes the tag's total size from its 10-byte header. ParseFrames
 * then walks the frame headers inside that range, reading only the bodies of frames the identifier
 * tables know and turning them into NAME=value items. Tag rebuilds a tag from the items in table
 * order. SaveToFile and RemoveFromFile find the old tag's end with a fresh load and rebuild the
 * file around it.
 */
#include "audio/id3v2tag.h"

#include "audio/abstractaudiofile.h"
#include "audio/filerewrite.h"
#include "audio/id3v1tag.h"
#include "audio/id3v2frames.h"
#include "audio/wfilestream.h"

#include <algorithm>
#include <array>
#include <exception>
#include <vector>

namespace fardello {

bool TId3V2Tag::LoadFromFile(const QString& fileName)
{
    FItems.clear();
    FFound = false;
    FFileName = fileName;
    try {
        TWFileStream stream(fileName, kModeReadShareAll);
        return LoadFromStream(stream);
    } catch (const std::exception&) {
        FItems.clear();
        FFound = false;
        return false;
    }
}

bool TId3V2Tag::LoadFromStream(TWFileStream& stream)
{
    FItems.clear();
    FFound = false;
    FStart = stream.Position();
    std::array<std::uint8_t, 10> header {};
    // On a missing marker or a short read the stream goes back where it was, so a caller can try
    // another format at the same position.
    if (stream.Read(header.data(), 10) != 10 || header[0] != 'I' || header[1] != 'D' || header[2] != '3') {
        stream.Seek(FStart, soBeginning);
        return false;
    }
    FFound = true;
    // Header bytes 0-2 are the marker, 3 the major version, 4 the revision, 5 the flags and 6-9
    // the size.
    FVersion = header[3];
    // The size bytes are taken as they stand (their top bits are not cleared).
    FSize = qint32(header[6]) * (1 << 21) + qint32(header[7]) * (1 << 14) + qint32(header[8]) * (1 << 7)
        + qint32(header[9]) + 10;
    // Example: size bytes 00 00 02 01 give 2 * 128 + 1 = 257, or 267 with the header. Flag 0x10
    // announces a 10-byte footer, which is counted as well.
    if (header[5] & 0x10)
        FSize += 10;
    // The frames are read where they lie, so a large picture is never loaded; the body
    // ends at the tag's end or at the file's end, whichever comes first.
    const qint64 bodyStart = FStart + 10;
    // The max stops a file shorter than the header from giving an end below bodyStart; then no
    // frame is read.
    const qint64 bodyEnd = std::min<qint64>(FStart + FSize, std::max<qint64>(bodyStart, stream.Size()));
    ParseFrames(stream, bodyStart, bodyEnd);
    // The position returns to the tag start whatever ParseFrames left it at.
    stream.Seek(FStart, soBeginning);
    return true;
}

void TId3V2Tag::ParseFrames(TWFileStream& stream, qint64 bodyStart, qint64 bodyEnd)
{
    const bool v22 = FVersion == 2;
    // Version 2.2 frame headers hold 3 id bytes and a 3-byte size; later versions hold 4 id bytes,
    // a 4-byte size and 2 flag bytes.
    const qint64 headerSize = v22 ? 6 : 10;
    qint64 pos = bodyStart;
    std::vector<std::uint8_t> value;
    while (pos < bodyEnd) {
        std::array<std::uint8_t, 10> h {};
        stream.Seek(pos, soBeginning);
        const qint64 got = stream.Read(h.data(), std::min<qint64>(headerSize, bodyEnd - pos));
        // A first byte outside A-Z, such as zero padding, ends the frames.
        if (got < 1 || h[0] < 'A' || h[0] > 'Z')
            break;
        if (got < headerSize)
            break;
        const bytes::View hv(h.data(), h.size());
        const qint64 size = v22 ? bytes::BE24(hv, 3) : bytes::BE32(hv, 4);
        const char* id = reinterpret_cast<const char*>(h.data());
        // In version 2.3 and later, an identifier starting with MP3 also ends the walk.
        if (!v22 && id[0] == 'M' && id[1] == 'P' && id[2] == '3')
            break;
        // A frame claiming more bytes than remain in the body stops parsing rather than reading
        // past the tag.
        if (size > bodyEnd - pos - headerSize)
            break;
        const id3v2::FrameInfo* info = v22 ? id3v2::FindReadFrame22(id) : id3v2::FindReadFrame23(id);
        // Unknown frames are not read; only the position moves past them.
        if (info) {
            value.resize(size_t(size));
            if (stream.Read(value.data(), size) != size)
                break;
            const QString text = id3v2::DecodeFrameValue(info->kind, bytes::View(value.data(), value.size()));
            // Version 2.2 keeps empty values; the later versions drop them.
            if (v22 || !text.isEmpty())
                FItems << QString::fromLatin1(info->item) + QLatin1Char('=') + text;
        }
        // Example: a version 2.3 frame at 10 with size 20 puts the next header at 10 + 10 + 20 =
        // 40.
        pos += headerSize + size;
    }
}

QByteArray TId3V2Tag::Tag() const
{
    QByteArray frames;
    const QByteArray encoding(1, char(FEncoding));
    for (const id3v2::FrameInfo& f : id3v2::ReadFrames23()) {
        const QString value = TagValue(FItems, QString::fromLatin1(f.item));
        // Items without a value get no frame. An item name shared by several table entries is
        // written under each of their identifiers.
        if (value.isEmpty())
            continue;
        QByteArray body;
        switch (f.kind) {
        case id3v2::fkText:
            body = encoding + id3v2::EncodeText(FEncoding, value);
            break;
        case id3v2::fkUserText:
            body = encoding + id3v2::EncodeText(FEncoding, QString()) + id3v2::EncodeText(FEncoding, value);
            break;
        case id3v2::fkUrl:
            body = value.toLatin1();
            break;
        case id3v2::fkUserUrl:
            body = encoding + id3v2::EncodeText(FEncoding, QStringLiteral("url")) + value.toLatin1();
            break;
        case id3v2::fkComment:
            body = encoding + QByteArray("eng") + id3v2::EncodeText(FEncoding, QStringLiteral("Comments"))
                + id3v2::EncodeText(FEncoding, value);
            break;
        }
        // Each frame header is the 4-byte id, a 32-bit big-endian body size and two zero flag
        // bytes. TALB with "X" in encoding 1 has the body 01 FF FE 58 00 00 00, so its size bytes
        // are 00 00 00 07.
        const quint32 size = quint32(body.size());
        frames += QByteArray(f.id, 4);
        frames.append(char(size >> 24)).append(char(size >> 16)).append(char(size >> 8)).append(char(size));
        frames += QByteArray(2, '\0') + body;
    }
    const quint32 size = quint32(frames.size());
    // The header says version 3, revision 0 and no flags. Its size counts only the frames and is
    // split into four 7-bit groups, which is why SaveToFile refuses 2^28 bytes or more.
    QByteArray header("ID3\x03\x00\x00", 6);
    header.append(char((size >> 21) & 0x7F)).append(char((size >> 14) & 0x7F)).append(char((size >> 7) & 0x7F)).append(char(size & 0x7F));
    return header + frames;
}

namespace {

// Where the audio begins after the tag at the start of the file (0 without a tag).
qint64 AfterOldTag(const QString& fileName, qint64 fileSize)
{
    TId3V2Tag current;
    if (!current.LoadFromFile(fileName) || !current.Found())
        return 0;
    // The result is clamped to the file size, so a header claiming more than the file holds still
    // gives a usable range.
    return std::min<qint64>(current.Size(), fileSize);
}

} // namespace

bool TId3V2Tag::SaveToFile()
{
    const qint64 size = FileSize(FFileName);
    if (FFileName.isEmpty() || size < 0)
        return false;
    const QByteArray tag = Tag();
    if (tag.size() - 10 >= (1 << 28))
        return false;
    // The new tag is followed by everything after the old tag, or by the whole file when there is
    // none, so the audio and any trailing tags remain.
    return RewriteFile(FFileName, {tag, TFileRange {AfterOldTag(FFileName, size), size}});
}

bool TId3V2Tag::RemoveFromFile()
{
    const qint64 size = FileSize(FFileName);
    if (FFileName.isEmpty() || size < 0)
        return false;
    const qint64 after = AfterOldTag(FFileName, size);
    // There is no tag at the start, so there is nothing to remove.
    if (after == 0)
        return false;
    return RewriteFile(FFileName, {TFileRange {after, size}});
}

} // namespace fardello
