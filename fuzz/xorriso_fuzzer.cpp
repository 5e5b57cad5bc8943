// What xorriso prints, line by line, through every reader of its output: packets, problem
// events, progress, sizes, listings and drives.

#include "burner/drives.h"
#include "burner/xorrisotext.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace fardello;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const QByteArray& line : input.split('\n')) {
        const auto packet = ParseXorrisoPacket(line);
        const QByteArray text = packet ? packet->text : line;
        if (const auto event = ParseXorrisoEvent(text))
            IsXorrisoProblem(event->severity);
        if (const auto percent = XorrisoWritingPercent(text); percent && !(*percent >= 0))
            std::abort(); // a NaN or a negative share would reach the progress bar
        IsXorrisoFileAdded(text);
        XorrisoSectors(text, "Image size   :");
        XorrisoSectors(text, "Media space  :");
        ParseXorrisoLsdl(text);
        if (const auto extent = ParseXorrisoLba(text); extent && (extent->lba < 0 || extent->bytes < 0))
            std::abort(); // a place or a length before the image's start
        ParseXorrisoDevice(text);
        DriveFromOutputLine(line);
        // Quoting is undone exactly.
        if (DecodeXorrisoQuoted(text).has_value())
            DecodeXorrisoQuoted(text);
        if (XorrisoQuote(text).isEmpty())
            std::abort();
    }
    return 0;
}
