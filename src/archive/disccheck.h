#pragma once

// Checking a written medium (an image file or a disc in a drive): recognised by its volume
// descriptor, every file read back by xorriso against the MD5 recorded in the image, and the
// image's files held against what the catalog recorded for that medium. The result is recorded
// as the medium's last check.

#include "archive/catalog.h"
#include "archive/volumedescriptor.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fardello::archive {

struct CheckOptions {
    std::string xorriso = "xorriso"; // looked for in PATH unless it holds a slash
    // Each message xorriso gives while reading (its progress lines among them); answer false
    // to cancel: the check then fails and nothing is recorded.
    std::function<bool(const std::string& message)> progress;
    // Asked about four times a second while xorriso runs, so that a Cancel is heard even while
    // a slow drive keeps it quiet; true cancels as progress answering false does.
    std::function<bool()> cancelled;
    int64_t now = 0; // when the check is recorded, seconds since 1970; 0 for the clock
};

struct CheckReport {
    CheckVerdict verdict = CheckVerdict::Failed;
    std::string failure; // why it could not be checked (Failed)
    std::optional<VolumeIdentity> volume;
    std::optional<MediumInfo> medium; // none: a medium the catalog does not know
    std::vector<std::string> missing; // recorded, but not on the medium
    std::vector<std::string> different; // contents differ from the MD5 of the image or catalog
    std::vector<std::string> unreadable;
    bool treeDamaged = false; // the medium's directory tree failed its own checksum
    bool readErrors = false; // xorriso met read errors it did not put on a file
    int64_t files = 0; // files on the medium
    int64_t withoutMd5 = 0; // files the image has no MD5 for: not read back
    std::vector<std::string> messages; // xorriso's complaints, for the user
    bool recorded = false; // the check was recorded as the medium's last
};

// The MD5 of each file as the image or disc records it (xorriso -md5 on wrote them), by path
// on the medium: what the burner records, read back rather than hashed twice. No value, with
// the reason, when the medium cannot be read.
std::optional<std::map<std::string, Md5>> ReadMediumMd5s(const std::string& device, std::string& error,
                                                         const CheckOptions& options = {});

// catalog may be null (no catalog yet): the medium is then checked against its own MD5s.
CheckReport CheckMedium(const std::string& device, Catalog* catalog, const CheckOptions& options = {});

} // namespace fardello::archive
