#pragma once

// The "Xing" and "VBRI" headers that encoders of variable-bitrate files put into the
// first frame: they carry the number of audio frames of the file.

#include "audio/bytes.h"

#include <QtGlobal>

#include <optional>

namespace fardello {

class TMpegHeader;

// The frame count of a Xing or VBRI header in the first bytes of a Layer III frame
// (`frame` starts at the frame header). "Info" headers of constant-bitrate files and
// headers without a frame count give nothing.
std::optional<quint32> VbrFrameCount(const TMpegHeader& header, bytes::View frame);

} // namespace fardello
