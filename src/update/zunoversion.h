#pragma once

// A four-number program version as the maker's update page publishes it ("2.27.0.81").

#include <QByteArray>
#include <QtGlobal>

namespace fardello {

class TZunoVersion {
  public:
    TZunoVersion() = default;
    // Missing numbers count as 0 ("2.26" is 2.26.0.0); a part that is not a plain decimal
    // number, or lies outside 0..65535, is 0. Everything after the third dot is the build.
    explicit TZunoVersion(const QByteArray& text);

    qint32 Major = 0;
    qint32 Minor = 0;
    qint32 Release = 0;
    qint32 Build = 0;

    quint32 HighPart() const { return (quint32(Major) << 16) + quint32(Minor); }
    quint32 LowPart() const { return (quint32(Release) << 16) + quint32(Build); }
    QByteArray ToText() const;
    bool IsValid() const { return qint64(Major) + Minor + Release + Build > 0; }

    bool IsNewerThan(const TZunoVersion& other) const;
    bool IsNewerThanParts(quint32 high, quint32 low) const;
};

} // namespace fardello
