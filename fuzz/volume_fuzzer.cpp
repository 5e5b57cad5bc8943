// The volume descriptors of a disc or image, as check reads them to recognise a medium.

#include "archive/volumedescriptor.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fardello::archive::ParseVolumeDescriptors(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
