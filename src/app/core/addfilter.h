#pragma once

// A test a file passes before it is added (Data mode): a filter answering true leaves it out
// quietly; that is no refusal (the packer's --new-only and the window's "Skip files already
// archived" leave out what is on a recorded medium). The filter counts what it left out.

#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <limits>

namespace fardello {

class AddFilter {
public:
    virtual ~AddFilter() = default;
    // The file folder + "/" + name (folder holds no trailing separator) with its size and
    // modification time in nanoseconds since 1970.
    virtual bool Skip(const QString& folder, QStringView name, qint64 size, qint64 mtimeNs) = 0;
};

// A modification time the caller did not read: the list reads it when a filter needs it.
inline constexpr qint64 UnknownTime = std::numeric_limits<qint64>::min();

} // namespace fardello
