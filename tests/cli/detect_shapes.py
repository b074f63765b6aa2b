"""Files of the shapes real archives hold, for the detector's tests and its
benchmark: short lines and words, text in capitals, DOS files with box
drawing, CR LF and a final ^Z, Russian with a line of Ukrainian, byte-order
marks, English words and prefaces before Russian text.

Every text here was written for these tests. Each case is made by
cases(encode, convert), where encode(text, letter) returns the bytes of
text in the coding of that letter and convert(translation, data) the bytes
qirva writes for that translation, or None when it loses a character (the
tests use qirva itself for both), and says what a right verdict is: the
coding (or "ascii", or "?" for data that is no text), or any coding that
reads the file as the same text, and no repair; or, for a file garbled by
wrong conversions, a repair that gives back the original text in UTF-8.
"""

# Paragraphs of Russian prose on everyday subjects, one a line.
PROSE = [
    "Старый архив достался нам от библиотеки районного дома культуры. В нём "
    "хранились письма, отчёты кружков, списки книг и заметки для стенгазеты, "
    "набранные в разные годы на разных машинах.",
    "Когда мы открыли первый же каталог, на экране появились странные значки "
    "вместо текста. Пришлось разбираться, какая таблица знаков "
    "использовалась и не было ли лишнего преобразования при пересылке.",
    "Чтобы ничего не испортить, мы договорились о простых правилах: исходные "
    "файлы не трогаем, пока не убедимся, что преобразование точное, а "
    "результат сравниваем с оригиналом побайтно.",
    "Весной на даче первым делом проверяют крышу и водосток, потом разбирают "
    "сарай. Рассаду помидоров держат на подоконнике до середины мая, пока не "
    "пройдут ночные заморозки.",
    "Поезд отправился с третьего пути ровно в семь утра. В купе ехали двое "
    "студентов, пожилая учительница и молчаливый инженер, который всю дорогу "
    "читал толстый справочник по мостам.",
    "Бабушка варила варенье из крыжовника по старому рецепту: ягоды "
    "заливала горячим сиропом, давала постоять ночь, а утром доводила до "
    "кипения ещё раз и разливала по банкам.",
    "Собрание жильцов назначили на четверг. Обсуждали ремонт подъезда, замену "
    "счётчиков воды и то, кто будет следить за цветником у входа, пока "
    "управдом в отпуске.",
    "В школьной мастерской мальчики выпиливали скворечники, а девочки шили "
    "фартуки. Учитель труда строго следил, чтобы никто не брал инструмент "
    "без спроса и не оставлял стружку на верстаке.",
    "Экспедиция вышла к реке только на пятый день. Проводник предупредил, что "
    "брод после дождей опасен, и предложил подождать до утра, когда вода "
    "немного спадёт.",
    "Объявление на двери поликлиники сообщало, что приём ведётся по записи, "
    "а анализы сдают с восьми до десяти часов. Ниже кто-то приписал "
    "карандашом номер телефона регистратуры.",
    "Щенок оказался любопытным и шумным: за неделю он изгрыз два тапка, "
    "провод от настольной лампы и угол дивана, зато по утрам будил всю "
    "семью быстрее любого будильника.",
    "Ежегодная ярмарка открылась в субботу. Мастера привезли расписные "
    "ложки, валенки, глиняные игрушки и мёд, а на площади с утра до вечера "
    "играл духовой оркестр.",
]

# Single lines of 20 to 60 characters.
SHORT_LINES = [
    "Привет, как дела?",
    "Встреча переносится на пятницу.",
    "Счёт за электричество оплачен.",
    "Не забудь купить хлеба и молока.",
    "Отчёт отправлен директору утром.",
    "Ключи лежат в верхнем ящике стола.",
    "Поздравляем с днём рождения!",
    "Собрание начнётся в шесть вечера.",
    "Письмо получил, отвечу завтра.",
    "Список литературы на второй странице.",
]

# One to three words.
WORDS = [
    "Яблоко", "Щука и ёж", "Цирк", "Съезд", "Ёлка", "Да", "Привет", "Москва",
    "Чёрный хлеб", "Юность", "Эхо", "Жёлтый лист", "Фильм", "Шкаф",
    "Подъезд номер два", "Объём", "Шёпот",
]

# Text in capitals, as headings and telegrams are written.
CAPITALS = [
    "ВНИМАНИЕ! С ПОНЕДЕЛЬНИКА ВХОД В АРХИВ ТОЛЬКО ПО ПРОПУСКАМ.",
    "ПРИЕЗЖАЮ СРЕДУ ПОЕЗДОМ ВСТРЕЧАЙТЕ ВОКЗАЛЕ ЦЕЛУЮ МАМА",
    "ОТЧЁТ О РАБОТЕ БИБЛИОТЕКИ ЗА ТРЕТИЙ КВАРТАЛ",
    "ПРОТОКОЛ ОБЩЕГО СОБРАНИЯ ЖИЛЬЦОВ ДОМА НОМЕР ДВЕНАДЦАТЬ",
    "СПИСОК КНИГ, ПЕРЕДАННЫХ В ФОНД ШКОЛЫ. ПОДЪЁМ И ЭКСПЕДИЦИЯ.",
]

# Ukrainian lines, to stand among Russian text: their letters are text.
UKRAINIAN = [
    "Ґанок і їжак, єдність і щастя — це наша мова.",
    "Їхав козак за Дунай, сказав дівчині: прощай!",
    "Ця ґудзикова фабрика працює з Ї-го року.",
]

# Lines in the other Cyrillic languages: Belarusian, Bulgarian, Serbian and
# Macedonian. Their letters are text too.
OTHER_CYRILLIC = [
    "Беларуская мова мае літару ў, і яе ведае кожны школьнік.",
    "Днес времето е хубаво и ще отидем на разходка в парка.",
    "Ђаци су у суботу ишли у шуму и видели јелена и лисицу.",
    "Утре ќе одиме во Охрид, а потоа ќе се вратиме во Скопје.",
]

# Single words of the other Cyrillic languages, names mostly, as a Russian
# text quotes them.
OTHER_CYRILLIC_WORDS = ["Київ", "Мінск", "Ђоковић", "Љубљана", "Ѓорѓија"]

# A DOS screen: block signs, a degree sign and a square root among the text.
DOS_SIGNS = [
    "\u2591\u2592\u2593 ТЕМПЕРАТУРА В ЗАЛЕ: 18\u00b0, ВЛАЖНОСТЬ 60% "
    "\u2593\u2592\u2591",
    "\u25a0 Пункт первый: проверить питание.",
    "\u25a0 Пункт второй: \u221a4 = 2, записать в журнал.",
]

# English words and lines.
ENGLISH_WORDS = ["OK", "README", "test", "DONE", "Hi", "x=1", "a", "yes",
                 "Hello world", "See you", "TODO: fix"]
ENGLISH_LINES = [
    "The archive was copied from the old machine on Monday.",
    "Please send the report before the end of the week.",
    "All files were checked and none of them is damaged.",
]

# A preface in English, for files that start in ASCII.
ENGLISH_PREFACE = (
    "This file was taken from a collection of letters and notes kept by a "
    "small library. The text below is in Russian; it is kept as it was "
    "received, without corrections. Lines are wrapped at seventy columns and "
    "paragraphs are separated by an empty line. Questions about the "
    "collection may be sent to the keeper of the archive.\n")

MAIL_HEADERS = (
    "From: archive@example.org\n"
    "To: keeper@example.org\n"
    "Subject: the letters of the third box\n"
    "Date: Mon, 12 Feb 1996 10:15:00 +0300\n"
    "Message-ID: <19960212101500.AA01234@example.org>\n"
    "X-Mailer: a mail program\n\n")

SOURCE_CODE = (
    "#include <stdio.h>\n\n"
    "/* prints the table of the archive */\n"
    "int main(int argc, char **argv) {\n"
    "  for (int i = 1; i < argc; ++i)\n"
    "    printf(\"%s\\n\", argv[i]);\n"
    "  return 0;\n"
    "}\n\n")

# A frame of box drawing around a heading, as DOS programs drew them.
BOX_TOP = "\u2554" + "\u2550" * 40 + "\u2557"
BOX_BOTTOM = "\u255a" + "\u2550" * 40 + "\u255d"


def boxed(title, lines):
    rows = [BOX_TOP, "\u2551 " + title.ljust(38) + " \u2551", BOX_BOTTOM]
    return "\r\n".join(rows + lines) + "\r\n"


# Bytes that are no text in any coding: a compressed stream's start, a
# table of numbers, noise.
BINARY = [
    bytes(range(256)),
    b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03" + bytes(
        (i * 73 + 41) % 256 for i in range(600)),
    bytes((i * i * 31 + 7) % 256 for i in range(2000)),
]

# Latin text with accented letters in ISO 8859-1, which no coding here
# holds: a byte table reads its accents as Cyrillic letters inside Latin
# words, and that is no Russian text.
LATIN1 = [
    "Die Straße ist schön, über alle Maßen grün, und die Brücke daneben.",
    "Le café est très bon, et la crème brûlée était délicieuse à Noël.",
    "El niño comió una piña en la montaña, junto al río y la acequia.",
]

# The ways Russian text gets garbled: the translations that garble text in
# UTF-8, applied in order, and the coding the garbled file is then in.
GARBLINGS = [
    ("utf-8 read as cp1251", ["51"], "1"),
    ("utf-8 read as koi8-r", ["21"], "1"),
    ("utf-8 read as cp866", ["31"], "1"),
    ("utf-8 read as cp1251 twice", ["51", "51"], "1"),
    ("cp1251 read as koi8-r", ["15", "21"], "1"),
    ("koi8-r read as cp1251", ["12", "51"], "1"),
    ("cp866 read as cp1251", ["13", "51"], "1"),
    ("cp1251 read as koi8-r, saved as cp1251", ["15", "25"], "5"),
]


class Case:
    def __init__(self, shape, name, data, coding, original=None):
        self.shape = shape    # the class of file, as the tables list it
        self.name = name      # a file name for it
        self.data = data      # its bytes
        self.coding = coding  # the letter of a right verdict, "ascii" or "?"
        # For a garbled file, the original text in UTF-8 that its repair
        # must give back; None for a file that needs no repair.
        self.original = original

    def __repr__(self):
        return "%s/%s" % (self.shape, self.name)


def cases(encode, convert=None):
    """Every case of every shape; the garbled ones only with convert."""
    out = []

    def add(shape, name, data, coding, original=None):
        out.append(Case(shape, name, data, coding, original))

    for i, para in enumerate(PROSE[:8]):
        text = boxed("ОТЧЁТ ЗА %d ГОД" % (1990 + i),
                     [para[j:j + 70] for j in range(0, len(para), 70)])
        add("cp866 box drawing crlf ^z", "box%d" % i,
            encode(text, "3") + b"\x1a", "3")
    for letter in "15":
        for i, line in enumerate(UKRAINIAN):
            text = PROSE[i] + "\n" + line + "\n" + PROSE[i + 3] + "\n"
            add("ukrainian line in %s" % letter, "uk%s%d" % (letter, i),
                encode(text, letter), letter)
    for letter in "15":
        for i, line in enumerate(OTHER_CYRILLIC):
            text = PROSE[i + 4] + "\n" + line + "\n" + PROSE[i + 5] + "\n"
            add("other cyrillic line in %s" % letter, "cy%s%d" % (letter, i),
                encode(text, letter), letter)
    for letter in "15":
        for i, word in enumerate(OTHER_CYRILLIC_WORDS):
            para = PROSE[i + 7]
            cut = para.index(" ", len(para) // 2)
            text = para[:cut] + " " + word + para[cut:] + "\n"
            add("other cyrillic word in %s" % letter, "ow%s%d" % (letter, i),
                encode(text, letter), letter)
    for i in range(3):
        lines = DOS_SIGNS + [PROSE[i + 6][j:j + 70]
                             for j in range(0, len(PROSE[i + 6]), 70)]
        add("cp866 dos signs", "dos%d" % i,
            encode("\r\n".join(lines[i:] + lines[:i]) + "\r\n", "3"), "3")
    for i, words in enumerate(ENGLISH_WORDS + ENGLISH_LINES):
        add("english words", "en%d" % i, words.encode("ascii") + b"\n",
            "ascii")
    for letter, bom in (("0", "\ufeff"), ("1", "\ufeff"), ("G", "\ufeff")):
        for i, line in enumerate(SHORT_LINES[:5] + WORDS[:5]):
            add("bom and short text in %s" % letter, "bom%s%d" % (letter, i),
                encode(bom + line + "\n", letter), letter)
    for letter in "1235":
        for i, line in enumerate(SHORT_LINES):
            add("short line in %s" % letter, "line%s%d" % (letter, i),
                encode(line + "\n", letter), letter)
        for i, line in enumerate(CAPITALS):
            add("capitals in %s" % letter, "caps%s%d" % (letter, i),
                encode(line + "\n", letter), letter)
    for i, words in enumerate(WORDS):
        add("words in 1", "words%d" % i, encode(words + "\n", "1"), "1")
    prefaces = [("preface", ENGLISH_PREFACE), ("mail", MAIL_HEADERS),
                ("code", SOURCE_CODE)]
    for letter in "12356":
        for kind, preface in prefaces:
            for repeat in (1, 8, 40):
                head = (preface * repeat).encode("ascii")
                text = "\n".join(PROSE[repeat % 5:repeat % 5 + 3]) + "\n"
                add("ascii start then %s" % letter,
                    "%s%s%d" % (kind, letter, repeat),
                    head + encode(text, letter), letter)
    for i, data in enumerate(BINARY):
        add("binary data", "bin%d" % i, data, "?")
    for i, text in enumerate(LATIN1):
        add("latin-1 text", "latin%d" % i, (text + "\n").encode("latin-1"),
            "?")
    if convert is None:
        return out
    texts = PROSE[:4] + SHORT_LINES[:4]
    for kind, translations, coding in GARBLINGS:
        for i, text in enumerate(texts):
            original = text.encode("utf-8") + b"\n"
            data = original
            for translation in translations:
                data = data and convert(translation, data)
            if data is None or data == original:
                continue
            add("garbled: " + kind, "garbled-%s-%d"
                % ("-".join(translations), i), data, coding, original)
    return out
