"""A reference model of a whole qirva run, independent of the program's sources.

convert(translation, data) gives what `qirva TRANSLATION` prints when it reads
`data` from standard input and writes standard output: (status, stdout bytes,
stderr text). It models the decode pass into UCS-2 little-endian, the encode
pass out of it, and the report, with the reader's pushback stack and sticky
end flag, since the lookahead of escapes, bracket forms and digraphs depends
on exactly which bytes are given back. Block edges do not show in it: a block
boundary must change nothing, and the differential test checks that it does
not.

The data (the code tables, substitution texts) is written out here on purpose
instead of being taken from the program, so that the model stays independent
of it. Standard character names come from Python's unicodedata.

The other end-to-end tests and the detector's benchmark take their lists of
codings from here (SOURCE_CODINGS, SINGLE_BYTE_CODINGS, LABELS), so that a
coding is added to the tests in one place; the differential test holds the
model to the program.
"""

import re
import unicodedata

import cli_support

# The coding numbers, in the order of their letters: "0" to "9", then "A" on.
CODING_COUNT = 17
(UCS2LE, UTF8, KOI8R, CP866, ISO8859_5, CP1251, MAC_CYRILLIC, MODIFIED_ALTERNATIVE,
 ALTERNATIVE, MAIN, BULGARIAN, KOI8, KOI7, TRANSLIT_KOI7, TRANSLIT_GOST, NAMES,
 UTF16BE) = range(CODING_COUNT)

# The codings a translation may start from: all but the names listing.
SOURCE_CODINGS = tuple(n for n in range(CODING_COUNT) if n != NAMES)
# The codings of one byte a character, read and written through a table.
SINGLE_BYTE_CODINGS = (KOI8R, CP866, ISO8859_5, CP1251, MAC_CYRILLIC,
                       MODIFIED_ALTERNATIVE, ALTERNATIVE, MAIN, BULGARIAN, KOI8)
# The codings of two bytes a character.
TWO_BYTE_CODINGS = (UCS2LE, UTF16BE)

# The substitution modes: no third letter, "s" and "u".
MODE_NONE, MODE_S, MODE_U = range(3)

VERSION_LINE = "qirva V%s\n" % cli_support.VERSION

USAGE = (
    "USAGE: qirva <translation> <source> <destination>\n"
    "       qirva -V       output version information and exit\n"
    "       qirva --help   display this help and exit\n"
    "<translation> has form <source coding><result coding>{s}{u}\n"
    "  's' ('u') makes (unicode) substitutions for missing characters\n"
    "codings:\n"
    "  0: Unicode (UCS-2 Little Endian)\t"
    "  1: UTF-8\n"
    "  2: Koi8-r\t\t\t\t"
    "  3: CP866 (MS-DOS)\n"
    "  4: ISO 8859-5\t\t\t\t"
    "  5: CP1251 (Microsoft Windows)\n"
    "  6: Macintosh Cyrillic (CP10007)\t"
    "  7: Modified Alternative (MS-DOS)\n"
    "  8: Alternative (MS-DOS)\t\t"
    "  9: Main (MS-DOS)\n"
    "  A: Bulgarian, MIC, Interprog (MS-DOS)\t"
    "  B: Koi-8\n"
    "  C: Koi-7\t\t\t\t"
    "  D: Transliteration (Koi-7 based)\n"
    "  E: Transliteration (GOST 7.79-2000)\t"
    "  F: Unicode Names\n"
    "  G: UTF-16BE\n"
    "Examples:\n"
    "  qirva 52s wintext.txt lintext.txt\n"
    "  qirva 31 dostext.txt utf8text.txt\n"
    "  qirva 12u utf8text.txt koi8rtext.txt\n"
    "  qirva 50u wintext.txt ucs2text.txt\n"
).encode("ascii")

# The label of each coding letter, as the usage text shows it.
LABELS = dict(re.findall(r"  ([0-9A-Z]): ([^\t\n]+)", USAGE.decode("ascii")))

# fmt: off
# Code tables: entry i is the code point of byte 0x80 + i; 0 means no character.
KOI8R_TABLE = (
    0x2500, 0x2502, 0x250C, 0x2510, 0x2514, 0x2518, 0x251C, 0x2524,  # 0x80
    0x252C, 0x2534, 0x253C, 0x2580, 0x2584, 0x2588, 0x258C, 0x2590,  # 0x88
    0x2591, 0x2592, 0x2593, 0x2320, 0x25A0, 0x2219, 0x221A, 0x2248,  # 0x90
    0x2264, 0x2265, 0x00A0, 0x2321, 0x00B0, 0x00B2, 0x00B7, 0x00F7,  # 0x98
    0x2550, 0x2551, 0x2552, 0x0451, 0x2553, 0x2554, 0x2555, 0x2556,  # 0xA0
    0x2557, 0x2558, 0x2559, 0x255A, 0x255B, 0x255C, 0x255D, 0x255E,  # 0xA8
    0x255F, 0x2560, 0x2561, 0x0401, 0x2562, 0x2563, 0x2564, 0x2565,  # 0xB0
    0x2566, 0x2567, 0x2568, 0x2569, 0x256A, 0x256B, 0x256C, 0x00A9,  # 0xB8
    0x044E, 0x0430, 0x0431, 0x0446, 0x0434, 0x0435, 0x0444, 0x0433,  # 0xC0
    0x0445, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E,  # 0xC8
    0x043F, 0x044F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0436, 0x0432,  # 0xD0
    0x044C, 0x044B, 0x0437, 0x0448, 0x044D, 0x0449, 0x0447, 0x044A,  # 0xD8
    0x042E, 0x0410, 0x0411, 0x0426, 0x0414, 0x0415, 0x0424, 0x0413,  # 0xE0
    0x0425, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E,  # 0xE8
    0x041F, 0x042F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0416, 0x0412,  # 0xF0
    0x042C, 0x042B, 0x0417, 0x0428, 0x042D, 0x0429, 0x0427, 0x042A,  # 0xF8
)

CP866_TABLE = (
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  # 0x80
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  # 0x88
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  # 0x90
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  # 0x98
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  # 0xA0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  # 0xA8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  # 0xB0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  # 0xB8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  # 0xC0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  # 0xC8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  # 0xD0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  # 0xD8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  # 0xE0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  # 0xE8
    0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,  # 0xF0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,  # 0xF8
)

ISO8859_5_TABLE = (
    0x0080, 0x0081, 0x0082, 0x0083, 0x0084, 0x0085, 0x0086, 0x0087,  # 0x80
    0x0088, 0x0089, 0x008A, 0x008B, 0x008C, 0x008D, 0x008E, 0x008F,  # 0x88
    0x0090, 0x0091, 0x0092, 0x0093, 0x0094, 0x0095, 0x0096, 0x0097,  # 0x90
    0x0098, 0x0099, 0x009A, 0x009B, 0x009C, 0x009D, 0x009E, 0x009F,  # 0x98
    0x00A0, 0x0401, 0x0402, 0x0403, 0x0404, 0x0405, 0x0406, 0x0407,  # 0xA0
    0x0408, 0x0409, 0x040A, 0x040B, 0x040C, 0x00AD, 0x040E, 0x040F,  # 0xA8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  # 0xB0
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  # 0xB8
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  # 0xC0
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  # 0xC8
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  # 0xD0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  # 0xD8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  # 0xE0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  # 0xE8
    0x2116, 0x0451, 0x0452, 0x0453, 0x0454, 0x0455, 0x0456, 0x0457,  # 0xF0
    0x0458, 0x0459, 0x045A, 0x045B, 0x045C, 0x00A7, 0x045E, 0x045F,  # 0xF8
)

CP1251_TABLE = (
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  # 0x80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  # 0x88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  # 0x90
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  # 0x98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  # 0xA0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  # 0xA8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  # 0xB0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  # 0xB8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  # 0xC0
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  # 0xC8
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  # 0xD0
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  # 0xD8
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  # 0xE0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  # 0xE8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  # 0xF0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  # 0xF8
)

MAC_CYRILLIC_TABLE = (
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  # 0x80
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  # 0x88
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  # 0x90
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  # 0x98
    0x2020, 0x00B0, 0x0490, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x0406,  # 0xA0
    0x00AE, 0x00A9, 0x2122, 0x0402, 0x0452, 0x2260, 0x0403, 0x0453,  # 0xA8
    0x221E, 0x00B1, 0x2264, 0x2265, 0x0456, 0x00B5, 0x0491, 0x0408,  # 0xB0
    0x0404, 0x0454, 0x0407, 0x0457, 0x0409, 0x0459, 0x040A, 0x045A,  # 0xB8
    0x0458, 0x0405, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,  # 0xC0
    0x00BB, 0x2026, 0x00A0, 0x040B, 0x045B, 0x040C, 0x045C, 0x0455,  # 0xC8
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x201E,  # 0xD0
    0x040E, 0x045E, 0x040F, 0x045F, 0x2116, 0x0401, 0x0451, 0x044F,  # 0xD8
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  # 0xE0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  # 0xE8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  # 0xF0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x20AC,  # 0xF8
)

MODIFIED_ALTERNATIVE_TABLE = (
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  # 0x80
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  # 0x88
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  # 0x90
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  # 0x98
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  # 0xA0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  # 0xA8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  # 0xB0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  # 0xB8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  # 0xC0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  # 0xC8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  # 0xD0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  # 0xD8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  # 0xE0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  # 0xE8
    0x0401, 0x0451, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  # 0xF0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  # 0xF8
)

ALTERNATIVE_TABLE = (
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  # 0x80
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  # 0x88
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  # 0x90
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  # 0x98
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  # 0xA0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  # 0xA8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  # 0xB0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  # 0xB8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  # 0xC0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  # 0xC8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  # 0xD0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  # 0xD8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  # 0xE0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  # 0xE8
    0x0401, 0x0451, 0xE000, 0xE001, 0xE002, 0xE003, 0x2192, 0x2190,  # 0xF0
    0x2193, 0x2191, 0x00F7, 0x00B1, 0x2116, 0x00A4, 0x25A0, 0x00A0,  # 0xF8
)

MAIN_TABLE = (
    0x2567, 0x2568, 0x2564, 0x2561, 0x2562, 0x2556, 0x2555, 0x2565,  # 0x80
    0x2559, 0x2558, 0x2552, 0x255C, 0x255B, 0x255E, 0x255F, 0x2553,  # 0x88
    0x2554, 0x2557, 0x255D, 0x255A, 0x2550, 0x2551, 0x2566, 0x2563,  # 0x90
    0x2569, 0x2560, 0x256C, 0x2591, 0x2592, 0x2593, 0x256B, 0x256A,  # 0x98
    0x250C, 0x2510, 0x2518, 0x2514, 0x2500, 0x2502, 0x252C, 0x2524,  # 0xA0
    0x2534, 0x251C, 0x253C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  # 0xA8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  # 0xB0
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  # 0xB8
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  # 0xC0
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  # 0xC8
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  # 0xD0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  # 0xD8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  # 0xE0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  # 0xE8
    0x0401, 0x0451, 0xE000, 0xE001, 0xE002, 0xE003, 0x2192, 0x2190,  # 0xF0
    0x2193, 0x2191, 0x00F7, 0x00B1, 0x2116, 0x00A4, 0x25A0, 0x00A0,  # 0xF8
)

BULGARIAN_TABLE = (
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  # 0x80
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  # 0x88
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  # 0x90
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  # 0x98
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  # 0xA0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  # 0xA8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  # 0xB0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  # 0xB8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x2563, 0x2551,  # 0xC0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2510,  # 0xC8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2116, 0x00A4, 0x2557,  # 0xD0
    0x255D, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  # 0xD8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  # 0xE0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  # 0xE8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  # 0xF0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  # 0xF8
)

KOI8_TABLE = (
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  # 0x80
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  # 0x88
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  # 0x90
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  # 0x98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  # 0xA0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  # 0xA8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  # 0xB0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  # 0xB8
    0x044E, 0x0430, 0x0431, 0x0446, 0x0434, 0x0435, 0x0444, 0x0433,  # 0xC0
    0x0445, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E,  # 0xC8
    0x043F, 0x044F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0436, 0x0432,  # 0xD0
    0x044C, 0x044B, 0x0437, 0x0448, 0x044D, 0x0449, 0x0447, 0x044A,  # 0xD8
    0x042E, 0x0410, 0x0411, 0x0426, 0x0414, 0x0415, 0x0424, 0x0413,  # 0xE0
    0x0425, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E,  # 0xE8
    0x041F, 0x042F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0416, 0x0412,  # 0xF0
    0x042C, 0x042B, 0x0417, 0x0428, 0x042D, 0x0429, 0x0427, 0x00A0,  # 0xF8
)

# Mode s texts, by code point.
SUBSTITUTIONS = {
    0x00A0: b' ',
    0x00A1: b'!',
    0x00A3: b'<pound>',
    0x00A4: b'o',
    0x00A6: b'|',
    0x00A7: b'S',
    0x00A9: b'(c)',
    0x00AA: b'_a',
    0x00AB: b'<<',
    0x00AC: b'<not>',
    0x00AD: b'-',
    0x00AE: b'(R)',
    0x00B0: b'o',
    0x00B1: b'+-',
    0x00B2: b'^2',
    0x00B5: b'<micro>',
    0x00B6: b'\\|',
    0x00B7: b'.',
    0x00BA: b'_o',
    0x00BB: b'>>',
    0x00BC: b'1/4',
    0x00BD: b'1/2',
    0x00BF: b'?',
    0x00D1: b'~N',
    0x00DF: b'ss',
    0x00E1: b"'a",
    0x00ED: b"'i",
    0x00F1: b'~n',
    0x00F3: b"'o",
    0x00F7: b'/',
    0x00FA: b"'u",
    0x0192: b'f',
    0x0393: b'<Gamma>',
    0x0398: b'<Theta>',
    0x03A3: b'<Sigma>',
    0x03A6: b'<Phi>',
    0x03A9: b'<Omega>',
    0x03B1: b'<alpha>',
    0x03B4: b'<delta>',
    0x03B5: b'<epsilon>',
    0x03C0: b'<pi>',
    0x03C3: b'<sigma>',
    0x03C4: b'<tau>',
    0x03C6: b'<phi>',
    0x0401: b'"E',
    0x0402: b'<Dje>',
    0x0403: b'<Gje>',
    0x0404: b'<E>',
    0x0405: b'S',
    0x0406: b'I',
    0x0407: b'"I',
    0x0408: b'J',
    0x0409: b'<Lje>',
    0x040A: b'<Nje>',
    0x040B: b'<Tshe>',
    0x040C: b"'K",
    0x040E: b'~Y',
    0x040F: b'<Dzhe>',
    0x042A: b'<Hard>',
    0x0451: b'"e',
    0x0452: b'<dje>',
    0x0453: b'<gje>',
    0x0454: b'<e>',
    0x0455: b's',
    0x0456: b'i',
    0x0457: b'"i',
    0x0458: b'j',
    0x0459: b'<lje>',
    0x045A: b'<nje>',
    0x045B: b'<tshe>',
    0x045C: b"'k",
    0x045E: b'~y',
    0x045F: b'<dzhe>',
    0x0490: b'<Ghe upturn>',
    0x0491: b'<ghe upturn>',
    0x2013: b'-',
    0x2014: b'--',
    0x2018: b'`',
    0x2019: b"'",
    0x201A: b',',
    0x201C: b'``',
    0x201D: b"''",
    0x201E: b',,',
    0x2020: b'<dagger>',
    0x2021: b'<dbl dagger>',
    0x2022: b'*',
    0x2026: b'...',
    0x2030: b'%o',
    0x2039: b'<',
    0x203A: b'>',
    0x207F: b'^n',
    0x20AC: b'<Euro>',
    0x2116: b'No',
    0x2122: b'TM',
    0x2190: b'<-',
    0x2191: b'^',
    0x2192: b'->',
    0x2193: b'v',
    0x2206: b'<increment>',
    0x2219: b'.',
    0x221A: b'<sqrt>',
    0x221E: b'<infty>',
    0x2229: b'<cap>',
    0x2248: b'<approx>',
    0x2260: b'/=',
    0x2261: b'<identical>',
    0x2264: b'<=',
    0x2265: b'>=',
    0x2310: b'<reversed not>',
    0x2320: b'<top int>',
    0x2321: b'<bottom int>',
    0x2500: b'-',
    0x2502: b'|',
    0x250C: b'.',
    0x2510: b'.',
    0x2514: b'`',
    0x2518: b"'",
    0x251C: b'}',
    0x2524: b'{',
    0x252C: b'+',
    0x2534: b'`',
    0x253C: b'+',
    0x2550: b'=',
    0x2551: b'I',
    0x2552: b'.',
    0x2553: b'.',
    0x2554: b'.',
    0x2555: b'.',
    0x2556: b'.',
    0x2557: b'.',
    0x2558: b'`',
    0x2559: b'`',
    0x255A: b'`',
    0x255B: b"'",
    0x255C: b"'",
    0x255D: b"'",
    0x255E: b'}',
    0x255F: b'}',
    0x2560: b'}',
    0x2561: b'{',
    0x2562: b'{',
    0x2563: b'{',
    0x2564: b'*',
    0x2565: b'+',
    0x2566: b'*',
    0x2567: b'*',
    0x2568: b'+',
    0x2569: b'*',
    0x256A: b'*',
    0x256B: b'*',
    0x256C: b'*',
    0x2580: b'~',
    0x2584: b'_',
    0x2588: b'#',
    0x258C: b']',
    0x2590: b'[',
    0x2591: b':',
    0x2592: b'%',
    0x2593: b'&',
    0x25A0: b'=',
    0xE000: b'/',
    0xE001: b'\\',
    0xE002: b'/',
    0xE003: b'\\',
}
# fmt: on

# Coding number -> code table; C, D and E see the KOI8-R table.
CODE_TABLES = {
    KOI8R: KOI8R_TABLE, CP866: CP866_TABLE, ISO8859_5: ISO8859_5_TABLE,
    CP1251: CP1251_TABLE, MAC_CYRILLIC: MAC_CYRILLIC_TABLE,
    MODIFIED_ALTERNATIVE: MODIFIED_ALTERNATIVE_TABLE, ALTERNATIVE: ALTERNATIVE_TABLE,
    MAIN: MAIN_TABLE, BULGARIAN: BULGARIAN_TABLE, KOI8: KOI8_TABLE,
    KOI7: KOI8R_TABLE, TRANSLIT_KOI7: KOI8R_TABLE, TRANSLIT_GOST: KOI8R_TABLE,
}

CONTROL_NAMES = [
    "NULL", "START OF HEADING", "START OF TEXT", "END OF TEXT",
    "END OF TRANSMISSION", "ENQUIRY", "ACKNOWLEDGE", "BELL",
    "BACKSPACE", "HORIZONTAL TABULATION", "LINE FEED", "VERTICAL TABULATION",
    "FORM FEED", "CARRIAGE RETURN", "SHIFT OUT", "SHIFT IN",
    "DATA LINK ESCAPE", "DEVICE CONTROL ONE", "DEVICE CONTROL TWO", "DEVICE CONTROL THREE",
    "DEVICE CONTROL FOUR", "NEGATIVE ACKNOWLEDGE", "SYNCHRONOUS IDLE", "END OF TRANSMISSION BLOCK",
    "CANCEL", "END OF MEDIUM", "SUBSTITUTE", "ESCAPE",
    "FILE SEPARATOR", "GROUP SEPARATOR", "RECORD SEPARATOR", "UNIT SEPARATOR",
]

PRIVATE_USE_NAMES = {
    0xE000: "?BOX DRAWINGS LOWER RIGHT CORNER DIAGONAL LINE",
    0xE001: "?BOX DRAWINGS LOWER LEFT CORNER DIAGONAL LINE",
    0xE002: "?BOX DRAWINGS UPPER LEFT CORNER DIAGONAL LINE",
    0xE003: "?BOX DRAWINGS UPPER RIGHT CORNER DIAGONAL LINE",
}


def _build_names():
    named = set(range(0x80))
    for table in CODE_TABLES.values():
        named.update(c for c in table if c >= 0xA0)
    names = {}
    for c in named:
        if c < 0x20:
            names[c] = CONTROL_NAMES[c]
        elif c == 0x7F:
            names[c] = "DELETE"
        elif c in PRIVATE_USE_NAMES:
            names[c] = PRIVATE_USE_NAMES[c]
        else:
            names[c] = unicodedata.name(chr(c))
    return names


CHAR_NAMES = _build_names()


def _letters(pairs):
    return {cp: text.encode("ascii") for cp, text in pairs}


# Coding D: the letter forms by code point.
KOI7_TRANSLIT_LETTERS = _letters([
    (0x0410, "A"), (0x0430, "a"), (0x0411, "B"), (0x0431, "b"),
    (0x0412, "W"), (0x0432, "w"), (0x0413, "G"), (0x0433, "g"),
    (0x0414, "D"), (0x0434, "d"), (0x0415, "E"), (0x0435, "e"),
    (0x0401, "<O>"), (0x0451, "<o>"), (0x0416, "V"), (0x0436, "v"),
    (0x0417, "Z"), (0x0437, "z"), (0x0418, "I"), (0x0438, "i"),
    (0x0419, "J"), (0x0439, "j"), (0x041A, "K"), (0x043A, "k"),
    (0x041B, "L"), (0x043B, "l"), (0x041C, "M"), (0x043C, "m"),
    (0x041D, "N"), (0x043D, "n"), (0x041E, "O"), (0x043E, "o"),
    (0x041F, "P"), (0x043F, "p"), (0x0420, "R"), (0x0440, "r"),
    (0x0421, "S"), (0x0441, "s"), (0x0422, "T"), (0x0442, "t"),
    (0x0423, "U"), (0x0443, "u"), (0x0424, "F"), (0x0444, "f"),
    (0x0425, "H"), (0x0445, "h"), (0x0426, "C"), (0x0446, "c"),
    (0x0427, "<Ch>"), (0x0447, "<ch>"), (0x0428, "<Sh>"), (0x0448, "<sh>"),
    (0x0429, "<Shch>"), (0x0449, "<shch>"), (0x042A, "<`>"), (0x044A, "<'>"),
    (0x042B, "Y"), (0x044B, "y"), (0x042C, "X"), (0x044C, "x"),
    (0x042D, "<E>"), (0x044D, "<e>"), (0x042E, "<U>"), (0x044E, "<u>"),
    (0x042F, "Q"), (0x044F, "q"),
])

# Coding E: the letter sequences by code point.
GOST_TRANSLIT_LETTERS = _letters([
    (0x0410, "A"), (0x0430, "a"), (0x0411, "B"), (0x0431, "b"),
    (0x0412, "V"), (0x0432, "v"), (0x0413, "G"), (0x0433, "g"),
    (0x0414, "D"), (0x0434, "d"), (0x0415, "E"), (0x0435, "e"),
    (0x0401, "Yo"), (0x0451, "yo"), (0x0416, "Zh"), (0x0436, "zh"),
    (0x0417, "Z"), (0x0437, "z"), (0x0418, "I"), (0x0438, "i"),
    (0x0419, "J"), (0x0439, "j"), (0x041A, "K"), (0x043A, "k"),
    (0x041B, "L"), (0x043B, "l"), (0x041C, "M"), (0x043C, "m"),
    (0x041D, "N"), (0x043D, "n"), (0x041E, "O"), (0x043E, "o"),
    (0x041F, "P"), (0x043F, "p"), (0x0420, "R"), (0x0440, "r"),
    (0x0421, "S"), (0x0441, "s"), (0x0422, "T"), (0x0442, "t"),
    (0x0423, "U"), (0x0443, "u"), (0x0424, "F"), (0x0444, "f"),
    (0x0425, "X"), (0x0445, "x"), (0x0426, "C"), (0x0446, "c"),
    (0x0427, "Ch"), (0x0447, "ch"), (0x0428, "Sh"), (0x0448, "sh"),
    (0x0429, "Shh"), (0x0449, "shh"), (0x042A, "``"), (0x044A, "``"),
    (0x042B, "Y`"), (0x044B, "y`"), (0x042C, "`"), (0x044C, "`"),
    (0x042D, "E`"), (0x044D, "e`"), (0x042E, "Yu"), (0x044E, "yu"),
    (0x042F, "Ya"), (0x044F, "ya"),
])
assert len(KOI7_TRANSLIT_LETTERS) == 66 and len(GOST_TRANSLIT_LETTERS) == 66

# Coding D: the bracket forms with one letter inside.
_ONE_LETTER_FORMS = {
    ord("'"): 0x044A, ord("E"): 0x042D, ord("O"): 0x0401, ord("U"): 0x042E,
    ord("`"): 0x042A, ord("e"): 0x044D, ord("o"): 0x0451, ord("u"): 0x044E,
}

_HEX_DIGITS = b"0123456789ABCDEF"


def coding_letter(n):
    """The letter of coding n, or of the number n past the codings."""
    return chr(n + 48) if n < 10 else chr(n + 55)


def coding_number(byte):
    """The letter rule: the byte as a signed char, then three ranges."""
    c = byte - 256 if byte >= 128 else byte
    if c > 96:
        return c - 87
    if c > 64:
        return c - 55
    return c - 48


class _Reader:
    """The reader as the codings see it: LIFO pushback and a sticky end."""

    def __init__(self, data):
        self.data = data
        self.pos = 0
        self.stack = []
        self.at_end = False

    def get(self):
        if self.stack:
            return self.stack.pop()
        if self.pos < len(self.data):
            b = self.data[self.pos]
            self.pos += 1
            return b
        self.at_end = True
        return 0

    def unget(self, b):
        self.stack.append(b)
        self.at_end = False

    def read_append(self, buf):
        b = self.get()
        if not self.at_end:
            buf.append(b)
        return b

    def unread(self, buf):
        for b in reversed(buf):
            self.unget(b)


class _Run:
    def __init__(self, mode, source, result):
        self.mode = mode
        self.source = source
        self.result = result
        self.byte_to_unicode = list(range(128)) + [0] * 128
        self.unmapped = [False] * 256
        self.byte_of_char = {}
        self.unconverted = set()
        self.utf8_skips = 0
        self.substitutions = SUBSTITUTIONS if mode == MODE_S else {}

    def load_code_table(self, n):
        table = CODE_TABLES.get(n)
        if table is not None:
            self.byte_to_unicode[128:] = list(table)

    # ---- decode pass -------------------------------------------------

    def decode(self, data):
        self.rd = _Reader(data)
        out = bytearray()
        self.put = lambda c: out.extend((c & 0xFF, c >> 8))
        n = self.source
        if n == UCS2LE:
            self._pairs(out, swap=False)
        elif n == UTF16BE:
            self._pairs(out, swap=True)
        elif n == UTF8:
            self._decode_utf8()
        elif n in SINGLE_BYTE_CODINGS:
            self._decode_single_byte()
        elif n == KOI7:
            self._decode_koi7()
        elif n == TRANSLIT_KOI7:
            self._decode_translit_koi7()
        elif n == TRANSLIT_GOST:
            self._decode_translit_gost()
        return bytes(out)

    def _pairs(self, out, swap):
        rd = self.rd
        while True:
            a = rd.get()
            b = rd.get()
            if rd.at_end:
                return
            out.extend((b, a) if swap else (a, b))

    def _decode_utf8(self):
        rd = self.rd
        while True:
            b0 = rd.get()
            if b0 <= 0x7F:
                c = b0
            else:
                b1 = rd.get()
                if b0 <= 0xDF:
                    c = ((b0 & 0x1F) << 6) + (b1 & 0x3F)
                elif b0 <= 0xEF:
                    b2 = rd.get()
                    c = ((b0 & 0x0F) << 12) + ((b1 & 0x3F) << 6) + (b2 & 0x3F)
                else:
                    self.utf8_skips += 1
                    if not rd.at_end:
                        rd.unget(b1)
                    continue
            if rd.at_end:
                return
            self.put(c)

    def _read_escape(self, byte, code_point):
        """The mode u escape after a "[": gives (byte, code_point)."""
        if self.mode != MODE_U or byte != 0x5B:
            return byte, code_point
        rd = self.rd
        buf = []
        ok = True
        for expected in (0x55, 0x2B):
            b = rd.read_append(buf)
            if rd.at_end or b != expected:
                ok = False
                break
        if ok:
            for _ in range(4):
                b = rd.read_append(buf)
                if rd.at_end or b not in _HEX_DIGITS:
                    ok = False
                    break
        if ok:
            b = rd.read_append(buf)
            ok = b == 0x5D
        if not ok:
            rd.unread(buf)
            return byte, code_point
        return 0, int(bytes(buf[2:6]), 16)

    def _decode_single_byte(self):
        rd = self.rd
        while True:
            b = rd.get()
            c = self.byte_to_unicode[b]
            if rd.at_end:
                return
            b, c = self._read_escape(b, c)
            if c == 0 and b != 0:
                self.unmapped[b] = True
                c = 0x3F
            elif b != 0:
                self.byte_of_char[c] = b
            self.put(c)

    def _fetch_seven_bit(self):
        """None at the end, ("cp", c) for an escape, ("byte", b) otherwise."""
        rd = self.rd
        b = rd.get()
        if rd.at_end:
            return None
        if b >= 0x80:
            self.unmapped[b] = True
            b = 0x3F
        if self.mode == MODE_U and b == 0x5B:
            nb, c = self._read_escape(b, 0)
            if nb == 0:
                return ("cp", c)
        return ("byte", b)

    def _latin_letter(self, b):
        btu = self.byte_to_unicode
        if 0x41 <= b <= 0x5A:
            return btu[b + 0xA0]
        if 0x61 <= b <= 0x7A:
            return btu[b + 0x60]
        return b

    def _decode_koi7(self):
        while True:
            got = self._fetch_seven_bit()
            if got is None:
                return
            kind, v = got
            if kind == "byte":
                if 0x40 <= v <= 0x7F:
                    v = self.byte_to_unicode[v + 0x80]
                elif v == 0x24:
                    v = 0xA4
            self.put(v)

    def _bracket_form(self):
        """After "<": the letter of a complete form, else None (all given back)."""
        rd = self.rd
        buf = []
        first = rd.read_append(buf)
        letter = None
        if first in _ONE_LETTER_FORMS:
            if rd.read_append(buf) == 0x3E:
                letter = _ONE_LETTER_FORMS[first]
        elif first in (0x43, 0x63):  # C c
            if rd.read_append(buf) == 0x68 and rd.read_append(buf) == 0x3E:
                letter = 0x0427 if first == 0x43 else 0x0447
        elif first in (0x53, 0x73):  # S s
            if rd.read_append(buf) == 0x68:
                nxt = rd.read_append(buf)
                if nxt == 0x3E:
                    letter = 0x0428 if first == 0x53 else 0x0448
                elif nxt == 0x63:
                    if rd.read_append(buf) == 0x68 and rd.read_append(buf) == 0x3E:
                        letter = 0x0429 if first == 0x53 else 0x0449
        if letter is None:
            rd.unread(buf)
        return letter

    def _decode_translit_koi7(self):
        while True:
            got = self._fetch_seven_bit()
            if got is None:
                return
            kind, v = got
            if kind == "byte":
                if v == 0x3C:
                    letter = self._bracket_form()
                    v = 0x3C if letter is None else letter
                else:
                    v = self._latin_letter(v)
            self.put(v)

    def _decode_translit_gost(self):
        rd = self.rd

        def look(buf):
            return rd.read_append(buf)

        while True:
            got = self._fetch_seven_bit()
            if got is None:
                return
            kind, b = got
            if kind == "cp":
                self.put(b)
                continue
            buf = []
            c = None
            ch = chr(b)
            if ch in "CcEeYyZz`":
                x = chr(look(buf))
                if ch == "C":
                    c = {"h": 0x0427, "H": 0x0427, "z": 0x0426, "Z": 0x0426}.get(x)
                elif ch == "c":
                    c = {"h": 0x0447, "z": 0x0446}.get(x)
                elif ch == "E":
                    c = 0x042D if x == "`" else None
                elif ch == "e":
                    c = 0x044D if x == "`" else None
                elif ch == "Y":
                    c = {"o": 0x0401, "O": 0x0401, "a": 0x042F, "A": 0x042F,
                         "u": 0x042E, "U": 0x042E, "`": 0x042B}.get(x)
                elif ch == "y":
                    c = {"o": 0x0451, "a": 0x044F, "u": 0x044E, "`": 0x044B}.get(x)
                elif ch == "Z":
                    c = 0x0416 if x in "hH" else None
                elif ch == "z":
                    c = 0x0436 if x == "h" else None
                elif ch == "`":
                    c = 0x044A if x == "`" else None
                if c is None:
                    rd.unread(buf)
                    if ch == "`":
                        c = 0x044C  # a lone grave accent is the soft sign
            elif ch in "Ss":
                x = look(buf)
                if (ch == "S" and x in (0x68, 0x48)) or (ch == "s" and x == 0x68):
                    third = []
                    y = look(third)
                    if (ch == "S" and y in (0x68, 0x48)) or (ch == "s" and y == 0x68):
                        c = 0x0429 if ch == "S" else 0x0449
                    else:
                        rd.unread(third)
                        c = 0x0428 if ch == "S" else 0x0448
                else:
                    rd.unread(buf)
            elif ch in "VvXx":
                c = {"V": 0x0412, "v": 0x0432, "X": 0x0425, "x": 0x0445}[ch]
            if c is None:
                c = self._latin_letter(b)
            self.put(c)

    # ---- encode pass -------------------------------------------------

    def encode(self, units):
        self.rd = _Reader(units)
        self.out = bytearray()
        n = self.result
        if n == UCS2LE:
            self._pairs(self.out, swap=False)
        elif n == UTF16BE:
            self._pairs(self.out, swap=True)
        elif n == UTF8:
            self._encode_utf8()
        elif n == NAMES:
            self._encode_names()
        else:
            self.reverse = {0: 0}
            for b in range(1, 256):
                if self.byte_to_unicode[b] != 0:
                    self.reverse[self.byte_to_unicode[b]] = b
            if n in SINGLE_BYTE_CODINGS:
                self._encode_seven_or_eight(lambda r: self.out.append(r), eight=True)
            elif n == KOI7:
                self._encode_seven_or_eight(lambda r: self.out.append(r & 0x7F))
            elif n == TRANSLIT_KOI7:
                self._encode_seven_or_eight(self._letter_writer(KOI7_TRANSLIT_LETTERS))
            else:
                self._encode_seven_or_eight(self._letter_writer(GOST_TRANSLIT_LETTERS))
        return bytes(self.out)

    def _units(self):
        rd = self.rd
        while True:
            lo = rd.get()
            hi = rd.get()
            if rd.at_end:
                return
            yield lo + 256 * hi

    def _encode_utf8(self):
        out = self.out
        for c in self._units():
            if c < 0x80:
                out.append(c)
            elif c < 0x800:
                out.extend((0xC0 + (c >> 6), 0x80 + (c & 0x3F)))
            else:
                out.extend((0xE0 + (c >> 12), 0x80 + ((c >> 6) & 0x3F), 0x80 + (c & 0x3F)))

    def _encode_names(self):
        out = self.out
        for c in self._units():
            name = CHAR_NAMES.get(c)
            if name is None:
                self.unconverted.add(c)
                out.extend(b"?")
            else:
                out.extend(name.encode("ascii"))
            out.append(0x0A)

    def _missing(self, c):
        """The missing-character policy: writes the prefix, gives the last byte."""
        if self.mode == MODE_U:
            self.out.extend(b"[U+%04X" % c)
            return 0x5D
        text = self.substitutions.get(c)
        if text is None:
            self.unconverted.add(c)
            return 0x3F
        self.out.extend(text[:-1])
        return text[-1]

    def _letter_writer(self, letters):
        koi8r = KOI8R_TABLE

        def write(r):
            if r >= 0x80:
                self.out.extend(letters[koi8r[r - 0x80]])
            else:
                self.out.append(r)

        return write

    def _encode_seven_or_eight(self, write, eight=False):
        for c in self._units():
            k = self.reverse.get(c)
            if k is None or (not eight and 0x80 <= k <= 0xBF and k not in (0xA3, 0xB3)):
                r = self._missing(c)
            else:
                r = k
            write(r)

    # ---- report ------------------------------------------------------

    def report(self):
        text = ""
        if self.utf8_skips > 0:
            text += "%d UTF-8 skips produced\n" % self.utf8_skips
        if any(self.unmapped):
            text += "Not mapped to Unicode:"
            text += "".join("%4d" % b for b in range(256) if self.unmapped[b])
            text += "\n"
        if self.unconverted:
            text += "Not converted:"
            for c in sorted(self.unconverted):
                if c in CHAR_NAMES:
                    text += " " + CHAR_NAMES[c]
                if self.source in (UCS2LE, UTF8, UTF16BE) or c not in self.byte_of_char:
                    text += " (U+%04X)" % c
                else:
                    text += " (%d)" % self.byte_of_char[c]
            text += "\n"
        return text


class Rejected(Exception):
    """A translation refused with the given number."""

    def __init__(self, number):
        super().__init__(number)
        self.number = number


def _rejected(number):
    return (4, b"", "%dIncorrect translation mode\n" % number)


def parse_translation(translation):
    """(mode, source, result) of an accepted translation (bytes); raises
    Rejected with the number that the message shows."""
    t = bytes(translation)
    first = coding_number(t[0]) if t else 0
    if len(t) == 3:
        if t[2] == ord("s"):
            mode = MODE_S
        elif t[2] == ord("u"):
            mode = MODE_U
        else:
            raise Rejected(first)
    elif len(t) == 2:
        mode = MODE_NONE
    else:
        raise Rejected(first)
    source = coding_number(t[0])
    result = coding_number(t[1])
    if source not in SOURCE_CODINGS or not 0 <= result < CODING_COUNT:
        raise Rejected(source)
    return mode, source, result


def convert(translation, data):
    """`qirva TRANSLATION` reading data on standard input: (status, stdout
    bytes, stderr text). translation is str (UTF-8) or bytes."""
    if isinstance(translation, str):
        translation = translation.encode("utf-8", "surrogateescape")
    if translation.startswith(b"-"):
        if translation == b"-V":
            return (0, VERSION_LINE.encode("ascii"), "")
        if translation == b"--help":
            return (0, USAGE, "")
        return _rejected(coding_number(translation[0]))
    try:
        mode, source, result = parse_translation(translation)
    except Rejected as e:
        return _rejected(e.number)
    run = _Run(mode, source, result)
    run.load_code_table(source)
    units = run.decode(bytes(data))
    run.load_code_table(result)
    out = run.encode(units)
    return (0, out, run.report())
