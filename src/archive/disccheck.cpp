/*
 * Checks a written medium by running xorriso as a child process and feeding its packet output to a
 * CheckOutputReader. Both entry points first make the device path absolute and read its volume
 * identity. ReadMediumMd5s then runs one pass without read-back and returns the MD5s the medium
 * records. CheckMedium runs a pass with -check_md5_r; when the tree fails its checksum, it runs it
 * again with the load check off. It then sets the medium's files against what the catalog recorded
 * for that medium. A medium the catalog knows gets the verdict stored through RecordCheck, but not
 * when xorriso could not run or the run was cancelled.
 */
#include "archive/disccheck.h"

#include "archive/checkoutput.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <set>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fardello::archive {

namespace {

// Runs xorriso with an argument vector and hands each line of its standard output to the
// reader; its messages are on standard output too (-pkt_output). Answers false with a reason
// when it could not run or was cancelled.
bool RunXorriso(const CheckOptions& options, const std::vector<std::string>& args, CheckOutputReader& reader, std::string& error)
{
    // out[0] is the read end kept here and out[1] becomes the child's standard output; O_CLOEXEC
    // keeps both ends from leaking into the child beyond the dup2 onto descriptor 1.
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        error = std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // Standard input and error go to /dev/null, so xorriso cannot wait on input and all it says
    // arrives on the pipe.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // argv[0] is the program as given; the const_casts only satisfy posix_spawnp's signature, and
    // the strings outlive the call.
    std::vector<char*> argv{const_cast<char*>(options.xorriso.c_str())};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, options.xorriso.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        error = "cannot run " + options.xorriso + ": " + std::strerror(spawned);
        return false;
    }
    bool cancelled = false;
    std::string buffer;
    char chunk[65536];
    for (;;) {
        // With a cancel callback, reads wait in poll for at most 250 ms, so the callback is asked
        // about four times a second even while xorriso is silent; a poll error other than EINTR
        // ends reading like end of output.
        if (options.cancelled) {
            pollfd ready{out[0], POLLIN, 0};
            const int polled = ::poll(&ready, 1, 250);
            if (polled < 0 && errno != EINTR)
                break;
            if (options.cancelled()) {
                cancelled = true;
                ::kill(pid, SIGTERM);
                break;
            }
            // Timeout or interrupt: nothing to read yet, so ask about cancelling again.
            if (polled <= 0)
                continue;
        }
        const ssize_t n = ::read(out[0], chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // Chunks split lines anywhere: whole lines are handed over and the tail after the last
        // newline waits for the next read; e.g. "R:1: a\nI:1: b" gives the line "R:1: a" and keeps
        // "I:1: b".
        buffer.append(chunk, size_t(n));
        size_t start = 0;
        for (size_t end; (end = buffer.find('\n', start)) != std::string::npos; start = end + 1) {
            const std::string_view line(buffer.data() + start, end - start);
            reader.Line(line);
            // Only message packets (channel 'I') go to progress, without their five-character
            // prefix: "I:1: xyz" gives "xyz"; the size test keeps substr(5) in range.
            if (options.progress && line.size() > 4 && line[0] == 'I' && !options.progress(std::string(line.substr(5)))) {
                cancelled = true;
                break;
            }
        }
        // Drops the lines already handed over, also on the cancel path, before xorriso is told to
        // stop.
        buffer.erase(0, start);
        if (cancelled) {
            ::kill(pid, SIGTERM);
            break;
        }
    }
    ::close(out[0]);
    // Text after the last newline, possibly empty, is a final line; Finish then takes a packet
    // still waiting for its continuation.
    reader.Line(buffer);
    reader.Finish();
    int status = 0;
    // The child is reaped even when cancelled; waitpid is retried when a signal interrupts it.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Cancellation is tested before the signal, since the SIGTERM sent above would otherwise be
    // reported as a death by signal.
    if (cancelled) {
        error = "cancelled";
        return false;
    }
    // The exit status is not looked at: only a death by signal fails here, and the outcome is read
    // from the output.
    if (WIFSIGNALED(status)) {
        error = options.xorriso + " ended by signal " + std::to_string(WTERMSIG(status));
        return false;
    }
    return true;
}

std::vector<std::string> ReadArguments(const std::string& device, bool loadCheck, bool readBack)
{
    // A file is named as "stdio:" so that no word of its name is taken for a drive address.
    struct stat st {};
    // Only an existing block device is passed bare; anything else, including a path that stat
    // cannot reach, gets the "stdio:" prefix.
    const bool block = ::stat(device.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
    std::vector<std::string> args{"-no_rc", "-abort_on", "NEVER", "-md5", "on"};
    // The load check is turned off only on CheckMedium's second pass, after the tree failed its
    // checksum.
    if (!loadCheck)
        args.insert(args.end(), {"-md5", "load_check_off"});
    args.insert(args.end(), {"-pkt_output", "on", "-backslash_codes", "encode_output", "-indev", block ? device : "stdio:" + device});
    // Reading every file back against its MD5 is asked for only by CheckMedium; ReadMediumMd5s
    // needs the recorded MD5s alone.
    if (readBack)
        args.insert(args.end(), {"-check_md5_r", "SORRY", "/", "--"});
    // The two -find commands run in every case: the first gives each file's recorded MD5 (md5s),
    // the second lists every file (files).
    args.insert(args.end(), {"-find", "/", "-type", "f", "-exec", "get_md5", "--", "-find", "/", "-type", "f", "--"});
    return args;
}

// A relative path is joined to the working directory, e.g. "a.iso" in /home/x gives
// "/home/x/a.iso"; when getcwd fails, the path is returned unchanged.
std::string Absolute(const std::string& path)
{
    if (!path.empty() && path[0] == '/')
        return path;
    char here[4096];
    return ::getcwd(here, sizeof here) ? std::string(here) + '/' + path : path;
}

} // namespace

std::optional<std::map<std::string, Md5>> ReadMediumMd5s(const std::string& deviceIn, std::string& error, const CheckOptions& options)
{
    const std::string device = Absolute(deviceIn);
    // ReadVolumeIdentity fills error when it answers false.
    if (!ReadVolumeIdentity(device, error))
        return std::nullopt;
    CheckOutputReader reader;
    if (!RunXorriso(options, ReadArguments(device, true, false), reader, error))
        return std::nullopt;
    const CheckOutput& out = reader.Result();
    // MD5s from a tree that did not load or failed its checksum are not returned; the last xorriso
    // message, if any, goes into the reason.
    if (!out.loaded || out.treeDamaged) {
        error = device + ": xorriso could not read the file tree" + (out.messages.empty() ? std::string() : " (" + out.messages.back() + ")");
        return std::nullopt;
    }
    return out.md5s;
}

CheckReport CheckMedium(const std::string& deviceIn, Catalog* catalog, const CheckOptions& options)
{
    CheckReport report;
    const std::string device = Absolute(deviceIn);
    std::string error;
    // Without a volume identity the report keeps its default Failed verdict and nothing is
    // recorded, since no medium can be named.
    report.volume = ReadVolumeIdentity(device, error);
    if (!report.volume) {
        report.failure = error;
        return report;
    }
    if (catalog)
        report.medium = catalog->MediumByVolume(report.volume->volumeId, report.volume->created);
    // A known medium keeps the outcome of the reading as its last check, a failed one too.
    const auto finish = [&](CheckVerdict verdict, std::string failure = {}) {
        report.verdict = verdict;
        report.failure = std::move(failure);
        if (report.medium) {
            const int64_t now = options.now ? options.now : int64_t(std::time(nullptr));
            catalog->RecordCheck(report.medium->id, {now, verdict, int64_t(report.missing.size()),
                                                     int64_t(report.different.size()), int64_t(report.unreadable.size()), device});
            report.recorded = true;
        }
        return report;
    };

    // Not being able to run xorriso, or being cancelled, says nothing about the medium.
    CheckOutputReader reader;
    // A run that could not start or was cancelled returns with the verdict still Failed and
    // recorded stays false.
    if (!RunXorriso(options, ReadArguments(device, true, true), reader, error)) {
        report.failure = error;
        return report;
    }
    CheckOutput out = reader.Result();
    if (out.treeDamaged) {
        // The tree failed its checksum: read it all the same, to tell which files still match.
        CheckOutputReader again;
        if (!RunXorriso(options, ReadArguments(device, false, true), again, error)) {
            report.failure = error;
            return report;
        }
        out = again.Result();
        // The damage found on the first pass is kept, whatever the second pass with the load check
        // off reports.
        out.treeDamaged = true;
    }
    report.messages = out.messages;
    if (!out.loaded)
        return finish(CheckVerdict::Failed, "xorriso could not read the medium's file tree" +
                                                (out.messages.empty() ? std::string() : " (" + out.messages.back() + ")"));
    if (out.noChecksums)
        return finish(CheckVerdict::Failed, "the medium carries no MD5 checksums to read its files against");

    report.treeDamaged = out.treeDamaged;
    // Read errors count on their own only when no file was named unreadable; named files already
    // show the damage.
    report.readErrors = out.otherErrors && out.unreadable.empty();
    report.files = int64_t(out.files.size());
    report.unreadable = out.unreadable;
    // The set starts from the read-back mismatches, drops duplicates and sorts, so a file found by
    // both tests appears once.
    std::set<std::string> different(out.mismatched.begin(), out.mismatched.end());
    const std::set<std::string> onMedium(out.files.begin(), out.files.end());
    if (report.medium) {
        // Each file the catalog recorded for this medium is looked for by its exact path: absent
        // means missing; present with both a catalog MD5 and an image MD5 that differ means
        // different.
        catalog->ForEachFile(report.medium->id, [&](const FileEntry& f) {
            if (!onMedium.count(f.path)) {
                report.missing.push_back(f.path);
                return;
            }
            // What the disc says its file is must be what was recorded when it was written.
            const auto image = out.md5s.find(f.path);
            if (f.md5 && image != out.md5s.end() && image->second != *f.md5)
                different.insert(f.path);
        });
    }
    // Only the image's own MD5s drive the reading back.
    for (const std::string& f : out.files)
        if (!out.md5s.count(f))
            ++report.withoutMd5;
    report.different.assign(different.begin(), different.end());
    const bool damage = report.treeDamaged || report.readErrors || !report.missing.empty() ||
                        !report.different.empty() || !report.unreadable.empty();
    return finish(damage ? CheckVerdict::Damaged : CheckVerdict::Intact);
}

} // namespace fardello::archive
