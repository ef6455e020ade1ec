// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rendered WAV file, which appears under its name only once it is complete.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

typedef struct sf_private_tag SNDFILE;

namespace render {

// A 32-bit float mono or stereo WAV at 44100 Hz (RF64 past 4 GiB) written to a temporary file
// beside its target; Commit renames it over the target, and an output dropped before that takes its
// temporary file with it, so the target is never partial. Used by one thread at a time (the
// render's).
class OutputFile {
public:
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Removes the temporary file unless Commit succeeded.
    ~OutputFile();

    // Appends `block`, each sample clamped and converted exactly as the output stream does. A
    // stereo file takes `right` beside it, as long.
    std::expected<void, std::string> Write(std::span<const double> block,
                                           std::span<const double> right = {});
    // Completes the file, flushes it to disk and renames it to the target.
    std::expected<void, std::string> Commit();
    // Where the samples go until Commit.
    const std::string& TempPath() const { return tempPath; }

private:
    friend std::expected<std::unique_ptr<OutputFile>, std::string>
    CreateOutputFile(const std::string& target, std::int64_t samples, int channels);
    OutputFile() = default;
    std::unexpected<std::string> failure(const std::string& why) const;

    std::string target;
    std::string tempPath;
    int fd = -1;
    SNDFILE* file = nullptr;
    bool committed = false;
    int channels = 1;
    std::vector<float> converted;
};

// Whether paths `a` and `b` name one file: the same device and inode (a hard or symbolic link
// included), or, where either is missing, the same path once links and dots are resolved. Any
// thread.
bool SameFile(const std::string& a, const std::string& b);

// Starts the output for `target`, sized for about `samples` frames (which picks WAV or RF64), of
// 1 or 2 channels; a target that is a directory or a place that cannot be written to gives one
// line that says so. Any thread.
std::expected<std::unique_ptr<OutputFile>, std::string>
CreateOutputFile(const std::string& target, std::int64_t samples, int channels = 1);

} // namespace render
