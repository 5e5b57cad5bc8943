#pragma once

// Where the audio stream of a file starts when tags may stand in front of it.

#include <QtGlobal>

namespace fardello {

class TWFileStream;

// Puts the stream after the ID3v2 tags at its start and answers that offset (0 when there is
// none). As decoders do: a 10-byte header, the synchsafe body size, 10 more bytes when the
// footer flag is set; tags in a row are all skipped.
qint64 SkipId3v2Tags(TWFileStream& stream);

} // namespace fardello
