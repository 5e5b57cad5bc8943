#pragma once

// What each source looked like when a job started (size, modification and change times), so
// that a file changed or gone while it was written fails the medium instead of reaching it
// cut short or mixed: the tools pad a file that shrinks, and their read-back only checks the
// image against what they read.

#include <QByteArray>
#include <QStringList>
#include <vector>

namespace fardello {

struct BurnFile;

class SourceStamps {
  public:
    // Looks at every source now; the sources already gone are answered.
    QStringList Take(const std::vector<BurnFile>& files);
    // The sources that changed since Take, or are gone, as the project names them.
    QStringList Changed(const std::vector<BurnFile>& files) const;
    // The modification time (ns since 1970) the index-th file had at Take; 0 when unknown.
    qint64 MtimeNs(size_t index) const
    {
        return index < m_stamps.size() ? m_stamps[index].mtimeNs : 0;
    }

  private:
    struct Stamp {
        bool present = false;
        qint64 size = 0;
        qint64 mtimeNs = 0;
        qint64 ctimeNs = 0;
        bool operator==(const Stamp&) const = default;
    };
    static Stamp Look(const QByteArray& path);

    std::vector<Stamp> m_stamps;
};

// The sentence that fails a medium for them: the count and the first few names.
QString ChangedSourcesText(const QStringList& changed);

} // namespace fardello
