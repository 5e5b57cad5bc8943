// A search pattern as find and the window take it from the user, and a path it is matched
// against: the input up to the first NUL is the pattern, the rest the path.

#include "archive/searchpattern.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\0');
    const std::string_view pattern = input.substr(0, split);
    const std::string_view path = split == std::string_view::npos ? input : input.substr(split + 1);
    for (const bool ignoreCase : {false, true}) {
        const fardello::archive::SearchPattern search(pattern, ignoreCase);
        search.Matches(path);
        search.IndexQuery();
    }
    return 0;
}
