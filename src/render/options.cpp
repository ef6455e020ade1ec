// SPDX-License-Identifier: GPL-3.0-or-later
#include "render/options.h"

#include "carrier/carrier.h"
#include "cli/sound_flags.h"
#include "patch/factory.h"
#include "patch/sound.h"
#include "render/notes.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <set>
#include <string_view>

namespace render {
namespace {

using Failure = std::unexpected<std::string>;

std::string inQuotes(std::string_view s) {
    return "\"" + std::string(s) + "\"";
}

// The finite test is needed besides the sign test: NaN < 0 is false, and positive infinity is not
// negative either. Zero passes, so "--gain=0" is valid. The option's name goes into the message
// because several options share this check.
std::expected<double, std::string> nonNegative(std::string_view name, std::string_view text) {
    const auto v = params::ParseNumber(text);
    if (!v || !std::isfinite(*v) || *v < 0)
        return Failure(std::string(name) + " must be a finite number of 0 or more, not " +
                       inQuotes(text));
    return *v;
}

// The band counts joined by `separator`, the last two by `last`.
std::string bandCountList(std::string_view separator, std::string_view last) {
    const auto& counts = params::BandCounts;
    std::string all;
    // The first count gets nothing in front of it, even if it were the only one. With ", " and "
    // or ", three counts a, b and c would give "a, b or c"; with "|" for both, "a|b|c".
    for (std::size_t i = 0; i < counts.size(); ++i)
        all += std::string(i == 0                   ? ""
                           : i + 1 == counts.size() ? last
                                                    : separator) +
               std::to_string(counts[i]);
    return all;
}

// The whole text must be one integer that BandCounts lists. from_chars stops at the first
// character it cannot use, so "16x" parses as 16 but leaves ptr short of end and is refused.
std::expected<int, std::string> bandCount(std::string_view text) {
    int v = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, v);
    const auto& counts = params::BandCounts;
    if (text.empty() || ec != std::errc() || ptr != end ||
        std::find(counts.begin(), counts.end(), v) == counts.end())
        return Failure("--bands must be " + bandCountList(", ", " or ") + ", not " +
                       inQuotes(text));
    return v;
}

// "SECONDS[,SECONDS...]", each 0 or more and later than the one before.
std::expected<std::vector<double>, std::string> freezeTimes(std::string_view text) {
    std::vector<double> times;
    for (std::size_t start = 0;;) {
        // find() returns npos when no comma is left; the min turns that into the end of the text,
        // which bounds the last piece and gives the loop its exit test.
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const auto t = params::ParseNumber(text.substr(start, comma - start));
        // Times must rise strictly, so "1,1" fails as well as "2,1". The first piece has no back()
        // to compare with, hence the empty() test. A comma at the end starts one more, empty
        // piece, so "1," is refused too.
        if (!t || !std::isfinite(*t) || *t < 0 || (!times.empty() && *t <= times.back()))
            return Failure("--freeze-at must be SECONDS[,SECONDS...], each 0 or more and later "
                           "than the one before, not " +
                           inQuotes(text));
        times.push_back(*t);
        if (comma == text.size())
            return times;
        start = comma + 1;
    }
}

std::string presetList(std::string_view separator) {
    std::string all;
    for (const std::string& name : carrier::PresetNames())
        all += (all.empty() ? "" : std::string(separator)) + name;
    return all;
}

// Splits at commas as freezeTimes() does. One bad name refuses the whole list, and a repeat is
// dropped while the order of first mention is kept: "choir,organ,choir" gives choir, organ.
std::expected<std::vector<std::string>, std::string> carrierList(std::string_view text) {
    std::vector<std::string> names;
    for (std::size_t start = 0;;) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string name(text.substr(start, comma - start));
        // The carrier made here is thrown away; only whether one can be made matters.
        if (!carrier::NewCarrier(name))
            return Failure("unknown carrier " + inQuotes(name) + " (the carriers are " +
                           presetList(", ") + ")");
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
        if (comma == text.size())
            return names;
        start = comma + 1;
    }
}

// Stores `value` for option `name` (its long spelling) into `o`.
std::expected<void, std::string> apply(Options& o, std::string_view name,
                                       const std::string& value) {
    // Works for any field that the parsed value can be assigned to. A failed parse leaves the
    // field as it was and passes its message on.
    auto store = [](auto& field, auto parsed) -> std::expected<void, std::string> {
        if (!parsed)
            return Failure(parsed.error());
        field = *parsed;
        return {};
    };
    // The name has already passed takesValue(), so the final return serves the plain text options,
    // which cannot fail here. A name added to takesValue() without a branch here would be accepted
    // and ignored; --patch has its branch in ParseArgs() instead.
    if (name == "--voice")
        o.voice = value;
    else if (name == "--midi")
        o.midi = value;
    else if (name == "--notes")
        o.notes = value;
    else if (name == "--output")
        o.output = value;
    else if (name == "--carriers")
        return store(o.carriers, carrierList(value));
    else if (name == "--bands")
        return store(o.bands, bandCount(value));
    else if (name == "--mix")
        return store(o.mix, cli::NumberIn(name, value, params::VoiceMix));
    else if (name == "--volume")
        return store(o.volume, nonNegative(name, value));
    else if (name == "--gain")
        return store(o.gain, nonNegative(name, value));
    else if (name == "--tail")
        return store(o.tail, nonNegative(name, value));
    else if (name == "--freeze-at")
        return store(o.freezeAt, freezeTimes(value));
    else if (cli::IsSoundFlag(name))
        return cli::ApplySoundFlag(o.sound, name, value);
    return {};
}

// The options a patch sets, which may be given again after it.
constexpr std::string_view PatchOptions[] = {"--carriers", "--bands", "--mix", "--volume",
                                             "--gain"};

// A file when one is there, else a factory patch by name or slug.
std::expected<patch::Reading, std::string> findPatch(const std::string& name) {
    // With an error code exists() reports failure instead of throwing, and a path that cannot be
    // examined counts as no file. A file wins over a factory patch of the same name.
    std::error_code ec;
    if (std::filesystem::exists(name, ec))
        return patch::Load(name);
    if (const patch::FactoryPatch* f = patch::FindFactory(name))
        return patch::Reading{f->patch, {}, {}};
    return Failure("--patch: no file and no factory patch " + inQuotes(name) +
                   " (--list-patches lists them)");
}

// Overwrites the fields behind PatchOptions and the whole of sound, so the two must agree: a field
// set here but not released in ParseArgs() could not be given again after the patch. Paths, tail
// and freeze times stay as they are.
void applyPatch(Options& o, const patch::Patch& p) {
    o.carriers = patch::CarriersOf(p);
    o.bands = int(p.Get(params::Bands));
    o.mix = p.Get(params::VoiceMix);
    o.volume = p.Get(params::Volume);
    o.gain = p.Get(params::VoiceGain);
    o.sound = patch::SoundOf(p);
}

// Decides whether ParseArgs() reads a value for the name. It knows long names only: "-o" is turned
// into "--output" first, and switches such as --quiet are dealt with before this is asked.
bool takesValue(std::string_view name) {
    static constexpr std::string_view valued[] = {
        "--voice", "--midi",   "--notes", "--output", "--carriers",  "--bands",
        "--mix",   "--volume", "--gain",  "--tail",   "--freeze-at", "--patch"};
    return cli::IsSoundFlag(name) ||
           std::find(std::begin(valued), std::end(valued), name) != std::end(valued);
}

// Runs once all arguments are read, since options may come in any order. The first problem found
// is the one reported.
std::expected<void, std::string> complete(const Options& o) {
    if (o.voice.empty())
        return Failure("missing --voice VOICE.wav (see --help)");
    if (o.midi && o.notes)
        return Failure("give either --midi or --notes, not both");
    if (!o.midi && !o.notes)
        return Failure("missing --midi CHORDS.mid or --notes LIST (see --help)");
    // "--midi=" sets the option to an empty text, which passes the tests above for a missing one.
    // An empty --notes is not caught here; ParseNoteList() refuses it.
    if (o.midi && o.midi->empty())
        return Failure("--midi needs a file name");
    if (o.output.empty())
        return Failure("missing -o OUT.wav (see --help)");
    return {};
}

} // namespace

std::string Usage() {
    using params::ShortestText;
    // The defaults in the text are read from a fresh Options, so they follow the struct when it
    // changes.
    const Options d;
    return "usage: brimvale-render --voice VOICE.wav (--midi CHORDS.mid | --notes LIST) -o "
           "OUT.wav\n"
           "                       [--carriers LIST] [--bands " +
           bandCountList("|", "|") +
           "] [--mix X]\n"
           "                       [--volume X] [--gain X] [--tail SECONDS] [--quiet]\n"
           "                       [--clarity] [--attack MS] [--follow A,R] [--level auto|fixed]\n"
           "                       [--unvoiced X] [--formant SEMITONES] [--band-stages N]\n"
           "                       [--envelope smooth|rectified] [--gate DB]\n"
           "                       [--voice-highpass on|off] [--freeze-at SECONDS[,SECONDS...]]\n"
           "                       [--patch NAME|FILE]\n"
           "       brimvale-render --list-patches | --help | --version\n"
           "\n"
           "Vocodes a recorded voice with Brimvale's engine and writes a 32-bit float mono WAV\n"
           "at " +
           ShortestText(SampleRate) +
           " Hz, as long as the voice plus the tail.\n"
           "\n"
           "  --voice FILE     the voice: WAV, FLAC, Ogg or another format libsndfile reads\n"
           "  --midi FILE      a standard MIDI file: its notes with their velocities, the\n"
           "                   sustain pedal, all notes/sound off and pitch bend (2 semitones)\n"
           "  --notes LIST     the notes as time-stamped chords, in seconds: each chord is the\n"
           "                   set of notes that sound from then on, '-' releases everything,\n"
           "                   e.g. \"0:48,52,55; 2.5:-; 3:50,53,57; 6:-\" (velocity 100)\n"
           "  -o, --output FILE  the WAV file to write\n"
           "  --carriers LIST  carrier timbres, any of " +
           presetList(", ") + " (default " + d.carriers.front() +
           ")\n"
           "  --bands N        vocoder bands: " +
           bandCountList(", ", " or ") + " (default " + std::to_string(d.bands) +
           ")\n"
           "  --mix X          voice mix, 0 plain carrier to 1 fully vocoded (default " +
           ShortestText(d.mix) +
           ")\n"
           "  --volume X       output volume (default " +
           ShortestText(d.volume) +
           ")\n"
           "  --gain X         gain on the voice before the vocoder (default " +
           ShortestText(d.gain) +
           ")\n"
           "  --tail SECONDS   extra time rendered after the voice ends (default " +
           ShortestText(d.tail) +
           ")\n"
           "  --patch NAME|FILE  a factory patch (by name) or a patch file: every sound\n"
           "                   setting above and below; the flags after it change it\n"
           "  --list-patches   lists the factory patches\n"
           "  --freeze-at SECONDS[,SECONDS...]\n"
           "                   freeze (the bands hold the voice's last levels) switches on at\n"
           "                   the first time, off at the second, and so on\n"
           "  -q, --quiet      no progress bar\n"
           "\n"
           "Sound options (each neutral by default, which is the instrument's own sound):\n" +
           cli::SoundFlagsUsage() + "  -h, --help       this text\n" +
           "  --version        print the version and exit\n";
}

std::string PatchList() {
    std::string out;
    int position = 0;
    for (const patch::FactoryPatch& f : patch::Factory()) {
        out += std::to_string(position++) + "  " + f.slug + "  " + f.patch.name;
        if (!f.patch.description.empty())
            out += ": " + f.patch.description;
        out += "\n";
    }
    return out;
}

std::expected<Options, std::string> ParseArgs(std::span<const std::string> args) {
    Options o;
    // The base is chosen from the whole list before any flag is applied, so --clarity works from
    // any position: "--unvoiced 0 --clarity" keeps the 0. That is why the loop only skips it.
    o.sound = cli::SoundBase(args);
    std::set<std::string> seen;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Returns before complete(), so nothing else is required. A mistake earlier in the list is
        // still reported, while one after it is never reached.
        if (arg == "-h" || arg == "--help") {
            o.help = true;
            return o;
        }
        if (arg == "--version") {
            o.version = true;
            return o;
        }
        if (arg == "-q" || arg == "--quiet") {
            o.quiet = true;
            continue;
        }
        if (arg == "--list-patches") {
            o.listPatches = true;
            return o;
        }
        if (arg == cli::ClarityFlag)
            continue;
        // Only the first '=' splits, and only in a long option, so "--voice=a=b.wav" names the
        // file a=b.wav. Without one, eq is npos and substr takes the whole argument.
        const std::size_t eq = arg.starts_with("--") ? arg.find('=') : std::string::npos;
        std::string name = arg.substr(0, eq);
        // Both spellings must share one name, or giving each once would escape the test for
        // repeats.
        if (name == "-o")
            name = "--output";
        if (!takesValue(name))
            return Failure((arg.starts_with("-") ? "unknown option " : "unexpected argument ") +
                           inQuotes(arg) + " (see --help)");
        if (!seen.insert(name).second)
            return Failure(name + " is given twice");
        std::string value;
        // The next argument is taken whatever it looks like, as "--formant -12" needs. An '=' with
        // nothing after it gives an empty value and does not reach for the next argument.
        if (eq != std::string::npos)
            value = arg.substr(eq + 1);
        else if (i + 1 < args.size())
            value = args[++i];
        else
            return Failure(name + " needs a value");
        if (name == "--patch") {
            auto found = findPatch(value);
            if (!found)
                return Failure(found.error());
            // Replaces the base chosen at the start, so --clarity has to be looked for again from
            // here on. If it comes later, its sound settings replace the patch's outright, while
            // the patch's carriers, bands, mix, volume and gain stay.
            applyPatch(o, found->patch);
            o.warnings = std::move(found->problems);
            // The flags after it change the patch; those before it are replaced.
            if (std::find(args.begin() + std::ptrdiff_t(i), args.end(), cli::ClarityFlag) !=
                args.end())
                o.sound = engine::SoundOptions::Clarity();
            // Forgets the options the patch has just replaced: "--bands 32 --patch P --bands 8" is
            // no repeat. --patch itself stays in seen, so a second one is refused.
            for (std::string_view set : PatchOptions)
                seen.erase(std::string(set));
            std::erase_if(seen, [](const std::string& s) { return cli::IsSoundFlag(s); });
            continue;
        }
        if (auto done = apply(o, name, value); !done)
            return Failure(done.error());
    }
    if (auto done = complete(o); !done)
        return Failure(done.error());
    return o;
}

} // namespace render
