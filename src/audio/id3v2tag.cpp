#include "audio/id3v2tag.h"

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
    if (stream.Read(header.data(), 10) != 10 || header[0] != 'I' || header[1] != 'D' || header[2] != '3') {
        stream.Seek(FStart, soBeginning);
        return false;
    }
    FFound = true;
    FVersion = header[3];
    // The size bytes are taken as they stand (their top bits are not cleared).
    FSize = qint32(header[6]) * (1 << 21) + qint32(header[7]) * (1 << 14) + qint32(header[8]) * (1 << 7)
        + qint32(header[9]) + 10;
    if (header[5] & 0x10)
        FSize += 10;
    // The frames are read where they lie, so a large picture is never loaded; the body
    // ends at the tag's end or at the file's end, whichever comes first.
    const qint64 bodyStart = FStart + 10;
    const qint64 bodyEnd = std::min<qint64>(FStart + FSize, std::max<qint64>(bodyStart, stream.Size()));
    ParseFrames(stream, bodyStart, bodyEnd);
    stream.Seek(FStart, soBeginning);
    return true;
}

void TId3V2Tag::ParseFrames(TWFileStream& stream, qint64 bodyStart, qint64 bodyEnd)
{
    const bool v22 = FVersion == 2;
    const qint64 headerSize = v22 ? 6 : 10;
    qint64 pos = bodyStart;
    std::vector<std::uint8_t> value;
    while (pos < bodyEnd) {
        std::array<std::uint8_t, 10> h {};
        stream.Seek(pos, soBeginning);
        const qint64 got = stream.Read(h.data(), std::min<qint64>(headerSize, bodyEnd - pos));
        if (got < 1 || h[0] < 'A' || h[0] > 'Z')
            break;
        if (got < headerSize)
            break;
        const bytes::View hv(h.data(), h.size());
        const qint64 size = v22 ? bytes::BE24(hv, 3) : bytes::BE32(hv, 4);
        const char* id = reinterpret_cast<const char*>(h.data());
        if (!v22 && id[0] == 'M' && id[1] == 'P' && id[2] == '3')
            break;
        if (size > bodyEnd - pos - headerSize)
            break;
        const id3v2::FrameInfo* info = v22 ? id3v2::FindReadFrame22(id) : id3v2::FindReadFrame23(id);
        if (info) {
            value.resize(size_t(size));
            if (stream.Read(value.data(), size) != size)
                break;
            const QString text = id3v2::DecodeFrameValue(info->kind, bytes::View(value.data(), value.size()));
            // Version 2.2 keeps empty values; the later versions drop them.
            if (v22 || !text.isEmpty())
                FItems << QString::fromLatin1(info->item) + QLatin1Char('=') + text;
        }
        pos += headerSize + size;
    }
}

bool TId3V2Tag::SaveToFile() { return false; }

bool TId3V2Tag::RemoveFromFile() { return false; }

} // namespace fardello
