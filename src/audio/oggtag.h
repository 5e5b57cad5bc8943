#pragma once

// The Vorbis comment header of an Ogg Vorbis file, read with libogg and libvorbis: the
// first page's stream, its identification header, then the comment and setup headers.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace fardello {

struct TOggVorbisLibraries;

class TOggTag {
public:
    explicit TOggTag(const QString& fileName);

    // Reads the three headers; answers false (and keeps nothing) when the file cannot be
    // opened, the libraries are missing or the headers cannot be read.
    bool Read(const TOggVorbisLibraries& libraries);

    bool Found() const { return FFound; }
    const QByteArray& Vendor() const { return FVendor; }
    // One "name=value" line per comment.
    const QStringList& Comments() const { return FComments; }

private:
    QString FFileName;
    QByteArray FVendor;
    QStringList FComments;
    bool FFound = false;
};

} // namespace fardello
