/*
 * Records each source's size and times when a job starts and compares them later, by position in
 * the same file list, to name the sources that changed or went away. ChangedSourcesText turns
 * those names into the failure sentence.
 */
#include "burner/sourcestamps.h"

#include "burner/burnproject.h"
#include "app/core/formatting.h"
#include "burner/burntexts.h"

#include <sys/stat.h>

namespace fardello {

SourceStamps::Stamp SourceStamps::Look(const QByteArray& path)
{
    // The tools follow links to files, so the file itself is what counts.
    struct stat st;
    // Anything missing, or not a regular file once links are followed, gives a stamp with present
    // false.
    if (::stat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    return {true, qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
            qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

QStringList SourceStamps::Take(const std::vector<BurnFile>& files)
{
    m_stamps.clear();
    m_stamps.reserve(files.size());
    QStringList gone;
    for (const BurnFile& f : files) {
        m_stamps.push_back(Look(f.diskPath));
        if (!m_stamps.back().present)
            gone << f.source;
    }
    return gone;
}

QStringList SourceStamps::Changed(const std::vector<BurnFile>& files) const
{
    QStringList changed;
    // All four fields are compared, so a file that was gone at Take and is still gone compares
    // equal.
    for (size_t i = 0; i < files.size() && i < m_stamps.size(); ++i)
        if (!(Look(files[i].diskPath) == m_stamps[i]))
            changed << files[i].source;
    return changed;
}

QString ChangedSourcesText(const QStringList& changed)
{
    constexpr qsizetype Named = 10;
    QString text = BurnCount(changed.size(),
                             "%1 file changed or went away while it was written, so the medium "
                             "does not hold it as it is now:",
                             "%1 files changed or went away while they were written, so the "
                             "medium does not hold them as they are now:");
    for (qsizetype i = 0; i < changed.size() && i < Named; ++i)
        text += QLatin1Char('\n') + changed[i];
    // With 13 names, 10 are listed and the rest read "(and 3 more)".
    if (changed.size() > Named)
        text += QLatin1Char('\n') + BurnText("(and %1 more)").arg(FormatCount(changed.size() - Named));
    return text;
}

} // namespace fardello
