// SPDX-License-Identifier: MIT
// Writers and readers under different locales, each in a process of its own:
// the locale picks the single-byte code page, a name that the page cannot
// hold is refused before anything is created, text that it cannot hold is
// written as the platform writes it and counted, and a reader under another
// page sees the same bytes through its own page.
#include "fault_support.h"

#include <QProcessEnvironment>
#include <dirent.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using faults::ErrorNumber;
using faults::Peer;

QProcessEnvironment Locale(const char *locale) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("LC_ALL", QString::fromLatin1(locale));
  return environment;
}

QString Hex(const std::u16string &text) {
  return faults::ToHex(text);
}

struct LocaleCase {
  const char *label;
  const char *writerLocale;
  const char *readerLocale;
  std::u16string name;
  std::u16string text;
  // 0 when the writer opens; otherwise its error code.
  std::int32_t writerCode;
  // Characters the writer could not write as typed.
  int notAsTyped;
  // 0 when the reader opens the name; otherwise its error code.
  std::int32_t readerCode;
  // What the reader reads (the padding NULs left out).
  std::u16string read;
  // The name the reader opens, when it is not the writer's.
  std::u16string readerName = {};
};

std::vector<LocaleCase> Cases() {
  return {
      {"GermanUnderGerman", "de_DE.UTF-8", "de_DE.UTF-8", u"Daten_Grüße", u"Grüße, Straße, café", 0,
       0, 0, u"Grüße, Straße, café"},
      {"RussianUnderRussian", "ru_RU.UTF-8", "ru_RU.UTF-8", u"Данные", u"Привет, мир! Ёлка — ель.",
       0, 0, 0, u"Привет, мир! Ёлка — ель."},
      {"GreekUnderGreek", "el_GR.UTF-8", "el_GR.UTF-8", u"Αρχείο", u"Γειά σου κόσμε", 0, 0, 0,
       u"Γειά σου κόσμε"},
      {"TurkishUnderTurkish", "tr_TR.UTF-8", "tr_TR.UTF-8", u"Dosya_İğ", u"İstanbul'da ığ şç", 0, 0,
       0, u"İstanbul'da ığ şç"},
      {"PolishUnderPolish", "pl_PL.UTF-8", "pl_PL.UTF-8", u"Plik_źółw", u"Zażółć gęślą jaźń", 0, 0,
       0, u"Zażółć gęślą jaźń"},
      {"HebrewUnderHebrew", "he_IL.UTF-8", "he_IL.UTF-8", u"קובץ", u"שלום עולם", 0, 0, 0,
       u"שלום עולם"},
      {"ThaiUnderThai", "th_TH.UTF-8", "th_TH.UTF-8", u"แฟ้ม", u"สวัสดีครับ", 0, 0, 0, u"สวัสดีครับ"},
      // A name the page cannot hold: refused by the writer, and by a reader
      // under the same page, before any system call.
      {"CyrillicNameUnderEnglish", "en_US.UTF-8", "en_US.UTF-8", u"Данные", u"text", 1213, 0, 1213,
       u""},
      {"AnotherCyrillicNameUnderEnglish", "C", "C", u"Привет", u"text", 1213, 0, 1213, u""},
      {"GreekNameUnderRussian", "ru_RU.UTF-8", "ru_RU.UTF-8", u"Αρχείο", u"text", 1213, 0, 1213,
       u""},
      {"LookAlikeNameIsNotNarrowed", "en_US.UTF-8", "en_US.UTF-8", u"Ｄata", u"text", 1213, 0, 1213,
       u""},
      // Text the page cannot hold: written as its best fit or "?", and counted.
      {"BestFitAndDefaultUnderEnglish", "en_US.UTF-8", "en_US.UTF-8", u"Fits_en", u"Ā−Ａ　日本 ok",
       0, 6, 0, u"A-A ?? ok"},
      {"CyrillicTextUnderEnglish", "en_US.UTF-8", "en_US.UTF-8", u"Cyr_en", u"Да, yes", 0, 2, 0,
       u"??, yes"},
      {"PairCountsOnce", "ru_RU.UTF-8", "ru_RU.UTF-8", u"Pair_ru", u"Привет 😀", 0, 1, 0,
       u"Привет ??"},
      // Writer and reader under different pages: the same bytes, read through
      // the reader's page.
      {"RussianWriterEnglishReader", "ru_RU.UTF-8", "en_US.UTF-8", u"Shared_ru_en", u"Привет", 0, 0,
       0, u"Ïðèâåò"},
      {"GermanWriterRussianReader", "de_DE.UTF-8", "ru_RU.UTF-8", u"Shared_de_ru", u"Grüße", 0, 0,
       0, u"GrьЯe"},
      {"RussianNameGreekReader", "ru_RU.UTF-8", "el_GR.UTF-8", u"Данные_el", u"Привет", 0, 0, 1213,
       u""},
      // Object names are Unicode: a name meets its object under any page that
      // holds its characters, whatever bytes each page gives them (the euro
      // sign is 0x80 in 1252, 0x88 in 1251), and different characters on the
      // same byte (0xC6: Ж in 1251, Æ in 1252) never meet.
      {"EuroNameGermanWriterRussianReader", "de_DE.UTF-8", "ru_RU.UTF-8", u"Preis_€", u"Preis", 0,
       0, 0, u"Preis"},
      {"EuroNameRussianWriterGreekReader", "ru_RU.UTF-8", "el_GR.UTF-8", u"€_Цена", u"Цена", 0, 0,
       1213, u""},
      {"AeLithuanianWriterGermanReader", "lt_LT.UTF-8", "de_DE.UTF-8", u"Æble_¨", u"Ab", 0, 0, 0,
       u"Ab"},
      {"ZheNeverMeetsAe", "ru_RU.UTF-8", "de_DE.UTF-8", u"Ж_obj", u"Жук", 0, 0, 1212, u"",
       u"Æ_obj"},
      {"AeNeverMeetsZhe", "de_DE.UTF-8", "ru_RU.UTF-8", u"Æ_obj", u"Æble", 0, 0, 1212, u"",
       u"Ж_obj"},
  };
}

// A directory's entries as the bytes the system holds, which need not be
// UTF-8 (a file name in windows-1251).
std::vector<std::string> RawEntries(const QString &directory) {
  std::vector<std::string> entries;
  if (DIR *dir = ::opendir(directory.toLocal8Bit().constData())) {
    while (const dirent *entry = ::readdir(dir)) {
      if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") {
        entries.push_back(entry->d_name);
      }
    }
    ::closedir(dir);
  }
  return entries;
}

class LocaleTable : public ::testing::TestWithParam<LocaleCase> {};

INSTANTIATE_TEST_SUITE_P(Locales, LocaleTable, ::testing::ValuesIn(Cases()),
                         [](const auto &info) { return std::string(info.param.label); });

TEST_P(LocaleTable, NamesAreExactAndTextIsCounted) {
  const LocaleCase &test = GetParam();
  const QStringList namesBefore = faults::EntriesOf(faults::NamespaceDir());
  const QStringList tempBefore = faults::EntriesOf(faults::TempDir());

  Peer writer("writer", {}, {}, Locale(test.writerLocale));
  ASSERT_TRUE(writer.Started());
  const QString opened = writer.Command("open 1 " + Hex(test.name) + " 128 1 64");
  if (test.writerCode != 0) {
    EXPECT_EQ(opened, QStringLiteral("fail %1 User-defined error -- the name of the "
                                     "memory-mapped file holds a character that the single-byte "
                                     "code page cannot hold.")
                          .arg(ErrorNumber(test.writerCode)));
    EXPECT_EQ(faults::EntriesOf(faults::NamespaceDir()), namesBefore) << "a name was created";
    EXPECT_EQ(faults::EntriesOf(faults::TempDir()), tempBefore) << "a file was created";
  } else {
    ASSERT_EQ(opened, "ok");
    EXPECT_EQ(writer.Command("write-counted " + Hex(test.text)),
              QStringLiteral("ok %1").arg(test.notAsTyped));
  }

  Peer reader("reader", {}, {}, Locale(test.readerLocale));
  ASSERT_TRUE(reader.Started());
  const std::u16string &readerName = test.readerName.empty() ? test.name : test.readerName;
  const QString mapped = reader.Command("map " + Hex(readerName) + " 1 64");
  if (test.readerCode == 1212) {
    EXPECT_EQ(mapped, QStringLiteral("fail %1 Error calling OpenAlreadyMappedFile -- The system "
                                     "cannot find the file specified.")
                          .arg(ErrorNumber(test.readerCode)))
        << "the reader reached another name's object";
    EXPECT_EQ(writer.Command("close"), "ok");
    return;
  }
  if (test.readerCode != 0) {
    EXPECT_EQ(mapped, QStringLiteral("fail %1 User-defined error -- the announced name of the "
                                     "memory-mapped file holds a character that the single-byte "
                                     "code page cannot hold.")
                          .arg(ErrorNumber(test.readerCode)));
    return;
  }
  ASSERT_EQ(mapped, "ok");
  const QString read = reader.Command(QStringLiteral("read 0 %1").arg(test.read.size()));
  EXPECT_EQ(read, "text " + Hex(test.read));
  EXPECT_EQ(writer.Command("close"), "ok");
}

// A permanent file name that the page cannot hold is refused before the file
// is created; the same name under a page that holds it creates it.
TEST(LocaleFiles, APermanentFileNameTheCodePageCannotHoldIsRefusedBeforeAnythingIsCreated) {
  const QString directory = faults::TempDir();
  const std::u16string path =
      (directory + QStringLiteral("/Файл-%1.dat").arg(::getpid())).toStdU16String();
  const std::vector<std::string> before = RawEntries(directory);
  {
    Peer writer("writer", {}, {}, Locale("en_US.UTF-8"));
    ASSERT_TRUE(writer.Started());
    EXPECT_EQ(writer.Command("open 0 " + Hex(u"FileName_en") + " 128 1 64 " + Hex(path)),
              QStringLiteral("fail %1 User-defined error -- the permanent file name holds a "
                             "character that the single-byte code page cannot hold.")
                  .arg(ErrorNumber(1214)));
    EXPECT_EQ(RawEntries(directory), before);
    EXPECT_EQ(writer.Command("open 0 " + Hex(u"Файл") + " 128 1 64 " + Hex(path)),
              QStringLiteral("fail %1 User-defined error -- the name of the memory-mapped file "
                             "holds a character that the single-byte code page cannot hold.")
                  .arg(ErrorNumber(1213)))
        << "the mapping name is looked at first";
  }
  Peer writer("writer", {}, {}, Locale("ru_RU.UTF-8"));
  ASSERT_TRUE(writer.Started());
  EXPECT_EQ(writer.Command("open 0 " + Hex(u"FileName_ru") + " 128 1 64 " + Hex(path)), "ok");
  EXPECT_EQ(writer.Command("close"), "ok");
  const std::vector<std::string> after = RawEntries(directory);
  ASSERT_EQ(after.size(), before.size() + 1);
  for (const std::string &entry : after) {
    if (std::find(before.begin(), before.end(), entry) == before.end()) {
      ::unlink((directory.toLocal8Bit().toStdString() + "/" + entry).c_str());
    }
  }
}

} // namespace
