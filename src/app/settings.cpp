// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/settings.h"

#include "audio/output_stream.h"
#include "carrier/carrier.h"
#include "midi/input.h"
#include "params/parameters.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRect>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryFile>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

namespace app {
namespace {

// Loads and saves the settings as an INI file and scales a saved window geometry to another
// screen. Loading starts from default Settings and replaces a field only when its entry passes its
// checks; the names of rejected entries are gathered into one message. Saving fills a temporary
// file and renames it over the old one. Sound keys come from engine::SoundFields in both
// directions, but the fixed keys are spelled out, so a new one has to be added to LoadSettings,
// SaveSettings and knownKeys alike.
const QStringList BackendNames = {"default", "jack", "pulseaudio", "alsa"};
// The keyboard layouts by PanelValues::keyLayout.
const QStringList KeyLayoutNames = {"alternating", "musical_typing"};
// Band counts are matched as text, so a leading zero or a decimal point makes an entry rejected.
QStringList bandNames() {
    QStringList names;
    for (int n : params::BandCounts)
        names << QString::number(n);
    return names;
}
// "sound/" and the parameter's identifier.
QString soundKey(const params::Parameter& p) {
    // The identifier is a view with a length of its own, so the length is passed rather than
    // relying on a closing zero.
    return "sound/" + QString::fromUtf8(p.id.data(), qsizetype(p.id.size()));
}

// A label's place in the list is the parameter's value. The file holds the text, so reordering
// labels leaves old files right, while renaming one makes its old entries rejected.
QStringList labelsOf(const params::Parameter& p) {
    QStringList labels;
    for (std::string_view l : p.labels)
        labels << QString::fromUtf8(l.data(), qsizetype(l.size()));
    return labels;
}

// Every key this version writes: the fixed ones and a "sound/" one per sound option.
QStringList knownKeys() {
    // A key listed here is not carried over from the old file when saving. That matters for
    // window/geometry and patch/name, which are written only when not empty: unlisted, a cleared
    // value would come back from the old file.
    QStringList keys = {"panel/volume",         "panel/voice_mix",    "panel/mic_gain",
                        "panel/bands",          "panel/presets",      "panel/base_octave",
                        "panel/key_layout",     "devices/microphone", "devices/microphone_position",
                        "devices/backend",      "devices/buffer",     "devices/midi",
                        "window/geometry",      "devices/output",     "devices/output_position",
                        "devices/jack_connect", "patch/name"};
    for (const engine::SoundField& f : engine::SoundFields)
        keys << soundKey(*f.param);
    return keys;
}

// Reads the file's entries, collecting the names of those it had to replace by their defaults.
class Reader {
public:
    explicit Reader(QSettings& q) : q(q) {}

    // An absent entry and a bad one both give nullopt, but only the bad one is added to rejected,
    // so a file that merely lacks an entry causes no message.
    std::optional<double> Number(const char* key, double lo, double hi) {
        const auto text = Raw(key);
        if (!text)
            return std::nullopt;
        bool ok = false;
        const double v = text->trimmed().toDouble(&ok);
        // Qt parses "nan" and "inf" as numbers, which isfinite turns away. Both bounds are allowed
        // values.
        if (ok && std::isfinite(v) && v >= lo && v <= hi)
            return v;
        return Reject(key);
    }

    std::optional<double> Number(const char* key, const params::Parameter& p) {
        return Number(key, p.min, p.max);
    }

    // The row's bounds are doubles; the casts drop any fraction, toward zero.
    std::optional<long long> Integer(const char* key, const params::Parameter& p) {
        return Integer(key, (long long)p.min, (long long)p.max);
    }

    std::optional<long long> Integer(const char* key, long long lo, long long hi) {
        const auto text = Raw(key);
        if (!text)
            return std::nullopt;
        bool ok = false;
        // Takes whole numbers only: "3.0" fails to parse and is rejected, as is a number too large
        // for long long.
        const long long v = text->trimmed().toLongLong(&ok);
        if (ok && v >= lo && v <= hi)
            return v;
        return Reject(key);
    }

    std::optional<QString> OneOf(const char* key, const QStringList& allowed) {
        const auto text = Raw(key);
        if (!text)
            return std::nullopt;
        // The match is case-sensitive and ignores outer spaces. The trimmed text is what is
        // returned, so a caller's indexOf on the same list finds it.
        if (allowed.contains(text->trimmed()))
            return text->trimmed();
        return Reject(key);
    }

    // An entry as written, a list (an unquoted comma in a hand-edited file) joined back.
    std::optional<QString> Raw(const char* key) {
        const QVariant v = q.value(key);
        if (!v.isValid())
            return std::nullopt;
        if (v.typeId() == QMetaType::QStringList)
            return v.toStringList().join(',');
        if (!v.canConvert<QString>())
            return Reject(key);
        return v.toString();
    }

    // A sound option's entry as its row spells it: a label, a whole number or a number.
    std::optional<double> Sound(const char* key, const params::Parameter& p) {
        // Tested before Discrete, in the same order as in SaveSettings, so that an enumeration is
        // read by its label. The first label gives 0, the second 1.
        if (p.kind == params::Kind::Enumeration) {
            const auto v = OneOf(key, labelsOf(p));
            return v ? std::optional(double(labelsOf(p).indexOf(*v))) : std::nullopt;
        }
        if (p.Discrete()) {
            const auto v = Integer(key, p);
            return v ? std::optional(double(*v)) : std::nullopt;
        }
        return Number(key, p);
    }

    // Returns nullopt_t, which converts to whichever optional the caller returns. The key is
    // copied into a string, because the sound keys arrive as pointers into temporaries.
    std::nullopt_t Reject(const char* key) {
        rejected.push_back(key);
        return std::nullopt;
    }

    std::vector<std::string> rejected;

private:
    QSettings& q;
};

} // namespace

// The generic location does not depend on the application or organization name set in Qt, so the
// folder is spelled out here.
std::string DefaultSettingsPath() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath("brimvale/brimvale.conf")
        .toStdString();
}

Settings LoadSettings(const std::string& utf8Path, std::ostream& err) {
    const QString path = QString::fromStdString(utf8Path);
    Settings s;
    const QFileInfo info(path);
    // No file yet is an ordinary start: defaults, and no message.
    if (!info.exists())
        return s;
    const std::string where = QDir::toNativeSeparators(path).toStdString();
    // Opened once by hand, so that a folder in the file's place or a file without read permission
    // gets its own message before QSettings comes in.
    QFile probe(path);
    if (!info.isFile() || !probe.open(QIODevice::ReadOnly)) {
        err << "brimvale: cannot read the settings file " << where << "; using the defaults\n";
        return s;
    }
    probe.close();

    QSettings q(path, QSettings::IniFormat);
    Reader r(q);
    if (auto v = r.Number("panel/volume", params::Volume))
        s.panel.volume = *v;
    if (auto v = r.Number("panel/voice_mix", params::VoiceMix))
        s.panel.voiceMix = *v;
    if (auto v = r.Number("panel/mic_gain", params::MicGain))
        s.panel.micGain = *v;
    if (auto v = r.OneOf("panel/bands", bandNames()))
        s.panel.bands = v->toStdString();
    if (auto v = r.Raw("panel/presets")) {
        const std::vector<std::string> known = carrier::PresetNames();
        std::vector<std::string> ids;
        // One unknown name rejects the whole list rather than leaving part of a chosen mix.
        // Repeats are dropped and the first place kept, so a,b,a gives a,b. A list with nothing in
        // it is rejected too.
        bool ok = true;
        for (const QString& part : v->split(',', Qt::SkipEmptyParts)) {
            const std::string id = part.trimmed().toStdString();
            ok = ok && std::find(known.begin(), known.end(), id) != known.end();
            if (std::find(ids.begin(), ids.end(), id) == ids.end())
                ids.push_back(id);
        }
        if (ok && !ids.empty())
            s.panel.presets = ids;
        else
            r.Reject("panel/presets");
    }
    if (auto v = r.Integer("panel/base_octave", params::BaseOctave))
        s.panel.baseOctave = int(*v);
    if (auto v = r.OneOf("panel/key_layout", KeyLayoutNames))
        s.panel.keyLayout = int(KeyLayoutNames.indexOf(*v));
    if (auto v = r.Raw("devices/microphone"))
        s.micName = v->toStdString();
    if (auto v = r.Integer("devices/microphone_position", 0, 1 << 16))
        s.micPosition = int(*v);
    if (auto v = r.Raw("devices/output"))
        s.output.name = v->toStdString();
    if (auto v = r.Integer("devices/output_position", 0, 1 << 16))
        s.output.position = int(*v);
    if (auto v = r.OneOf("devices/backend", BackendNames))
        s.backend = v->toStdString();
    // The range check comes first, so that a negative or huge number cannot wrap in the cast to 32
    // bits and pass as a valid size.
    if (auto v = r.Integer("devices/buffer", 0, audio::MaxBufferFrames)) {
        if (audio::ValidBufferFrames(std::uint32_t(*v)))
            s.bufferFrames = std::uint32_t(*v);
        else
            r.Reject("devices/buffer");
    }
    // Only the two words SaveSettings writes are taken; "1" or "True" is rejected.
    if (auto v = r.OneOf("devices/jack_connect", {"true", "false"}))
        s.connectJack = *v == "true";
    if (auto v = r.Raw("devices/midi")) {
        // Parsing serves only as a check here; the setting keeps the text.
        if (midi::ParseSystem(v->trimmed().toStdString()))
            s.midi = v->trimmed().toStdString();
        else
            r.Reject("devices/midi");
    }
    // Read without Raw, because the geometry is binary and a trip through QString could change its
    // bytes. Only the type is checked; ScaledWindowSize checks the layout for itself.
    if (const QVariant v = q.value("window/geometry"); v.isValid()) {
        if (v.typeId() == QMetaType::QByteArray)
            s.geometry = v.toByteArray().toStdString();
        else
            r.Reject("window/geometry");
    }

    if (auto v = r.Raw("patch/name"))
        s.patch = v->trimmed().toStdString();

    // The temporary string lives to the end of the condition, so the pointer stays valid while
    // Sound runs.
    for (const engine::SoundField& f : engine::SoundFields)
        if (auto v = r.Sound(soundKey(*f.param).toStdString().c_str(), *f.param))
            f.set(s.sound, *v);

    // Every entry of ours lies in a section; text outside any (a file that is not a settings
    // file at all, say) is said once here and is not written back.
    const QStringList all = q.allKeys();
    // QSettings gives keys under [General] no prefix, so they count as outside any section as
    // well.
    const bool junk =
        std::any_of(all.begin(), all.end(), [](const QString& k) { return !k.contains('/'); });
    // Damage is reported alone: the junk message is the other branch, and the list of rejected
    // entries asks for NoError.
    if (q.status() != QSettings::NoError) {
        err << "brimvale: the settings file " << where
            << " is damaged; the entries it could not read keep their defaults\n";
    } else if (junk) {
        err << "brimvale: the settings file " << where
            << " holds text that is not Brimvale's settings; it is ignored and will not be kept\n";
    }
    if (q.status() == QSettings::NoError && !r.rejected.empty()) {
        err << "brimvale: in the settings file " << where << ", using the default for";
        for (std::size_t i = 0; i < r.rejected.size(); ++i)
            err << (i ? ", " : " ") << r.rejected[i];
        err << '\n';
    }
    return s;
}

std::optional<WindowSize> ScaledWindowSize(const std::string& geometry, int screenWidth) {
    // The layout of QWidget::saveGeometry, versions 1 to 3.
    QDataStream in(QByteArray::fromStdString(geometry));
    // Pinned to the format saveGeometry writes; the default of a newer Qt could read the fields
    // differently.
    in.setVersion(QDataStream::Qt_4_0);
    quint32 magic = 0;
    quint16 major = 0, minor = 0;
    in >> magic >> major >> minor;
    // Version 1 is turned away because it stores no screen width, and without one there is nothing
    // to scale by.
    if (magic != 0x1D9D0CB || major < 2 || major > 3)
        return std::nullopt;
    QRect frame, normal, client;
    qint32 screen = 0, savedWidth = 0;
    quint8 maximized = 0, fullScreen = 0;
    in >> frame >> normal >> screen >> maximized >> fullScreen >> savedWidth;
    if (major > 2)
        in >> client;
    const QRect& kept = major > 2 ? client : normal;
    // One check covers all the reads, since a QDataStream keeps its first error. savedWidth is the
    // divisor below, so zero must stop here.
    if (in.status() != QDataStream::Ok || savedWidth <= 0 || screenWidth <= 0 || !kept.isValid())
        return std::nullopt;
    // Height follows the ratio of the widths too, which keeps the proportions: 800 by 600 saved on
    // a screen 1600 wide becomes 1200 by 900 on one 2400 wide.
    const double factor = double(screenWidth) / double(savedWidth);
    return WindowSize{int(std::lround(kept.width() * factor)),
                      int(std::lround(kept.height() * factor))};
}

// Returns false at the first step that fails, with the old settings file left as it was.
bool SaveSettings(const std::string& utf8Path, const Settings& s) {
    const QFileInfo info(QString::fromStdString(utf8Path));
    if (!QDir().mkpath(info.absolutePath()))
        return false;
    // Made in the target's own folder, because rename works only within one file system.
    QTemporaryFile temp(info.absoluteFilePath() + ".XXXXXX");
    if (!temp.open())
        return false;
    // Closing keeps the file and its name, which QSettings then opens for itself.
    temp.close();
    {
        // The enclosing block ends q before the rename, so that it has no more business with the
        // temporary name.
        QSettings q(temp.fileName(), QSettings::IniFormat);
        // Entries this version does not know (a newer one's, say) are kept as they were; text
        // outside any section is nobody's and goes.
        if (QFileInfo(info.absoluteFilePath()).isFile()) {
            const QStringList known = knownKeys();
            const QSettings old(info.absoluteFilePath(), QSettings::IniFormat);
            for (const QString& key : old.allKeys())
                if (!known.contains(key) && key.contains('/'))
                    q.setValue(key, old.value(key));
        }
        q.setValue("panel/volume", s.panel.volume);
        q.setValue("panel/voice_mix", s.panel.voiceMix);
        q.setValue("panel/mic_gain", s.panel.micGain);
        q.setValue("panel/bands", QString::fromStdString(s.panel.bands));
        QStringList presets;
        for (const auto& id : s.panel.presets)
            presets << QString::fromStdString(id);
        // Stored as one string, which QSettings quotes because of the commas; LoadSettings splits
        // it again.
        q.setValue("panel/presets", presets.join(','));
        q.setValue("panel/base_octave", s.panel.baseOctave);
        // An index outside the list is written as the first layout.
        q.setValue("panel/key_layout", KeyLayoutNames.value(s.panel.keyLayout, KeyLayoutNames[0]));
        q.setValue("devices/microphone", QString::fromStdString(s.micName));
        q.setValue("devices/microphone_position", s.micPosition);
        q.setValue("devices/output", QString::fromStdString(s.output.name));
        q.setValue("devices/output_position", s.output.position);
        q.setValue("devices/backend", QString::fromStdString(s.backend));
        q.setValue("devices/buffer", s.bufferFrames);
        q.setValue("devices/midi", QString::fromStdString(s.midi));
        q.setValue("devices/jack_connect", s.connectJack ? "true" : "false");
        if (!s.geometry.empty())
            q.setValue("window/geometry", QByteArray::fromStdString(s.geometry));
        if (!s.patch.empty())
            q.setValue("patch/name", QString::fromStdString(s.patch));
        // The table hands out doubles, so indexes and whole numbers are rounded before writing: a
        // discrete 3 goes out as 3, in the form Integer accepts.
        for (const engine::SoundField& f : engine::SoundFields) {
            const params::Parameter& p = *f.param;
            const double v = f.get(s.sound);
            if (p.kind == params::Kind::Enumeration)
                q.setValue(soundKey(p), labelsOf(p).value(qsizetype(std::lround(v))));
            else if (p.Discrete())
                q.setValue(soundKey(p), qlonglong(std::llround(v)));
            else
                q.setValue(soundKey(p), v);
        }
        // Writes now, so that a full disk shows in the status; left to the destructor, the failure
        // would go unseen and the rename would put a bad file in place.
        q.sync();
        if (q.status() != QSettings::NoError)
            return false;
    }
    // rename(2) replaces the old file in one step; QFile::rename would refuse to.
    if (std::rename(QFile::encodeName(temp.fileName()).constData(),
                    QFile::encodeName(info.absoluteFilePath()).constData()) != 0)
        return false;
    // On the earlier returns the destructor deletes the temporary. After the rename its name no
    // longer stands for this file, so there is nothing to remove.
    temp.setAutoRemove(false);
    return true;
}

} // namespace app
