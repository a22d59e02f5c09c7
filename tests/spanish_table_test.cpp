/*
 * Checks evenset's Spanish translation table and the tr lookup built on it. translations() holds
 * rows keyed by English text. With setLanguage(1) in force, tr returns the Spanish row for a key
 * and fills %1 and %2 from its extra arguments; a key with no row comes back unchanged. The tests
 * pin the row count and selected rows exactly, require placeholders, numbers, units, names and key
 * hints to survive translation, and keep capital labels in capitals. They also scan the engine and
 * app sources for tr calls with literal text and require a row for each one.
 */
#include "engine/TextLookup.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <regex>
#include <set>
#include <string>

using evenset::tr;
using evenset::translations;

namespace
{
// The destructor sets language 0 even when an ASSERT leaves the test early, so later tests do not
// inherit Spanish.
struct SpanishScope
{
    SpanishScope() { evenset::setLanguage (1); }
    ~SpanishScope() { evenset::setLanguage (0); }
};

// The literals in this file carry UTF-8 bytes; decoding them with fromUTF8 lets them compare equal
// to the table's strings.
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

int countOf (const juce::String& text, const juce::String& needle)
{
    int count = 0;
    // Each search resumes past the end of the last match, so matches never overlap; countOf("dBTP
    // dB", "dB") finds 0, then 5, then none, giving 2, so the count includes the "dB" inside
    // "dBTP".
    for (int i = text.indexOf (needle); i >= 0; i = text.indexOf (i + needle.length(), needle))
        ++count;
    return count;
}

// Every "%" with the character after it ("%1", "%2", the "% " of "100 %").
std::multiset<std::string> percentTokens (const juce::String& text)
{
    const std::string s = text.toStdString();
    std::multiset<std::string> tokens;
    // A multiset keeps duplicates but ignores order, so moving "%2" before "%1" still compares
    // equal; a "%" at the very end yields the one-character token "%".
    for (auto i = s.find ('%'); i != std::string::npos; i = s.find ('%', i + 1))
        tokens.insert (s.substr (i, 2));
    return tokens;
}

std::multiset<std::string> numbers (const juce::String& text)
{
    // An optional minus, digits and an optional fraction: "-1 dBTP" yields "-1", "320 kb/s" yields
    // "320", and the digit of each "%1" is counted as a number too. The static regex is compiled
    // once.
    static const std::regex number ("-?[0-9]+(\\.[0-9]+)?");
    const std::string s = text.toStdString();
    std::multiset<std::string> found;
    for (auto it = std::sregex_iterator (s.begin(), s.end(), number); it != std::sregex_iterator(); ++it)
        found.insert (it->str());
    return found;
}

// Lower-case letters of English and Spanish words; the units "dB" and "dBTP" don't count.
bool hasLowerCase (const juce::String& text)
{
    // Removing the units first means a label such as "LIMIT %1 dB" counts as having no lower case.
    const auto words = text.replace ("dBTP", "").replace ("dB", "");
    // The second set is decoded from UTF-8 so that containsAnyOf compares whole characters, not
    // single bytes.
    return words.containsAnyOf ("abcdefghijklmnopqrstuvwxyz")
           || words.containsAnyOf (utf8 ("\xc3\xa1\xc3\xa9\xc3\xad\xc3\xb3\xc3\xba\xc3\xb1\xc3\xbc"));
}
} // namespace

TEST (SpanishTable, HoldsAllRowsWithCleanKeys)
{
    const auto& table = translations();
    // The rows that the interface and the engine were built with, the engine's message
    // for a measurement that finds too little memory, the export's question (with its
    // two buttons) before a name given its extension replaces another file, the
    // export's refusal of a plan that is not made of finite numbers, and its refusal of a
    // name that the save dialog could not give as it was chosen.
    EXPECT_EQ (table.size(), 159u);

    // Both sides must be non-empty and have no leading or trailing whitespace; trim only touches
    // the ends, so the double spaces around separators inside a text are allowed.
    for (const auto& [english, spanish] : table)
    {
        EXPECT_FALSE (english.isEmpty());
        EXPECT_FALSE (spanish.isEmpty()) << english;
        EXPECT_EQ (english, english.trim()) << "[" << english << "]";
        EXPECT_EQ (spanish, spanish.trim()) << "[" << spanish << "]";
    }
}

TEST (SpanishTable, TellingRowsAreExact)
{
    struct Row
    {
        const char* english;
        const char* spanish;
    };
    // Some Spanish texts are split into adjacent literals after a \x escape because a \x escape
    // goes on consuming hex digits, and a following letter such as E would otherwise be read as
    // part of the escape.
    const Row rows[] = {
    { "OPEN SET",
      "ABRIR SET" },
    { "SETTINGS",
      "AJUSTES" },
    { "EXPORT",
      "EXPORTAR" },
    { "ORIGINAL",
      "ORIGINAL" },
    { "LEVELED",
      "NIVELADO" },
    { "RIDE",
      "FADER" },
    { "BEFORE / AFTER",
      "ANTES / DESPU\xc3\x89S" },
    { "AUTO",
      "AUTO" },
    { "SMOOTH",
      "SUAVE" },
    { "NORMAL",
      "NORMAL" },
    { "TIGHT",
      "PRECISO" },
    { "CANCEL",
      "CANCELAR" },
    { "SHOW IN FINDER",
      "MOSTRAR EN FINDER" },
    { "SHOW IN EXPLORER",
      "MOSTRAR EN EXPLORADOR" },
    { "SHOW IN FOLDER",
      "MOSTRAR EN LA CARPETA" },
    { "TARGET",
      "OBJETIVO" },
    { "AMOUNT",
      "CANTIDAD" },
    { "RANGE",
      "RANGO" },
    { "LIMIT",
      "L\xc3\x8dMITE" },
    { "CEILING",
      "TECHO" },
    { "OFF",
      "NO" },
    { "CUT LEFT / RIGHT",
      "CORTAR INICIO / FINAL" },
    { "FIND MUSIC",
      "BUSCAR LA M\xc3\x9aSICA" },
    { "SET START HERE",
      "INICIO AQU\xc3\x8d" },
    { "Move the left handle to the playhead (key I).",
      "Mueve el tirador izquierdo al cursor de reproducci\xc3\xb3n (tecla I)." },
    { "SET END HERE",
      "FINAL AQU\xc3\x8d" },
    { "RESET",
      "RESTABLECER" },
    { "CUT",
      "CORTAR" },
    { "ORIGINAL RECORDING  \xc2\xb7  DRAG THE EDGES TO CHOOSE WHAT TO KEEP",
      "GRABACI\xc3\x93N ORIGINAL  \xc2\xb7  ARRASTRA LOS BORDES PARA ELEGIR QU\xc3\x89 CONSERVAR" },
    { "START %1",
      "INICIO %1" },
    { "END %1",
      "FINAL %1" },
    { "LENGTH %1",
      "DURACI\xc3\x93N %1" },
    { "cut %1 to %2",
      "cortado de %1 a %2" },
    { "WHAT'S NEW",
      "NOVEDADES" },
    { "Evenset %1 is available.",
      "Evenset %1 ya est\xc3\xa1 disponible." },
    { "You have the latest version of Evenset (%1).",
      "Tienes la \xc3\xbaltima versi\xc3\xb3n de Evenset (%1)." },
    { "FADES",
      "FUNDIDOS" },
    { "IN",
      "INICIO" },
    { "OUT",
      "FINAL" },
    { "%1 s",
      "%1 s" },
    { "max %1 dB",
      "m\xc3\xa1x %1 dB" },
    { "DROP A DJ SET HERE",
      "SUELTA AQU\xc3\x8d UN SET DE DJ" },
    { "Evenset rides the volume through your recording, so every track plays at the same level. Breakdowns stay breakdowns.",
      "Evenset ajusta el volumen a lo largo de tu grabaci\xc3\xb3n para que todos los temas suenen al mismo nivel. Los breaks siguen siendo breaks." },
    { "\xe2\x9c\x93 Saved %1",
      "\xe2\x9c\x93 Guardado %1" },
    { "TRACKS DIFFER",
      "DIFERENCIA" },
    { "LOUDNESS",
      "SONORIDAD" },
    { "TRUE PEAK",
      "PICO REAL" },
    { "RIDE %1 / %2 dB",
      "FADER %1 / %2 dB" },
    { "LIMITER idle",
      "LIMITADOR inactivo" },
    { "LIMITER up to %1 dB  \xc2\xb7  lower the target",
      "LIMITADOR hasta %1 dB  \xc2\xb7  baja el objetivo" },
    { "Slow, gentle fader moves. Quiet stretches up to about 2 \xc2\xbd minutes inside a track count as breakdowns and are left alone.",
      "Movimientos de fader lentos y suaves. Los tramos tranquilos de hasta unos 2 \xc2\xbd minutos dentro de un tema cuentan como breaks y no se tocan." },
    { "Play / pause (space bar)",
      "Reproducir / pausa (barra espaciadora)" },
    { "Write the leveled set as a new file, in exactly the same format as the original (Ctrl+E)",
      "Guardar el set nivelado como archivo nuevo, exactamente en el mismo formato que el original (Ctrl+E)" },
    { "Open a recorded set: WAV, AIFF, FLAC or MP3 (Ctrl+O)",
      "Abrir un set grabado: WAV, AIFF, FLAC o MP3 (Ctrl+O)" },
    { "Skin",
      "Aspecto" },
    { "Light",
      "Claro" },
    { "Medium (wood)",
      "Medio (madera)" },
    { "Dark",
      "Oscuro" },
    { "Language",
      "Idioma" },
    { "keeping %1 to %2",
      "se conserva de %1 a %2" },
    { "%1 s left",
      "quedan %1 s" },
    { "%1 min left",
      "quedan %1 min" },
    { "AS ORIGINAL",
      "COMO ORIGINAL" },
    { "As the original (%1)",
      "Como el original (%1)" },
    { "ceiling %1 dBTP",
      "techo %1 dBTP" },
    { "The file format of the export: the same as the original, or WAV, AIFF, FLAC or MP3 (320 kb/s; MP3 exports level to -1 dBTP at most)",
      "El formato del archivo exportado: igual que el original, o WAV, AIFF, FLAC o MP3 (320 kb/s; los MP3 se nivelan a -1 dBTP como m\xc3\xa1ximo)" },
    { "BEFORE  \xc2\xb7  PLAYING",
      "ANTES  \xc2\xb7  SONANDO" },
    { "LOUDNESS (LUFS)",
      "SONORIDAD (LUFS)" },
    { "FADER RIDE",
      "MOVIMIENTO DEL FADER" },
    { "SHIFT+SCROLL OR THE BAR BELOW TO MOVE  \xc2\xb7  DOUBLE-CLICK FOR THE WHOLE SET",
      "MAY\xc3\x9aS+DESPLAZAR O LA BARRA DE ABAJO PARA MOVERTE  \xc2\xb7  DOBLE CLIC PARA VER TODO EL SET" },
    { "TRACK %1 LUFS",
      "TEMA %1 LUFS" },
    { "RIDE %1 dB",
      "FADER %1 dB" },
    { "LIMIT %1 dB",
      "L\xc3\x8dMITE %1 dB" },
    { "PEAK (CLICK TO RESET)",
      "PICO (CLIC PARA BORRAR)" },
    { "MOMENTARY / SHORT-TERM",
      "MOMENT\xc3\x81NEA / CORTO PLAZO" },
    { "WHOLE SET",
      "TODO EL SET" },
    { "TRUE PEAK %1 dB",
      "PICO REAL %1 dB" },
    { "mono",
      "mono" },
    { "stereo",
      "est\xc3\xa9reo" },
    { "Evenset can't read this file. Use a WAV, AIFF, FLAC or MP3 file.",
      "Evenset no puede leer este archivo. Usa un archivo WAV, AIFF, FLAC o MP3." },
    { "This file is too short (or empty) to level.",
      "Este archivo es demasiado corto (o est\xc3\xa1 vac\xc3\xado) para nivelarlo." },
    { "Reading the file failed part-way. Is it complete?",
      "La lectura del archivo ha fallado a medias. \xc2\xbf" "Est\xc3\xa1 completo?" },
    { "Can't open %1 any more. Was it moved?",
      "Ya no se puede abrir %1. \xc2\xbfLo has movido?" },
    { "%1 has changed since it was analysed. Load it again.",
      "%1 ha cambiado desde que se analiz\xc3\xb3. Vuelve a cargarlo." },
    { "Can't write to %1.",
      "No se puede escribir en %1." },
    { "Can't write a %1 with these settings (%2).",
      "No se puede escribir un %1 con estos ajustes (%2)." },
    { "Reading %1 failed.",
      "La lectura de %1 ha fallado." },
    { "Writing failed. Is the disk full?",
      "La escritura ha fallado. \xc2\xbf" "Est\xc3\xa1 lleno el disco?" },
    { "Can't replace %1.",
      "No se puede reemplazar %1." },
    { "Evenset can't write a file under this name. Pick another name.",
      "Evenset no puede escribir un archivo con este nombre. Elige otro nombre." },
    };
    // Keeps the pinned list from shrinking without notice.
    EXPECT_EQ (std::size (rows), 90u);

    const auto& table = translations();
    // Opened after the table reference, since only tr depends on the language; checking both the
    // stored row and tr confirms tr returns the row unchanged when it is given no arguments.
    SpanishScope spanish;
    for (const auto& row : rows)
    {
        const auto found = table.find (utf8 (row.english));
        // ASSERT ends this test on a missing key, so found is never dereferenced at end().
        ASSERT_NE (found, table.end()) << row.english;
        EXPECT_EQ (found->second, utf8 (row.spanish)) << row.english;
        EXPECT_EQ (tr (row.english), utf8 (row.spanish)) << row.english;
    }
}

TEST (SpanishTable, PlaceholdersAreFilledInTheSpanishOrder)
{
    SpanishScope spanish;
    // The row "FADER %1 / %2 dB" receives "+4.5" for %1 and "-3.0" for %2, showing that values are
    // placed by placeholder number.
    EXPECT_EQ (tr ("RIDE %1 / %2 dB", "+4.5", "-3.0"), "FADER +4.5 / -3.0 dB");
    EXPECT_EQ (tr ("cut %1 to %2", "0:01:30", "1:02:03"), "cortado de 0:01:30 a 1:02:03");
    EXPECT_EQ (tr ("keeping %1 to %2", "0:01:30", "1:02:03"), "se conserva de 0:01:30 a 1:02:03");
    EXPECT_EQ (tr ("%1 min left", "3"), "quedan 3 min");
    EXPECT_EQ (tr ("Can't write a %1 with these settings (%2).", "FLAC", "24-bit"),
               "No se puede escribir un FLAC con estos ajustes (24-bit).");
}

TEST (SpanishTable, UpdateFailureNamesTheMakersDomain)
{
    // The domain comes from the build; the assertion makes sure it really appears in both texts
    // being compared.
    const juce::String domain (EVENSET_MAKER_DOMAIN);
    ASSERT_TRUE (domain.isNotEmpty());

    // A C string plus a juce::String yields a juce::String, so the key is built at run time from
    // the same macro.
    const auto english = "Couldn't reach " + domain + " to check for updates. Please try again later.";
    // Only the Spanish tail holds non-ASCII bytes, so only that part goes through utf8.
    const auto expected = "No se ha podido conectar con " + domain
                          + utf8 (" para buscar actualizaciones. Int\xc3\xa9ntalo de nuevo m\xc3\xa1s tarde.");

    const auto& table = translations();
    const auto found = table.find (english);
    ASSERT_NE (found, table.end()) << english;
    EXPECT_EQ (found->second, expected);

    SpanishScope spanish;
    EXPECT_EQ (tr (english), expected);
}

TEST (SpanishTable, SpanishKeepsPlaceholdersNumbersUnitsAndNames)
{
    for (const auto& [english, spanish] : translations())
    {
        // Applied to every row, including those not pinned above.
        EXPECT_EQ (percentTokens (english), percentTokens (spanish)) << english;
        EXPECT_EQ (numbers (english), numbers (spanish)) << english;

        // Because countOf("dB") also counts each "dBTP", the two entries together check both
        // units. The shortcut names include their brackets, so the bracketed form must be kept.
        for (const char* kept : { "dBTP", "dB", "LUFS", "kb/s", "WAV", "AIFF", "FLAC", "MP3", "Evenset",
                                  "(Ctrl+E)", "(Ctrl+O)" })
            EXPECT_EQ (countOf (english, kept), countOf (spanish, kept)) << kept << " in " << english;

        // A hint such as "(key I)" must appear as "(tecla I)" the same number of times; the row
        // "Move the left handle ..." has one of each.
        for (const char* key : { "A", "B", "I", "O" })
            EXPECT_EQ (countOf (english, juce::String ("(key ") + key + ")"),
                       countOf (spanish, juce::String ("(tecla ") + key + ")"))
                << english;
    }
}

TEST (SpanishTable, CapitalsStayCapitalsAndOffIsNo)
{
    int capitalKeys = 0;
    for (const auto& [english, spanish] : translations())
    {
        // A key with no lower-case letters is a capital label, so its Spanish must be capitals
        // too; "LIMIT %1 dB" counts because its unit is removed first.
        if (! hasLowerCase (english))
        {
            ++capitalKeys;
            EXPECT_FALSE (hasLowerCase (spanish)) << english << " -> " << spanish;
        }

        // "OFF" is always rendered as "NO" rather than left in English; the check is a substring
        // test.
        EXPECT_FALSE (spanish.contains ("OFF")) << english;
        if (english.contains ("OFF"))
        {
            EXPECT_TRUE (spanish.contains ("NO")) << english;
        }
    }
    // Requiring more than 60 capital keys means that if hasLowerCase matched everything, this test
    // would fail rather than pass without checking anything.
    EXPECT_GT (capitalKeys, 60);
}

TEST (SpanishTable, OnlyTheseRowsKeepTheirEnglishText)
{
    std::set<juce::String> same;
    // Collects the rows whose Spanish is identical to the English; exactly these five may be.
    for (const auto& [english, spanish] : translations())
        if (english == spanish)
            same.insert (english);

    const std::set<juce::String> expected { "ORIGINAL", "AUTO", "NORMAL", "%1 s", "mono" };
    EXPECT_EQ (same, expected);

    // Texts without a row stay English in Spanish mode.
    SpanishScope spanish;
    // Each of these has no row, and tr returns it unchanged even in Spanish.
    for (const char* missing : { "English", "WAV", "Evenset", "24-bit" })
    {
        EXPECT_EQ (translations().count (missing), 0u) << missing;
        EXPECT_EQ (tr (missing), missing);
    }
}

namespace
{
// The bytes of a run of adjacent C string literals, as the compiler joins them (the
// maker's domain macro may stand between them).
std::string joinLiterals (const std::string& source)
{
    std::string bytes;
    // Group 1 captures the body of one quoted literal, allowing escaped quotes inside it; the
    // other alternative matches the macro name, which leaves group 1 unmatched.
    static const std::regex piece ("\"((?:[^\"\\\\]|\\\\.)*)\"|EVENSET_MAKER_DOMAIN");
    for (auto it = std::sregex_iterator (source.begin(), source.end(), piece); it != std::sregex_iterator(); ++it)
    {
        // For the macro, the domain value this test was compiled with is appended, the same text
        // the sources see.
        if (! (*it)[1].matched)
        {
            bytes += EVENSET_MAKER_DOMAIN;
            continue;
        }
        const std::string text = (*it)[1].str();
        for (size_t i = 0; i < text.size(); ++i)
        {
            // An ordinary character, or a backslash with nothing after it, is copied as it stands.
            if (text[i] != '\\' || i + 1 == text.size())
            {
                bytes += text[i];
                continue;
            }
            const char e = text[++i];
            if (e == 'x')
            {
                int value = 0;
                // As in C, \x takes every following hex digit within this literal, e.g. "\x41"
                // gives 4*16+1 = 65; the next literal starts a fresh escape, so split literals
                // join as the compiler joins them.
                while (i + 1 < text.size() && std::isxdigit ((unsigned char) text[i + 1]))
                    value = value * 16 + juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) text[++i]);
                bytes += (char) value;
            }
            else
            {
                // \n and \t become their control characters; any other escaped character, such as
                // a quote or a backslash, stands for itself.
                bytes += e == 'n' ? '\n' : e == 't' ? '\t' : e;
            }
        }
    }
    return bytes;
}
} // namespace

// Every text that the program's sources pass to evenset::tr as a literal has a row: a
// text added without one fails here.
TEST (SpanishTable, EveryTextTheSourcesLookUpHasARow)
{
    // The engine and app folders are looked for beside the test source folder, under its parent.
    const auto root = juce::File (EVENSET_TEST_SOURCE_DIR).getParentDirectory();
    // Matches tr, then "(", then a run of literals or the domain macro ending at "," or ")". The
    // \b keeps names such as "str (" from matching. A call whose first argument is not a literal
    // does not match and is not checked.
    static const std::regex call ("\\btr\\s*\\(\\s*((?:(?:\"(?:[^\"\\\\]|\\\\.)*\"|EVENSET_MAKER_DOMAIN)\\s*)+)[,)]");

    int texts = 0;
    for (const char* folder : { "engine", "app" })
    {
        // Searches the subfolders too, but only .cpp and .h files.
        for (const auto& entry : juce::RangedDirectoryIterator (root.getChildFile (folder), true, "*.cpp;*.h", juce::File::findFiles))
        {
            const auto source = entry.getFile().loadFileAsString().toStdString();
            for (auto it = std::sregex_iterator (source.begin(), source.end(), call); it != std::sregex_iterator(); ++it)
            {
                const auto english = joinLiterals ((*it)[1].str());
                // The joined bytes are decoded as UTF-8 so that keys with accented or symbol
                // characters match the table; exactly one row is required.
                EXPECT_EQ (translations().count (juce::String::fromUTF8 (english.c_str())), 1u)
                    << entry.getFile().getFileName() << ": \"" << english << "\" has no Spanish row";
                ++texts;
            }
        }
    }
    // More than 30 matches are required, so a wrong folder or a regex that finds nothing fails
    // instead of passing with nothing checked.
    EXPECT_GT (texts, 30);
}
