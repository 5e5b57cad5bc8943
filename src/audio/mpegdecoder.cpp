/*
 * Chooses a layer decoder from the loader's first frame header and derives the byte size of one
 * decoded 16-bit frame. Decode always returns no data.
 */
#include "audio/mpegdecoder.h"

#include "audio/frameloader.h"
#include "audio/mpegheader.h"

namespace fardello {

TL1Dec::TL1Dec(const TMpegHeader& header) : TLayerDecoder(header.SamplesPerFrame(), header.Channels()) {}
TL2Dec::TL2Dec(const TMpegHeader& header) : TLayerDecoder(header.SamplesPerFrame(), header.Channels()) {}
TL3Dec::TL3Dec(const TMpegHeader& header) : TLayerDecoder(header.SamplesPerFrame(), header.Channels()) {}

bool TMpDec::Open(TFrameLoader& loader)
{
    const TMpegHeader& header = loader.FirstHeader();
    if (!loader.Opened() || !header.IsValid())
        return false;
    // Layer indices 0, 1 and 2 select TL1Dec, TL2Dec and TL3Dec. Any other index fails and leaves
    // FLayer at -1.
    switch (header.LayerIndex()) {
    case 0:
        FLayerDecoder = std::make_unique<TL1Dec>(header);
        break;
    case 1:
        FLayerDecoder = std::make_unique<TL2Dec>(header);
        break;
    case 2:
        FLayerDecoder = std::make_unique<TL3Dec>(header);
        break;
    default:
        return false;
    }
    FLayer = header.LayerIndex();
    // Example: 1152 samples per frame in stereo give 1152 * 2 * 2 = 4608 bytes.
    FDecodedFrameSize = FLayerDecoder->SamplesPerFrame() * header.Channels() * 2;
    return true;
}

bool TMpDec::Decode(void*, qint32& count)
{
    count = 0;
    return false;
}

} // namespace fardello
