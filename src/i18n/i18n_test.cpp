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
// A hex escape takes in every hex digit that follows it. Here \x93 ends by itself because u is not
// one; before a letter from a to f the table below either writes that letter as an escape too, as
// in "f\xC3\xA1\x62rica", or splits the literal in two, as in "Rel\xC3\xA2" "chement".
const char* const ChoirFr = "Ch\xC5\x93ur";  // Chœur

// One message in the three languages. The msgid is both the lookup key and the English text, so
// English needs no field of its own.
struct Row {
    const char* msgid;
    const char* es;
    const char* fr;
};

// The full content expected of the three catalogues, which the last test compares with the files
// entry for entry: a message added, reworded or dropped in a .po file needs the same change here,
// in all its languages. The comparison is by bytes, so a no-break space (\xC2\xA0) does not match
// a plain one. A %1 stays in the text of each language, since T gets only the msgid and has
// nothing to put in its place.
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
    {"The sound: a factory patch or one of your own",
     "El sonido: un patch de f\xC3\xA1\x62rica o uno suyo",
     "Le son\xC2\xA0: un patch d\xE2\x80\x99usine ou l\xE2\x80\x99un des v\xC3\xB4tres"},
    {"The sound has changed since the patch was picked",
     "El sonido ha cambiado desde que se eligi\xC3\xB3 el patch",
     "Le son a chang\xC3\xA9 depuis le choix du patch"},
    {"The previous patch", "El patch anterior", "Le patch pr\xC3\xA9\x63\xC3\xA9\x64\x65nt"},
    {"The next patch", "El patch siguiente", "Le patch suivant"},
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
    {"Cannot record", "No se puede grabar", "Impossible d'enregistrer"},
    // The microphone's choice before one is picked.
    {"(Select one)", "(Elija uno)", "(Choisissez-en un)"},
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
    // The keyboard's layout and the dialog's button.
    {"Keyboard layout", "Distribuci\xC3\xB3n del teclado", "Disposition du clavier"},
    {"Alternating rows", "Filas alternas",
     "Rang\xC3\xA9"
     "es altern\xC3\xA9"
     "es"},
    {"Home row and the row above alternate, semitone by semitone",
     "La fila central y la de encima se alternan, semitono a semitono",
     "La rang\xC3\xA9"
     "e du milieu et celle du dessus alternent, demi-ton par demi-ton"},
    {"Musical typing", "Teclado musical", "Clavier musical"},
    {"Home row the white keys, the row above the black keys",
     "La fila central, las teclas blancas; la de encima, las negras",
     "La rang\xC3\xA9"
     "e du milieu pour les touches blanches, celle du dessus pour les noires"},
    {"Close", "Cerrar", "Fermer"},
    // The take's state in the menu bar.
    {"Recording %1", "Grabando %1", "Enregistrement %1"},
    {"Saved to %1", "Guardado en %1", "Enregistr\xC3\xA9 dans %1"},
    // The panel's fader caption, octave and tooltips.
    {"Mic Gain", "Ganancia del micro", "Gain du micro"},
    // The panel's row: Freeze and Hold, and the keys' range.
    {"Freeze", "Congelar", "Figer"},
    {"Hold", "Retener", "Tenir"},
    {"Keys: %1", "Teclas: %1", "Touches\xC2\xA0: %1"},
    {"The bands hold the last vowel while the chord plays on",
     "Las bandas retienen la \xC3\xBAltima vocal mientras suena el acorde",
     "Les bandes gardent la derni\xC3\xA8re voyelle tant que l'accord joue"},
    {"Tap it or press the space bar", "P\xC3\xBAlselo o pulse la barra espaciadora",
     "Touchez-le ou appuyez sur la barre d'espace"},
    {"Notes played on the keys sound on until played again",
     "Las notas tocadas en las teclas suenan hasta que se tocan de nuevo",
     "Les notes jou\xC3\xA9\x65s au clavier sonnent jusqu'\xC3\xA0 ce qu'on les rejoue"},
    {"Drag or turn the wheel (Shift: finer); double-click resets, triple-click types a value",
     "Arrastre o gire la rueda (May\xC3\xBAs: m\xC3\xA1s fino); doble clic restablece, triple clic "
     "escribe un valor",
     "Glissez ou tournez la molette (Maj\xC2\xA0: plus fin)\xC2\xA0; double-clic r\xC3\xA9tablit, "
     "triple-clic saisit une valeur"},
    {"Drag or turn the wheel (Shift: finer)",
     "Arrastre o gire la rueda (May\xC3\xBAs: m\xC3\xA1s fino)",
     "Glissez ou tournez la molette (Maj\xC2\xA0: plus fin)"},
    {"The volume of what you hear", "El volumen de lo que oye",
     "Le volume de ce que vous entendez"},
    {"From the plain carrier (0) to the carrier shaped by your voice (1)",
     "De la portadora sola (0) a la portadora moldeada por su voz (1)",
     "De la porteuse seule (0) \xC3\xA0 la porteuse model\xC3\xA9"
     "e par votre voix (1)"},
    {"The microphone's gain",
     "La ganancia del micr\xC3\xB3"
     "fono",
     "Le gain du microphone"},
    {"The microphone's level in dB; the light at the top shows clipping",
     "El nivel del micr\xC3\xB3"
     "fono en dB; la luz de arriba indica saturaci\xC3\xB3n",
     "Le niveau du microphone en dB\xC2\xA0; le voyant du haut signale l\xE2\x80\x99\xC3\xA9"
     "cr\xC3\xAAtage"},
    {"The microphone the voice comes from",
     "El micr\xC3\xB3"
     "fono del que llega la voz",
     "Le microphone d\xE2\x80\x99o\xC3\xB9 vient la voix"},
    {"What you hear; click to show the notes that sound instead",
     "Lo que oye; haga clic para ver en su lugar las notas que suenan",
     "Ce que vous entendez\xC2\xA0; cliquez pour voir plut\xC3\xB4t les notes qui sonnent"},
    {"Play with the mouse or with the two rows of letter keys; Settings, Audio and MIDI lays the "
     "keys out",
     "Toque con el rat\xC3\xB3n o con las dos filas de letras; Ajustes, Audio y MIDI distribuye "
     "las teclas",
     "Jouez \xC3\xA0 la souris ou avec les deux rang\xC3\xA9"
     "es de lettres\xC2\xA0; R\xC3\xA9glages, Audio et MIDI dispose les touches"},
    {"A carrier timbre: switch it on or off",
     "Un timbre de portadora: act\xC3\xADvelo o desact\xC3\xADvelo",
     "Un timbre de porteuse\xC2\xA0: allumez-le ou \xC3\xA9teignez-le"},
    {"One timbre always sounds: switch another on first",
     "Siempre suena un timbre: active otro antes",
     "Un timbre sonne toujours\xC2\xA0: allumez-en d\xE2\x80\x99"
     "abord un autre"},
    {"Vocoder bands: more bands, clearer words",
     "Bandas del vocoder: m\xC3\xA1s bandas, palabras m\xC3\xA1s claras",
     "Bandes du vocodeur\xC2\xA0: plus de bandes, des mots plus clairs"},
    {"An octave down (Page Down)", "Una octava m\xC3\xA1s abajo (Av P\xC3\xA1g)",
     "Une octave plus bas (Page suivante)"},
    {"An octave up (Page Up)", "Una octava m\xC3\xA1s arriba (Re P\xC3\xA1g)",
     "Une octave plus haut (Page pr\xC3\xA9"
     "c\xC3\xA9"
     "dente)"},
    {"Page Down and Page Up, or the buttons beside the keys, move it",
     "Av P\xC3\xA1g y Re P\xC3\xA1g, o los botones junto a las teclas, la mueven",
     "Page suivante et Page pr\xC3\xA9"
     "c\xC3\xA9"
     "dente, ou les boutons \xC3\xA0 c\xC3\xB4t\xC3\xA9 des touches, la d\xC3\xA9placent"},
    // The dialog's words among the backends' and MIDI systems' names.
    {"default", "predeterminado",
     "par d\xC3\xA9"
     "faut"},
    {"auto", "autom\xC3\xA1tico", "automatique"},
    {"none", "ninguna", "aucune"},
    // The dialog's word on the sound system and the microphone.
    {"No microphone",
     "Sin micr\xC3\xB3"
     "fono",
     "Aucun micro"},
    {"No JACK server is running", "No hay ning\xC3\xBAn servidor JACK en marcha",
     "Aucun serveur JACK n'est lanc\xC3\xA9"},
    {"PipeWire is running: start Brimvale with pw-jack",
     "PipeWire est\xC3\xA1 en marcha: inicie Brimvale con pw-jack",
     "PipeWire est lanc\xC3\xA9 : d\xC3\xA9marrez Brimvale avec pw-jack"},
    {"This sound system is not running", "Este sistema de sonido no est\xC3\xA1 en marcha",
     "Ce syst\xC3\xA8me de son n'est pas lanc\xC3\xA9"},
    {"Gate", "Puerta", "Porte"},
    {"Voice high-pass", "Paso alto de la voz", "Passe-haut de la voix"},
    {"Decay", "Ca\xC3\xAD\x64\x61", "D\xC3\xA9\x63lin"},
    {"Sustain", "Sostenido", "Maintien"},
    {"Release", "Liberaci\xC3\xB3n", "Rel\xC3\xA2\x63hement"},
    {"Brightness", "Brillo", "Brillance"},
    {"Resonance", "Resonancia",
     "R\xC3\xA9"
     "sonance"},
    {"Detune",
     "Desafinaci\xC3\xB3"
     "n",
     "D\xC3\xA9"
     "saccord"},
    {"Glide", "Portamento", "Portamento"},
    {"Vibrato rate", "Velocidad del vibrato", "Vitesse du vibrato"},
    {"Vibrato", "Vibrato", "Vibrato"},
    {"Bend range",
     "Alcance de la inflexi\xC3\xB3"
     "n",
     "\xC3\x89"
     "tendue du pitch-bend"},
    {"Width", "Anchura", "Largeur"},
    {"Ensemble", "Conjunto", "Ensemble"},
    {"dBFS", "dBFS", "dBFS"},
};

// Any code other than "es" and "fr" gives the msgid, so "en" expects English without a column for
// it: for "Pad", "fr" gives "Nappe", while "es" and "en" both give "Pad". The parameter is a
// string_view so that == compares the characters; two const char* would compare addresses.
const char* textIn(const Row& row, std::string_view code) {
    return code == "es" ? row.es : code == "fr" ? row.fr : row.msgid;
}

// One environment and what should come of it. The four fields from language to lang go to
// LocaleEnv in this order, and a null stands for a variable the case does not set.
struct EnvCase {
    const char* name;
    const char* language;
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    // What DetectLang should return, which need not be a language that has a catalogue: "de", "C"
    // and "fr:en" are expected as they stand, and the texts then stay English.
    const char* code;
    // Pairs of msgid and expected text. A few are enough to tell which catalogue was loaded, as
    // the Catalogues tests go through the whole table.
    std::vector<std::pair<const char*, const char*>> texts;
};

// NOLINTNEXTLINE(readability-identifier-naming): GoogleTest looks for this name
void PrintTo(const EnvCase& c, std::ostream* os) {
    *os << c.name;
}

// Holds no state; it exists to give the cases below their parameter type and suite name.
class Environment : public testing::TestWithParam<EnvCase> {};

// Checks detection and lookup apart, so that a failure shows whether the wrong language was chosen
// or the right one gave wrong texts.
TEST_P(Environment, ChoosesCodeAndTexts) {
    const EnvCase& c = GetParam();
    // Must come before DetectLang and Init, which work from the environment, and stay in scope
    // until both are done.
    const LocaleEnv env(c.language, c.lcAll, c.lcMessages, c.lang);
    EXPECT_EQ(tollwick::i18n::DetectLang(), c.code);
    // Loads again for this case's environment, replacing what an earlier case left behind; without
    // it T would answer in that case's language.
    Init();
    for (const auto& [msgid, want] : c.texts) {
        // T returns a std::string, so this compares contents although `want` is a plain pointer.
        // The msgid is printed because the loop gives no other hint of which pair failed.
        EXPECT_EQ(T(msgid), want) << msgid;
    }
    // "Reverb" has no row in Messages, and the last test holds the files to exactly those rows, so
    // T has to fall back to the msgid in every case, with a catalogue loaded or not. A message of
    // that name added one day would need another word here.
    EXPECT_EQ(T("Reverb"), "Reverb") << "a msgid that no catalogue holds";
}

// The expectation shared by the cases without a translation. "Voice Mix" is the telling entry, as
// it differs in both other languages; "Presets" reads the same in all three and could not show a
// wrong catalogue by itself. EnvCases copies this vector at start-up, in order of definition, so
// it has to be defined first.
const std::vector<std::pair<const char*, const char*>> English = {
    {"Voice Mix", "Voice Mix"}, {"Organ", "Organ"}, {"Choir", "Choir"}, {"Presets", "Presets"}};

// Each case fixes one rule of the detection. "C" and "POSIX" in the LC_ variables are passed over,
// so LANG's es_ES still gives "es". LANGUAGE goes before LANG: "de" beats fr_FR.UTF-8, and as
// there is no German catalogue the text is "Voice Mix", not the French "Mix Voix". "C.UTF-8" only
// loses its charset and gives "C". A list such as "fr:en" is not split, so it matches no
// catalogue, French included. With nothing set the code is "en".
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

// Names each test after its case, as in Table/Environment.ChoosesCodeAndTexts/FrenchFromLang,
// where GoogleTest would otherwise number them.
INSTANTIATE_TEST_SUITE_P(Table, Environment, testing::ValuesIn(EnvCases),
                         [](const testing::TestParamInfo<EnvCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores here and
                             // wants each name once in the suite, so a new case's name must keep
                             // to that.
                             return std::string(info.param.name);
                         });

// Goes the application's own way, from the environment through Init to T, for every row. A row
// whose translation equals its msgid, such as "Pad" in Spanish, passes even if the catalogue lacks
// it, because T falls back to the msgid; the next test catches that by reading the files.
TEST(Catalogues, EachLanguageTranslatesEveryMessage) {
    for (const char* code : {"en", "es", "fr"}) {
        // The code goes in as LANG with the other three unset, so nothing takes precedence over
        // it. Init has to follow in each turn, or the previous language would stay loaded.
        const LocaleEnv env(nullptr, nullptr, nullptr, code);
        Init();
        for (const Row& row : Messages) {
            // Does not stop at the first mismatch: one run lists every wrong text with its
            // language and msgid.
            EXPECT_EQ(T(row.msgid), textIn(row, code)) << code << ": " << row.msgid;
        }
    }
}

// Looks at the files themselves, past the choice of language and T's fallback, so it finds
// missing, surplus and stray entries that the lookups above cannot show.
TEST(Catalogues, BuiltInTreeHoldsExactlyTheThreeFilesWithTheirEntries) {
    // Needed here for registering the resources, whichever language it loads: a run of this test
    // alone has no earlier Init to rely on.
    Init();
    QSet<QString> files;
    QDirIterator it(QStringLiteral(":/locales"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        // next() returns the whole path, such as ":/locales/es/default.po", not just the file
        // name.
        files.insert(it.next());
    }
    // The set is compared whole, so an extra file fails as well as a missing one. The parentheses
    // keep the commas between the braces from splitting the macro's arguments.
    EXPECT_EQ(files, (QSet<QString>{":/locales/en/default.po", ":/locales/es/default.po",
                                    ":/locales/fr/default.po"}));

    // The exact first bytes of each file. The \\n is a backslash and an n in the file, while \n is
    // a real line end. Ending in "msgid " after the blank line, it also demands that an entry
    // follows at once and that the header has no further field.
    const QByteArray header =
        "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\nmsgid ";
    for (const char* code : {"en", "es", "fr"}) {
        QFile file(QStringLiteral(":/locales/%1/default.po").arg(code));
        // ASSERT, since without the file there is nothing to read; it leaves the whole test, so
        // the languages after this one are not checked.
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << code;
        const QByteArray bytes = file.readAll();
        EXPECT_TRUE(bytes.startsWith(header)) << code;
        tollwick::i18n::Catalogue want;
        for (const Row& row : Messages) {
            want.emplace(row.msgid, textIn(row, code));
        }
        // Equality works both ways: an entry without a row fails like a row without an entry.
        // `want` holds rows only, so ParsePO must leave the header entry out and keep translations
        // that equal their msgid, as all those in the English file do.
        EXPECT_EQ(tollwick::i18n::ParsePO(bytes.toStdString()), want) << code;
    }
}

} // namespace
} // namespace i18n
