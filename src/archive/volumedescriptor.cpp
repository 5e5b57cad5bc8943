/*
 * Finds a medium's identity in the ISO 9660 volume descriptor set that starts at sector 16.
 * ReadVolumeIdentity reads up to 32 sectors from that offset of a file or device and hands the
 * bytes to ParseVolumeDescriptors, which walks the sectors until it finds the first primary
 * descriptor, meets the terminator, or meets a sector without the standard identifier.
 * VolumeTimeDigits produces the same 16-digit form that the parser reads back from a descriptor.
 */
#include "archive/volumedescriptor.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace fardello::archive {

namespace {

constexpr size_t SectorSize = 2048;
// The bound on how many sectors are read and scanned; a set with no primary descriptor among them
// counts as no value.
constexpr int MaxDescriptors = 32; // a real set has a handful

uint32_t LittleEndian(const unsigned char* p, int bytes)
{
    uint32_t v = 0;
    // Builds the value from the highest byte down; for bytes 00 08 with a count of 2 this yields
    // 0x0800 = 2048.
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

} // namespace

std::optional<VolumeIdentity> ParseVolumeDescriptors(std::string_view data)
{
    // Scans only whole sectors: with 5000 bytes of data, sectors 0 and 1 are looked at and the
    // partial third is ignored.
    for (int n = 0; n < MaxDescriptors && size_t(n + 1) * SectorSize <= data.size(); ++n) {
        const auto* d = reinterpret_cast<const unsigned char*>(data.data()) + size_t(n) * SectorSize;
        // A sector without the standard identifier ends the set, so anything after it is never
        // treated as a descriptor.
        if (std::memcmp(d + 1, "CD001", 5) != 0)
            return std::nullopt;
        if (d[0] == 255) // the set terminator
            return std::nullopt;
        // Other descriptor types (boot record, supplementary) are skipped until the primary one is
        // found.
        if (d[0] != 1)
            continue;
        VolumeIdentity v;
        // Volume identifier: bytes 40-71, padded with blanks.
        v.volumeId.assign(reinterpret_cast<const char*>(d + 40), 32);
        while (!v.volumeId.empty() && (v.volumeId.back() == ' ' || v.volumeId.back() == '\0'))
            v.volumeId.pop_back();
        // Volume space size (both-endian, little half first) and logical block size.
        v.blocks = LittleEndian(d + 80, 4);
        v.blockSize = int(LittleEndian(d + 128, 2));
        // Volume creation date and time: 16 digits and a time zone byte at 813; all zeros
        // (digits or bytes) when not set.
        const std::string digits(reinterpret_cast<const char*>(d + 813), 16);
        // Partial dates (a non-digit anywhere) and the all-'0' unset form both leave created
        // empty.
        if (digits.find_first_not_of("0123456789") == std::string::npos && digits != std::string(16, '0'))
            v.created = digits;
        return v;
    }
    return std::nullopt;
}

std::string VolumeTimeDigits(int64_t unixSeconds, int hundredths)
{
    const time_t t = time_t(unixSeconds);
    struct tm utc {};
    gmtime_r(&t, &utc);
    char digits[32];
    // The year is kept to four digits and the hundredths are clamped to 0..99; for example, 0
    // seconds with 5 hundredths gives "1970010100000005".
    std::snprintf(digits, sizeof digits, "%04d%02d%02d%02d%02d%02d%02d", (utc.tm_year + 1900) % 10000, utc.tm_mon + 1, utc.tm_mday,
                  utc.tm_hour, utc.tm_min, utc.tm_sec, std::clamp(hundredths, 0, 99));
    return digits;
}

std::optional<VolumeIdentity> ReadVolumeIdentity(const std::string& path, std::string& error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::string data(SectorSize * MaxDescriptors, '\0');
    ssize_t got = 0;
    while (size_t(got) < data.size()) {
        // Reading starts at byte 16 * 2048 = 32768; a short read, such as on a small image, is
        // accepted and parsed as far as it goes.
        const ssize_t n = ::pread(fd, data.data() + got, data.size() - size_t(got), off_t(16 * SectorSize) + got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    // errno is captured only when nothing was read and before close can change it; a partial read
    // is reported by the parser instead.
    const int readError = got == 0 ? errno : 0;
    ::close(fd);
    data.resize(size_t(got));
    std::optional<VolumeIdentity> v = ParseVolumeDescriptors(data);
    if (!v)
        error = path + ": " + (readError ? std::strerror(readError) : "not an ISO 9660 image or disc (no primary volume descriptor)");
    return v;
}

} // namespace fardello::archive
