/*
 * Builds a file's new contents by streaming the pieces in order into a QSaveFile on the same name.
 * Byte arrays are written as they are, and ranges are copied from the old file in 64 KiB chunks.
 * The file is replaced only by the commit at the end; an early return or a caught exception
 * discards the temporary.
 */
#include "audio/filerewrite.h"

#include "audio/wfilestream.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <exception>
#include <vector>

namespace fardello {

bool RewriteFile(const QString& fileName, const std::vector<TFilePiece>& pieces)
{
    try {
        TWFileStream source(fileName, kModeReadShareRead);
        const qint64 size = source.Size();
        QSaveFile target(fileName);
        if (!target.open(QIODevice::WriteOnly))
            return false;
        std::vector<char> buffer(size_t(1) << 16);
        for (const TFilePiece& piece : pieces) {
            if (const auto* bytes = std::get_if<QByteArray>(&piece)) {
                if (target.write(*bytes) != bytes->size())
                    return false;
                continue;
            }
            const TFileRange range = std::get<TFileRange>(piece);
            // Ranges are checked against the old size read at the start. An empty range, where
            // start equals end, copies nothing.
            if (range.start < 0 || range.end > size || range.start > range.end)
                return false;
            source.Seek(range.start, soBeginning);
            for (qint64 left = range.end - range.start; left > 0;) {
                const qint64 got = source.Read(buffer.data(), std::min<qint64>(left, qint64(buffer.size())));
                // A short or failed read stops the rewrite so that no gap is left in the output.
                if (got <= 0 || target.write(buffer.data(), got) != got)
                    return false;
                left -= got;
            }
        }
        // Keep the file's permissions.
        target.setPermissions(QFileInfo(fileName).permissions());
        return target.commit();
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace fardello
