#include "update/zunoversion.h"

#include "util/textops.h"

#include <tuple>

namespace fardello {

namespace {

// Only plain decimal digits count: a trailing line break or blank makes the part 0, as does
// anything outside the range a version number can hold (a negative part would otherwise
// turn into a huge unsigned high or low part and beat every real version).
qint32 VersionPart(const QByteArray& text)
{
    if (text.isEmpty())
        return 0;
    qint32 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + (c - '0');
        if (value > 65535)
            return 0;
    }
    return value;
}

} // namespace

TZunoVersion::TZunoVersion(const QByteArray& text)
{
    QByteArray full = text;
    while (CountFields(full, ".") <= 3)
        full += ".0";
    const qsizetype first = full.indexOf('.');
    const qsizetype second = full.indexOf('.', first + 1);
    const qsizetype third = full.indexOf('.', second + 1);
    Major = VersionPart(full.left(first));
    Minor = VersionPart(full.mid(first + 1, second - first - 1));
    Release = VersionPart(full.mid(second + 1, third - second - 1));
    Build = VersionPart(full.mid(third + 1));
}

QByteArray TZunoVersion::ToText() const
{
    return QByteArray::number(Major) + '.' + QByteArray::number(Minor) + '.' +
           QByteArray::number(Release) + '.' + QByteArray::number(Build);
}

bool TZunoVersion::IsNewerThan(const TZunoVersion& other) const
{
    return std::tie(Major, Minor, Release, Build) >
           std::tie(other.Major, other.Minor, other.Release, other.Build);
}

bool TZunoVersion::IsNewerThanParts(quint32 high, quint32 low) const
{
    return std::pair(HighPart(), LowPart()) > std::pair(high, low);
}

} // namespace fardello
