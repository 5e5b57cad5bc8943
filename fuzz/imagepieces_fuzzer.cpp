// The directory records of an image being written, as the burner reads them to know where each
// file's data lies while it follows the writer.

#include "burner/imagehasher.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace fardello;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto read = [&](qint64 offset, char* into, qint64 length) {
        if (offset < 0 || length < 0 || offset > qint64(size) || length > qint64(size) - offset)
            return false;
        std::memcpy(into, data + offset, size_t(length));
        return true;
    };
    std::pair<qint64, qint64> last{-1, 0};
    for (const ImagePiece& piece : FindImagePieces(read)) {
        // One span each, in the order of the data, each once (two records may give one place
        // two lengths).
        if (piece.spans.size() != 1 || piece.spans.front().second <= 0 || piece.spans.front() <= last)
            std::abort();
        last = piece.spans.front();
    }
    return 0;
}
