#pragma once

// The filter that leaves out files already archived: the same source path, size and
// modification time as a file on a recorded medium not forgotten, or, by content, the same
// size and MD5 (a moved or renamed file; only files whose size is recorded are hashed).

#include "app/core/addfilter.h"
#include "archive/knownfiles.h"

#include <QByteArray>
#include <QString>

#include <unordered_set>
#include <vector>

namespace fardello {

class ArchivedFilter : public AddFilter {
public:
    ArchivedFilter(const archive::KnownFiles& known, bool byContent) : m_known(known), m_byContent(byContent) {}
    bool Skip(const QString& folder, QStringView name, qint64 size, qint64 mtimeNs) override;

    qint64 Skipped() const { return m_skipped; }
    // The media that hold the files left out.
    qint64 MediaCount() const { return qint64(m_media.size()); }
    qint64 Hashed() const { return m_hashed; }

private:
    const archive::KnownFiles& m_known;
    bool m_byContent;
    QString m_folder; // the folder asked for last, and its bytes
    QByteArray m_folderBytes;
    std::vector<int64_t> m_found;
    std::unordered_set<int64_t> m_media;
    qint64 m_skipped = 0;
    qint64 m_hashed = 0;
};

} // namespace fardello
