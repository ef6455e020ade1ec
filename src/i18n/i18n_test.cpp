// SPDX-License-Identifier: GPL-3.0-or-later
#include "i18n/i18n.h"

#include "tollwick/i18n/detect_lang.h"
#include "tollwick/i18n/locale_env.h"
#include "tollwick/i18n/po.h"

#include <QDirIterator>
#include <QFile>
#include <QSet>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace i18n {
namespace {

using tollwick::i18n::LocaleEnv;

// The UTF-8 bytes are spelled out so that the test does not depend on its own file's encoding.
const char* const OrganEs = "\xC3\x93rgano"; // Órgano
const char* const ChoirFr = "Ch\xC5\x93ur";  // Chœur

struct Row {
    const char* msgid;
    const char* es;
    const char* fr;
};

const Row Messages[] = {
    {"Volume", "Volumen", "Volume"},
    {"Voice Mix", "Mezcla de Voz", "Mix Voix"},
    {"Bands", "Bandas", "Bandes"},
    {"Presets", "Presets", "Presets"},
    {"Organ", OrganEs, "Orgue"},
    {"Strings", "Cuerdas", "Cordes"},
    {"Pad", "Pad", "Nappe"},
    {"Brass", "Metales", "Cuivres"},
    {"Choir", "Coro", ChoirFr},
    {"Saw Lead", "Sierra", "Scie"},
    // The menu bar, the About box and the recording's title and message.
    {"File", "Archivo", "Fichier"},
    {"Record", "Grabar", "Enregistrer"},
    {"Quit", "Salir", "Quitter"},
    {"Help", "Ayuda", "Aide"},
    // The patches: the panel's selector and the File menu.
    {"Patch", "Patch", "Patch"},
    {"Save Patch As\xE2\x80\xA6", "Guardar patch como\xE2\x80\xA6",
     "Enregistrer le patch sous\xE2\x80\xA6"},
    {"Open Patch\xE2\x80\xA6", "Abrir patch\xE2\x80\xA6", "Ouvrir un patch\xE2\x80\xA6"},
    {"Modified", "Modificado", "Modifi\xC3\xA9"},
    {"Patch files", "Archivos de patch", "Fichiers de patch"},
    {"The patch could not be saved: %1", "No se pudo guardar el patch: %1",
     "Le patch n\xE2\x80\x99\x61 pas pu \xC3\xAAtre enregistr\xC3\xA9\xC2\xA0: %1"},
    {"About Brimvale", "Acerca de Brimvale", "\xC3\x80 propos de Brimvale"},
    {"A real-time polyphonic channel vocoder.",
     "Un vocoder de canales polif\xC3\xB3nico en tiempo real.",
     "Un vocodeur polyphonique \xC3\xA0 canaux en temps r\xC3\xA9\x65l."},
    {"Licence: %1", "Licencia: %1", "Licence\xC2\xA0: %1"},
    {"Recording", "Grabando", "Enregistrement"},
    {"Samples lost: %1", "Muestras perdidas: %1", "\xC3\x89\x63hantillons perdus\xC2\xA0: %1"},
    {"Recording stopped", "Grabaci\xC3\xB3n detenida", "Enregistrement arr\xC3\xAAt\xC3\xA9"},
    // The "Audio and MIDI" dialog.
    {"Settings", "Ajustes", "R\xC3\xA9glages"},
    {"Audio and MIDI\xE2\x80\xA6", "Audio y MIDI\xE2\x80\xA6", "Audio et MIDI\xE2\x80\xA6"},
    {"Audio and MIDI", "Audio y MIDI", "Audio et MIDI"},
    {"Audio backend", "Sistema de audio", "Syst\xC3\xA8me audio"},
    {"Microphone", "Micr\xC3\xB3\x66ono", "Microphone"},
    {"Buffer size", "Tama\xC3\xB1o del b\xC3\xBA\x66\x65r", "Taille du tampon"},
    {"Safe (4096 frames ahead)", "Seguro (4096 muestras de margen)",
     "S\xC3\xBBr (4096 \xC3\xA9\x63hantillons d\xE2\x80\x99\x61vance)"},
    {"MIDI input", "Entrada MIDI", "Entr\xC3\xA9\x65 MIDI"},
    {"Output device", "Dispositivo de salida", "P\xC3\xA9riph\xC3\xA9rique de sortie"},
    {"Default output", "Salida predeterminada", "Sortie par d\xC3\xA9\x66\x61ut"},
    {"No sound output", "Sin salida de sonido", "Aucune sortie son"},
    // The dialog's sound options.
    {"Sound", "Sonido", "Son"},
    {"Note attack", "Ataque de nota", "Attaque des notes"},
    {"Follow attack", "Ataque del seguidor", "Attaque du suiveur"},
    {"Follow release", "Liberaci\xC3\xB3n del seguidor",
     "Rel\xC3\xA2"
     "chement du suiveur"},
    {"Automatic level", "Nivel autom\xC3\xA1tico", "Niveau automatique"},
    {"Unvoiced", "Sordas", "Sourdes"},
    {"Formant shift", "Desplazamiento de formantes",
     "D\xC3\xA9"
     "calage des formants"},
    {"Band stages", "Etapas por banda", "\xC3\x89tages par bande"},
    {"Smooth envelope", "Envolvente suave", "Enveloppe lisse"},
    {"Clarity", "Claridad", "Clart\xC3\xA9"},
    {"ms", "ms", "ms"},
    {"semitones", "semitonos", "demi-tons"},
};

const char* textIn(const Row& row, std::string_view code) {
    return code == "es" ? row.es : code == "fr" ? row.fr : row.msgid;
}

struct EnvCase {
    const char* name;
    const char* language;
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    const char* code;
    std::vector<std::pair<const char*, const char*>> texts;
};

// NOLINTNEXTLINE(readability-identifier-naming): GoogleTest looks for this name
void PrintTo(const EnvCase& c, std::ostream* os) {
    *os << c.name;
}

class Environment : public testing::TestWithParam<EnvCase> {};

TEST_P(Environment, ChoosesCodeAndTexts) {
    const EnvCase& c = GetParam();
    const LocaleEnv env(c.language, c.lcAll, c.lcMessages, c.lang);
    EXPECT_EQ(tollwick::i18n::DetectLang(), c.code);
    Init();
    for (const auto& [msgid, want] : c.texts) {
        EXPECT_EQ(T(msgid), want) << msgid;
    }
    EXPECT_EQ(T("Reverb"), "Reverb") << "a msgid that no catalogue holds";
}

const std::vector<std::pair<const char*, const char*>> English = {
    {"Voice Mix", "Voice Mix"}, {"Organ", "Organ"}, {"Choir", "Choir"}, {"Presets", "Presets"}};

const EnvCase EnvCases[] = {
    {"FrenchFromLang",
     nullptr,
     nullptr,
     nullptr,
     "fr_FR.UTF-8",
     "fr",
     {{"Voice Mix", "Mix Voix"}, {"Choir", ChoirFr}, {"Presets", "Presets"}}},
    {"SpanishPastCAndPosix",
     nullptr,
     "C",
     "POSIX",
     "es_ES",
     "es",
     {{"Organ", OrganEs}, {"Saw Lead", "Sierra"}, {"Presets", "Presets"}}},
    {"GermanWinsOverFrenchAndStaysEnglish", "de", nullptr, nullptr, "fr_FR.UTF-8", "de", English},
    {"CWithCharsetStaysEnglish", nullptr, nullptr, nullptr, "C.UTF-8", "C", English},
    {"ListStaysEnglish", "fr:en", nullptr, nullptr, nullptr, "fr:en", English},
    {"NothingSetIsEnglish", nullptr, nullptr, nullptr, nullptr, "en", English},
};

INSTANTIATE_TEST_SUITE_P(Table, Environment, testing::ValuesIn(EnvCases),
                         [](const testing::TestParamInfo<EnvCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(Catalogues, EachLanguageTranslatesEveryMessage) {
    for (const char* code : {"en", "es", "fr"}) {
        const LocaleEnv env(nullptr, nullptr, nullptr, code);
        Init();
        for (const Row& row : Messages) {
            EXPECT_EQ(T(row.msgid), textIn(row, code)) << code << ": " << row.msgid;
        }
    }
}

TEST(Catalogues, BuiltInTreeHoldsExactlyTheThreeFilesWithTheirEntries) {
    Init();
    QSet<QString> files;
    QDirIterator it(QStringLiteral(":/locales"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        files.insert(it.next());
    }
    EXPECT_EQ(files, (QSet<QString>{":/locales/en/default.po", ":/locales/es/default.po",
                                    ":/locales/fr/default.po"}));

    const QByteArray header =
        "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\nmsgid ";
    for (const char* code : {"en", "es", "fr"}) {
        QFile file(QStringLiteral(":/locales/%1/default.po").arg(code));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << code;
        const QByteArray bytes = file.readAll();
        EXPECT_TRUE(bytes.startsWith(header)) << code;
        tollwick::i18n::Catalogue want;
        for (const Row& row : Messages) {
            want.emplace(row.msgid, textIn(row, code));
        }
        EXPECT_EQ(tollwick::i18n::ParsePO(bytes.toStdString()), want) << code;
    }
}

} // namespace
} // namespace i18n
