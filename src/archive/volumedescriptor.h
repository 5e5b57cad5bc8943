#pragma once

// Recognising a disc or image by its ISO 9660 primary volume descriptor: the volume ID and
// the volume creation time the burner stamped into it, unique per medium.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fardello::archive {

struct VolumeIdentity {
    std::string volumeId; // trailing blanks taken off
    std::string created; // the creation time's 16 digits "YYYYMMDDhhmmsscc", empty when unset
    int64_t blocks = 0; // the volume space size, in blocks of blockSize
    int blockSize = 2048;
};

// The descriptor set as it stands from sector 16 on (2048 bytes a sector): the first primary
// volume descriptor before the set terminator, or no value.
std::optional<VolumeIdentity> ParseVolumeDescriptors(std::string_view fromSector16);

// The 16 digits of a volume time (UTC) for xorriso's -volume_date: the burner stamps each
// medium with the time it was made, to the hundredth of a second, so that no two share one.
std::string VolumeTimeDigits(int64_t unixSeconds, int hundredths);

// Reads the descriptors of an image file or a device; on failure answers no value and says why.
std::optional<VolumeIdentity> ReadVolumeIdentity(const std::string& path, std::string& error);

} // namespace fardello::archive
