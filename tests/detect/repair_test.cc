/*
 * Checks how garbled Cyrillic text is told from sound text, stage by stage. Tables of UTF-8
 * strings are decoded to Text by the transcoder and weighed for marks and odd case, and that
 * evidence then decides whether a text is implausible. Pairs of texts check what a proposed repair
 * proves, and the last test takes raw file bytes through evaluate and find_repair to a chain of
 * translations. The helpers build the input with the same transcoder, so a failure in its
 * conversions shows up here too, as an expectation of the helper that failed.
 */
#include "detect/repair.h"

#include <gtest/gtest.h>

#include <string>

#include "detect/engine.h"
#include "detect/transcode.h"
#include "registry/registry.h"

namespace qirva::detect {
namespace {

// The text of UTF-8 bytes, as the intermediate file holds it.
Text text_of(Transcoder& transcoder, const std::string& utf8) {
  // EXPECT is used in these helpers because the fatal ASSERT forms work only in functions that
  // return void. A failed decode is therefore reported while the case still runs on whatever text
  // came back.
  Text text;
  DecodeFaults faults;
  EXPECT_EQ(transcoder.decode(coding::utf8, utf8, &text, &faults), 0);
  return text;
}

// utf8 in coding n, as qirva writes it.
std::string encoded(Transcoder& transcoder, int n, const std::string& utf8) {
  // The string goes through Text: UTF-8 is decoded first, then encoded in n.
  std::string bytes;
  bool lossless = false;
  EXPECT_EQ(transcoder.encode(n, text_of(transcoder, utf8), &bytes, &lossless),
            0);
  // A character that coding n lacks would silently change the input of a case, so the loss counts
  // as a failure and the message shows the string.
  EXPECT_TRUE(lossless) << utf8;
  return bytes;
}

// utf8 garbled: saved in coding wrote, read back as coding read.
std::string misread(Transcoder& transcoder, int wrote, int read,
                    const std::string& utf8) {
  // For "да" written as UTF-8 and read as CP1251, the bytes D0 B4 D0 B0 become the four characters
  // "РґР°". The result is those characters in UTF-8, eight bytes, as a file holds them once the
  // wrong reading has been saved.
  Text text;
  DecodeFaults faults;
  EXPECT_EQ(
      transcoder.decode(read, encoded(transcoder, wrote, utf8), &text, &faults),
      0);
  std::string bytes;
  bool lossless = false;
  EXPECT_EQ(transcoder.encode(coding::utf8, text, &bytes, &lossless), 0);
  return bytes;
}

// Ordinary prose that stands before the lines in other languages, so that they are weighed among
// Russian words, and that is garbled whole in the last test. Its letters must exist in KOI8-R,
// CP1251 and CP866 alike, or encoded reports a loss.
const char russian[] =
    "Старый архив достался нам от библиотеки районного дома культуры. В нём "
    "хранились письма, отчёты кружков и списки книг.\n";

// Letters of the other Cyrillic alphabets, box drawing, the signs of the
// DOS code pages and capitals are text: clean text of these kinds holds no
// mark of garbling and no odd case.
TEST(RepairTest, TextThatIsNoGarbling) {
  struct Case {
    std::string text;
    const char* why;
  };
  // Lines with the russian prefix test rare letters as a minority in a longer text. The short ones
  // stand alone, so nothing around them can outweigh a wrong mark.
  const Case cases[] = {
      {russian, "Russian prose"},
      {std::string(russian) + "Їхав козак за Дунай, сказав дівчині: прощай!\n",
       "a Ukrainian line whose only other letter past a capital is in one "
       "word"},
      {std::string(russian) + "Ґанок і їжак, єдність і щастя — це наша мова.\n",
       "a Ukrainian line with the lone word i"},
      {std::string(russian) + "Беларуская мова мае літару ў, і яе ведае "
                              "кожны школьнік.\n",
       "a Belarusian line with the lone letter u short"},
      {std::string(russian) + "Ђаци су у суботу ишли у шуму и видели јелена.\n",
       "a Serbian line"},
      {std::string(russian) + "Утре ќе одиме во Охрид, а потоа во Скопје.\n",
       "a Macedonian line"},
      {std::string(russian) + "Днес времето е хубаво и ще отидем в парка.\n",
       "a Bulgarian line, in letters of the Russian alphabet"},
      {"Київ\n", "a Ukrainian word alone, among no Russian words"},
      {"╔══════════╗\r\n║ ОТЧЁТ    ║\r\n╚══════════╝\r\n",
       "a frame of box drawing"},
      {"┌──────┬──────┐\n│Имя   │Размер│\n├──────┼──────┤\n",
       "a table whose vertical lines touch its words"},
      {"░▒▓ ТЕМПЕРАТУРА В ЗАЛЕ: 18°, ВЛАЖНОСТЬ 60% ▓▒░\n",
       "shades in gradients, a degree sign after a number"},
      {"■ Пункт второй: √4 = 2, записать в журнал.\n",
       "a bullet and a square root"},
      {"Действия → Забыть о новых пакетах\n", "an arrow between words"},
      {"Поезд ещё идёт, а объём работ растёт.\n",
       "yo beside letters that Belarusian lacks"},
      {"ОТЧЁТ\n╤╤╤╤╤╤╤╤\n", "a rule of one box piece repeated"},
      {"ВНИМАНИЕ! С ПОНЕДЕЛЬНИКА ВХОД В АРХИВ ТОЛЬКО ПО ПРОПУСКАМ.\n",
       "capitals"},
      {"Он сказал: „Приходи завтра“, а она — «нет» и ‘может быть’.\n",
       "quotes with their mates, dashes between words"},
      {"« Это цитата », — сказал он.\n", "French spacing of angle quotes"},
      {"Он сказа\u0301л: приходи\u0301 за\u0301втра.\n", "stress marks"},
      {"Пункт 3\u00a0— важный, пере\u00adнос слова.\n",
       "a no-break space between words, a soft hyphen"},
      {"\ufeffПривет, мир!\n", "a byte-order mark"},
      {"Документ № 15 от 12.03.1996 г. подписан… и отправлен.\n",
       "the numero sign, an ellipsis after a word"},
      {"файл(ы) и N-ым элемент(ы)\n", "endings in brackets and after a hyphen"},
  };
  Transcoder transcoder;
  for (const Case& c : cases) {
    // Both counts must be zero, since a single mark or odd capital in such text would be evidence
    // for a needless repair.
    const Evidence e = weigh_evidence(text_of(transcoder, c.text));
    EXPECT_EQ(e.marks, 0) << c.why;
    EXPECT_EQ(e.odd_case, 0) << c.why;
  }
}

// What only wrong conversions make, each with the marks it holds.
TEST(RepairTest, MarksOfGarbling) {
  struct Case {
    std::string text;
    int marks;
    int odd_case;
    const char* why;
  };
  // The counts are exact, so a rule that counts a sign twice or misses one shows up. "П" is D0 9F
  // in UTF-8, which CP866 reads as "╨Я". The whole word "Привет" becomes twelve characters, nine
  // of them box pieces or shades, hence 9 marks. In the ISO 8859-5 case the two controls are the
  // marks, and the four capitals that follow small letters are the odd case.
  const Case cases[] = {
      {"РџСЂРёРІРµС‚", 3, 2, "UTF-8 read as CP1251: the R and S pairs"},
      {"п÷я─п╦п╡п╣я┌", 6, 0, "UTF-8 read as KOI8-R: signs between letters"},
      {"╨Я╤А╨╕╨▓╨╡╤В", 9, 0,
       "UTF-8 read as CP866: letters glued to box pieces that join no frame"},
      {"аПб\u0080аИаВаЕб\u0082", 2, 4, "UTF-8 read as ISO 8859-5: C1 controls"},
      {"–Я—А–Є–≤–µ—В", 6, 0, "UTF-8 read as Mac Cyrillic: glued dashes"},
      {"оПХБЕР", 0, 1, "CP1251 read as KOI8-R: a capital after a small letter"},
      {"╧ЁштхЄ", 2, 1, "CP1251 read as CP866"},
      {"кафÐµ", 1, 0, "a Latin letter against a Cyrillic one"},
      {"ЎИЈЁЊГ", 1, 0, "letters no Cyrillic alphabet writes together"},
      {"ЏЁў\n", 1, 0, "a Serbian capital among Belarusian letters"},
      {"Действия Ў Забыть, Действия Ў Отменить\n", 2, 0,
       "a lone letter of another alphabet among Russian words"},
      {"Пакет і Отметить, Пакет і Снять\n", 2, 0,
       "an arrow read as a Ukrainian i"},
      {"размер окна и Ъо центру окна.\n", 1, 0,
       "a word that begins with a hard sign"},
      {"„то этот пакет делает?\n", 1, 0,
       "an opening quote with no mate glued to a word"},
      {"свернуть.\n\u00a0аталог\n", 1, 0, "a no-break space starting a line"},
      {"может быть ╝\n", 1, 0, "a corner of a frame on its own"},
      {"вопроса (╝?╞) или тильду\n", 2, 0, "box pieces against ASCII"},
      {"нужной вкладки). »\n", 1, 0, "a closing quote on its own, unopened"},
      {"из командной ▒▓\n", 1, 0, "two shades alone, where letters were"},
      {"—троку 4 можно раскомментировать\n", 1, 0,
       "a dash glued to the small letters of a word"},
      {"ыюцшыш\n", 1, 0, "CP1251 read as CP866: a word that begins with yeru"},
  };
  Transcoder transcoder;
  for (const Case& c : cases) {
    // The two counts are kept apart: "оПХБЕР" has no mark at all and is caught by its one odd
    // capital.
    const Evidence e = weigh_evidence(text_of(transcoder, c.text));
    EXPECT_EQ(e.marks, c.marks) << c.why;
    EXPECT_EQ(e.odd_case, c.odd_case) << c.why;
  }
}

// Being implausible only starts the search for a repair and proves nothing, so a sound word may be
// flagged. "ручка" and "вечер" hold the limit on the cost of a letter from both sides, and the two
// lines in capitals show that capitals alone do not decide.
TEST(RepairTest, WhatIsImplausibleAsItStands) {
  struct Case {
    std::string text;
    bool implausible;
    const char* why;
  };
  const Case cases[] = {
      {russian, false, "clean prose"},
      {"ЦЕМБЕФ УПВТБФШ ФЕ ЛБЛ ЧЕУОБ\n", true,
       "CP1251 read as KOI8-R: letters too dear for Russian"},
      {"ФАЙЛОВАЯ ПАНЕЛЬ, КОМАНДНАЯ СТРОКА\n", false, "capitals"},
      {"Ю т ы\n", true, "a word that starts with yeru"},
      {"ручка\n", true,
       "a short clean word at 6 bits a letter: it only opens the search"},
      {"вечер\n", false, "one at less"},
      {"╨Я╤А╨╕╨▓╨╡╤В\n", true, "marks"},
  };
  Transcoder transcoder;
  for (const Case& c : cases) {
    EXPECT_EQ(is_implausible(weigh_evidence(text_of(transcoder, c.text))),
              c.implausible)
        << c.why;
  }
}

// The evidence on both sides: marks the repair takes out, rare characters
// it brings in, and letters alone where there are no marks.
TEST(RepairTest, WhatTheEvidenceProves) {
  // The order of the pair matters: "Привет, мир" proves a repair when it is the repaired text and
  // nothing when it is the one that stands.
  struct Case {
    std::string stands;
    std::string repaired;
    Proof proof;
    const char* why;
  };
  // Its rare letters are Ї and two of і. The case that uses it swaps these three for a box piece
  // and two arrows, which trades one rare sign for another.
  const std::string ukrainian =
      std::string(russian) + "Їхав козак за Дунай, сказав дівчині: прощай!\n";
  // Without marks, the proof rests on the number of letters changed. "мама" to "сыну" changes four
  // and is enough, while "рука" to "нота" keeps its last letter, changes three and is not. A
  // change of case does not count, however many letters it touches. In the last case the CP1251
  // bytes D7 E0 C2 EE of "ЧаВо" read as "вЮбН" in KOI8-R, so two odd capitals become one, which
  // the original had.
  const Case cases[] = {
      {"Ёлка\n", "Элка\n", Proof::none,
       "one letter swapped for a cheaper one, nothing taken out"},
      {"Я\n", "с\n", Proof::none, "one letter"},
      {ukrainian,
       std::string(russian) + "┤хав козак за Дунай, сказав д→вчин→: прощай!\n",
       Proof::none, "rare letters turned into other rare signs"},
      {"╔════╗\n║ ОТЧЁТ ║\n", "Ñáááá¿\ní ОТЧ│Т í\n", Proof::none,
       "a frame turned into Latin letters"},
      {"РџСЂРёРІРµС‚, РјРёСЂ\n", "Привет, мир\n", Proof::marks,
       "UTF-8 read as CP1251, undone"},
      {"Действия Ў Забыть, Действия Ў Отменить\n",
       "Действия → Забыть, Действия → Отменить\n", Proof::marks,
       "lone letters taken out as the arrows come back"},
      {"ЦЕМБЕФ УПВТБФШ ФЕ\n", "желает собрать те\n", Proof::letters,
       "letters garbled into letters, all changed"},
      {"Ёлка\n", "ЁЛКА\n", Proof::none, "a change of case"},
      {"ЁЖ, ЁЛКА И ЁРШ В ЁМКОСТИ\n", "ёж, ёлка и ёрш в ёмкости\n", Proof::none,
       "a change of case, yo included"},
      {"Привет, мир\n", "РџСЂРёРІРµС‚, РјРёСЂ\n", Proof::none,
       "marks brought in"},
      {"П╨ривет, мир и дом, и сад, и лес\n",
       "Привет, миР и доМ, и саД, и леС\n", Proof::none,
       "a mark taken out, and more made in words of the repair's own"},
      {"Действия Ў Забыть ЧаВо\n", "Действия → Забыть ЧаВо\n", Proof::marks,
       "a mark the original holds is left as it was"},
      {"мама\n", "сыну\n", Proof::letters, "four letters changed"},
      {"рука\n", "нота\n", Proof::none, "three"},
      {"вЮбН ЛЮЛЮ\n", "ЧаВо мама\n", Proof::marks,
       "CP1251 read as KOI8-R, undone: a mark of the original comes back"},
  };
  Transcoder transcoder;
  for (const Case& c : cases) {
    // The text as it stands comes first and the proposed repair second.
    EXPECT_EQ(prove_repair(text_of(transcoder, c.stands),
                           text_of(transcoder, c.repaired)),
              c.proof)
        << c.why;
  }
}

// The repair a file gets, end to end from its bytes: none for clean text of
// the shapes that look strange to a model of Russian, the chain that gives
// the text back for garbled text.
TEST(RepairTest, RepairsOfFiles) {
  // The bytes are raw file content in whatever coding the case needs, unlike the UTF-8 strings of
  // the other tables.
  struct Case {
    std::string bytes;
    const char* chain;  // "" for no repair
    const char* why;
  };
  // Declared ahead of the table because its entries are built with it, and then used again to
  // evaluate them.
  Transcoder t;
  // Lines of figures, which a repair leaves as they are: each costs the
  // text as it stands some 300 bits, of which the repair must gain a share.
  auto figures = [](int lines) {
    // Each line is 50 bytes of ASCII, ten years with nine spaces and a newline.
    std::string out;
    for (int i = 0; i < lines; ++i)
      out += "1990 1991 1992 1993 1994 1995 1996 1997 1998 1999\n";
    return out;
  };
  // Each of these is paired with two counts of figures one line apart, which hold the required
  // gain from both sides. For da, 48 lines cost about 14400 bits and still allow the repair, and
  // 49 cost about 14700 and do not. A change in the costs of the model can move these limits, and
  // the counts with them.
  const std::string da = misread(t, coding::utf8, coding::cp1251, "да\n");
  // Reads as "оПХБЕР", whose capital after a small letter is evidence beyond the cost of its
  // letters.
  const std::string privet =
      misread(t, coding::cp1251, coding::koi8r, "Привет\n");
  // The small letters of CP1251 are capitals in KOI8-R, so this reads as "ДНАПШИ БЕВЕП" with no
  // odd case. Only the letters speak for a repair, and it stops at 9 lines of figures where privet
  // still passes with 26.
  const std::string evening =
      misread(t, coding::cp1251, coding::koi8r, "добрый вечер\n");
  const std::string ukrainian =
      std::string(russian) + "Їхав козак за Дунай, сказав дівчині: прощай!\n";
  // Only the lines of the frame end in CR LF. The final ^Z is added by the case after encoding, as
  // a raw byte.
  const std::string frame =
      "╔══════════════════════════╗\r\n║ ОТЧЁТ ЗА 1990 ГОД        ║\r\n"
      "╚══════════════════════════╝\r\n" +
      std::string(russian);
  // Text that was UTF-8 before the wrong reading comes back in one translation, while CP1251 read
  // as KOI8-R takes two.
  const Case cases[] = {
      {"Ёлка\n", "", "a word with a dear first letter, in UTF-8"},
      {"Я\n", "", "a letter alone"},
      {encoded(t, coding::koi8r, "Ёлка\n"), "", "the word in KOI8-R"},
      {encoded(t, coding::cp1251, "Ёлка\n"), "", "the word in CP1251"},
      {ukrainian, "", "a Ukrainian line in UTF-8"},
      {encoded(t, coding::cp1251, ukrainian), "", "the same in CP1251"},
      {encoded(t, coding::cp866, frame) + "\x1a", "",
       "CP866 with a frame, CR LF and a final ^Z"},
      {encoded(t, coding::cp866,
               "ВНИМАНИЕ! С ПОНЕДЕЛЬНИКА ВХОД В АРХИВ ТОЛЬКО ПО ПРОПУСКАМ.\n"),
       "", "capitals in CP866"},
      {misread(t, coding::utf8, coding::cp1251, russian), "15",
       "UTF-8 read as CP1251"},
      {misread(t, coding::utf8, coding::koi8r, russian), "12",
       "UTF-8 read as KOI8-R"},
      {misread(t, coding::cp1251, coding::koi8r, russian), "12 51",
       "CP1251 read as KOI8-R, saved as UTF-8"},
      {da + figures(48), "15", "a garbled word that gains just enough"},
      {da + figures(49), "", "and one line of figures more: too little"},
      {privet + figures(26), "12 51", "two steps that gain just enough"},
      {privet + figures(27), "", "and too little"},
      {evening + figures(8), "12 51",
       "two steps on letters alone, which must gain more"},
      {evening + figures(9), "", "and too little"},
  };
  for (const Case& c : cases) {
    const Evaluation e = evaluate(t, c.bytes, true, true);
    // The search starts from the evaluation of the same bytes, so evaluate has to run first.
    const Repair r = find_repair(t, e);
    std::string chain;
    // Only the first steps entries of translations are read. Two steps "12" and "51" join to "12
    // 51", and zero steps leave the chain empty, which matches a case that expects no repair.
    for (int i = 0; i < r.steps; ++i)
      chain += (i > 0 ? " " : "") + r.translations[i];
    EXPECT_EQ(chain, c.chain) << c.why;
  }
}

}  // namespace
}  // namespace qirva::detect
