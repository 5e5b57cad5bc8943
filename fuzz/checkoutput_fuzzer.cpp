// What xorriso prints while checking a medium, as check reads it.

#include "archive/checkoutput.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    fardello::archive::ParseCheckOutput(text);
    fardello::archive::UnquoteXorrisoWord(text);
    fardello::archive::UnescapeOctal(text);
    return 0;
}
