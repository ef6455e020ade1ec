// SPDX-License-Identifier: GPL-3.0-or-later
#include "render/output_file.h"

#include "audio/source.h"
#include "render/notes.h"

#include <sndfile.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <unistd.h>

namespace render {
namespace {

std::string quoted(const std::string& s) {
    return "\"" + s + "\"";
}

// A fresh name beside `target`: hidden, so that a file manager does not show the half-written
// file, and random, so that two renders to the same target do not meet.
std::string tempNameFor(const std::filesystem::path& target, std::mt19937_64& rng) {
    static constexpr char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix;
    for (int i = 0; i < 8; ++i)
        suffix += digits[rng() % (sizeof digits - 1)];
    return (target.parent_path() / ("." + target.filename().string() + "." + suffix + ".part"))
        .string();
}

} // namespace

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    if (std::filesystem::equivalent(a, b, ec))
        return true;
    const std::filesystem::path ra = std::filesystem::weakly_canonical(a, ec);
    if (ec)
        return false;
    const std::filesystem::path rb = std::filesystem::weakly_canonical(b, ec);
    return !ec && ra == rb;
}

std::expected<std::unique_ptr<OutputFile>, std::string> CreateOutputFile(const std::string& target,
                                                                         std::int64_t samples) {
    std::unique_ptr<OutputFile> out(new OutputFile());
    out->target = target;
    std::error_code ec;
    if (std::filesystem::is_directory(target, ec))
        return out->failure("it is a directory");
    std::mt19937_64 rng(std::random_device{}());
    for (int attempt = 0; out->fd < 0 && attempt < 16; ++attempt) {
        out->tempPath = tempNameFor(target, rng);
        // 0666 leaves the permissions to the user's umask, as for any new file.
        out->fd = ::open(out->tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (out->fd < 0 && errno != EEXIST)
            return out->failure(std::strerror(errno));
    }
    if (out->fd < 0)
        return out->failure("no free temporary name beside it");
    SF_INFO info{};
    info.samplerate = int(SampleRate);
    info.channels = 1;
    // A WAV header counts its data in 32 bits; past that (about 6.7 hours) RF64 takes over.
    const bool large = samples > (std::int64_t(0xFFFFFFFF) - 4096) / std::int64_t(sizeof(float));
    info.format = (large ? SF_FORMAT_RF64 : SF_FORMAT_WAV) | SF_FORMAT_FLOAT;
    out->file = sf_open_fd(out->fd, SFM_WRITE, &info, SF_FALSE);
    if (!out->file)
        return out->failure(sf_strerror(nullptr));
    return out;
}

OutputFile::~OutputFile() {
    if (file)
        sf_close(file);
    if (fd >= 0)
        ::close(fd);
    if (!committed && !tempPath.empty())
        ::unlink(tempPath.c_str());
}

std::expected<void, std::string> OutputFile::Write(std::span<const double> block) {
    converted.resize(block.size());
    for (std::size_t i = 0; i < block.size(); ++i)
        converted[i] = audio::OutputSample(block[i]);
    const auto n = sf_count_t(converted.size());
    if (sf_writef_float(file, converted.data(), n) != n)
        return failure(sf_strerror(file));
    return {};
}

std::expected<void, std::string> OutputFile::Commit() {
    const int err = sf_close(file);
    file = nullptr;
    if (err != 0)
        return failure(sf_error_number(err));
    // The data reaches the disk before the name does, so a crash leaves the old file or the new.
    const bool synced = ::fsync(fd) == 0;
    const int syncErr = errno;
    const bool closed = ::close(fd) == 0;
    fd = -1;
    if (!synced || !closed)
        return failure(std::strerror(synced ? errno : syncErr));
    if (std::rename(tempPath.c_str(), target.c_str()) != 0)
        return failure(std::strerror(errno));
    committed = true;
    return {};
}

std::unexpected<std::string> OutputFile::failure(const std::string& why) const {
    return std::unexpected("cannot write " + quoted(target) + ": " + why);
}

} // namespace render
