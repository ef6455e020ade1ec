// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A patch: the parameter table's sound rows with values, a name, and optionally an author and a
// description; and its text file, one "id = value" a line, that a person can read and edit.
// Reading never fails as a whole: each bad line is told in one line and the rest still loads.

#include "params/parameters.h"

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace patch {

// The parameters a patch holds, in the table's order: everything that makes the sound, not the
// microphone, the keyboard's octave or a set that stands for other rows.
std::span<const params::Parameter* const> SoundRows();

// Whether `v` is a value a patch may give `p` (finite, in range, whole where the row counts
// things, a band count the core prepares).
bool Allowed(const params::Parameter& p, double v);

struct Patch {
    std::string name;
    std::string author;                      // may be empty
    std::string description;                 // may be empty
    std::vector<double> values = defaults(); // one per SoundRows() entry, in that order

    // The instrument's own sound, which a first start plays.
    static Patch Init();

    // `p`'s value, or its default when `p` is not a sound row.
    double Get(const params::Parameter& p) const;
    // Sets a sound row's value; anything else is ignored.
    void Set(const params::Parameter& p, double v);
    bool SameSound(const Patch& other) const { return values == other.values; }

private:
    static std::vector<double> defaults();
};

// The name Init carries; the file format calls its text keys these.
inline constexpr std::string_view InitName = "Init";
inline constexpr std::string_view NameKey = "name";
inline constexpr std::string_view AuthorKey = "author";
inline constexpr std::string_view DescriptionKey = "description";

struct Reading {
    Patch patch;
    std::vector<std::string> problems; // one line each: "SOURCE:LINE: what was wrong"
    std::vector<double> extras;        // one per row of Read's `extraRows`: its value or default
};

// Reads patch text. A row that is missing or wrong keeps Init's value; a missing name is
// `fallbackName`. `source` names the file in the problems' lines. `extraRows` are table rows
// that are not sound rows but that this text may also carry (a host's state keeps its switches
// beside the sound). Any bytes.
Reading Read(std::string_view text, std::string_view source, std::string_view fallbackName,
             std::span<const params::Parameter* const> extraRows = {});

// Reads a file; one that cannot be read (missing, a directory, too large) gives Init's sound
// named after the file, and the line that says why.
Reading Load(const std::filesystem::path& file);

// A row beside the sound, and its value, for Write.
struct Extra {
    const params::Parameter* row;
    double value;
};

// The patch as text that Read gives back whole; `extras` follow the sound rows.
std::string Write(const Patch& p, std::span<const Extra> extras = {});

// Writes the patch to `file` through a temporary file renamed into place, making its folder
// if needed. Returns the line that says what failed, or an empty string.
std::string Save(const Patch& p, const std::filesystem::path& file);

// The file name extension of a patch, with its dot.
inline constexpr std::string_view Extension = ".bvpatch";

} // namespace patch
