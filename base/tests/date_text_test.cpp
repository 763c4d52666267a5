/*
 * Checks how dates and times become text and how many forms of text become dates again. The
 * normalising functions are tested as text to text, and TextoParaDataHora and InterpretarDataHora
 * as text to value. In these cases a zone is dropped from the value and not applied:
 * 10:20:30-03:00 stays 10:20:30. Failure takes two forms: TextoCompactoParaDataHora answers a zero
 * date, while the readers with a mask raise EConvertError. The format settings are shared by the
 * process, so tests that change them hold a FormatSettingsScope.
 */
#include <gtest/gtest.h>

#include "base/date_text.h"

#include "platform/runtime/exception.h"
#include "platform/runtime/format_settings.h"

using namespace vekt::base;
using vekt::runtime::EConvertError;
using vekt::runtime::EncodeDate;
using vekt::runtime::EncodeDateTime;
using vekt::runtime::FormatSettings;
using vekt::runtime::FormatSettingsScope;
using vekt::runtime::TDateTime;

TEST(DataHoraParaTexto, ForcesSlashAndColonWhateverTheProcessSettings) {
  FormatSettingsScope scope;
  // Both separators differ from the expected output, so a function that used the process settings
  // would show up at once.
  FormatSettings().DateSeparator = '-';
  FormatSettings().TimeSeparator = '.';
  const TDateTime when = EncodeDateTime(2019, 1, 5, 7, 8, 9, 10);
  // An empty mask stands for day, month, year and the time to the second, which drops the 10
  // milliseconds.
  EXPECT_EQ(DataHoraParaTexto("", when), "05/01/2019 07:08:09");
  EXPECT_EQ(DataHoraParaTexto("yyyy/mm/dd hh:nn:ss.zzz", when), "2019/01/05 07:08:09.010");
  EXPECT_EQ(DataHoraParaTexto("'dia' dd", when), "dia 05");
  EXPECT_EQ(DataParaTexto("", when), "05/01/2019");
  // The time is cut off before formatting, so a mask that asks for hours and minutes gets 00:00
  // although the value is at 07:08.
  EXPECT_EQ(DataParaTexto("DD/MM/YYYY hh:nn", when), "05/01/2019 00:00");
  EXPECT_EQ(FormatSettings().DateSeparator, '-');
  EXPECT_EQ(FormatSettings().TimeSeparator, '.');
}

TEST(TextoCompactoParaDataHora, ReadsByPositionAndAnswersZeroForImpossibleDates) {
  struct Case {
    const char *text;
    TDateTime value;
  };
  // The digits are cut by position: four for the year, then two for each further part. In
  // "201901151" the hour gets the single digit 1, and an unreadable hour such as "xx" counts as 0.
  // A day of 0 does not exist, so "201901" gives the zero date.
  const Case cases[] = {
      {"20190115102030", EncodeDateTime(2019, 1, 15, 10, 20, 30, 0)},
      {"  20190115102030 ", EncodeDateTime(2019, 1, 15, 10, 20, 30, 0)},
      {"20190115", EncodeDate(2019, 1, 15)}, // missing parts count 0
      {"201901151", EncodeDateTime(2019, 1, 15, 1, 0, 0, 0)},
      {"20190115xx2030", EncodeDateTime(2019, 1, 15, 0, 20, 30, 0)},
      {"20190231000000", TDateTime()},
      {"20191301000000", TDateTime()},
      {"20190115250000", TDateTime()},
      {"201901", TDateTime()},
      {"abc", TDateTime()},
      {"", TDateTime()},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TextoCompactoParaDataHora(c.text), c.value);
  }
  const TDateTime when = EncodeDateTime(2008, 12, 31, 23, 59, 58, 0);
  EXPECT_EQ(DataHoraCompacta(when), "20081231235958");
  // The round trip is exact because the value has no milliseconds, which the compact form cannot
  // carry.
  EXPECT_EQ(TextoCompactoParaDataHora(DataHoraCompacta(when)), when);
}

TEST(ZoneDesignators, AreRecognisedAndRemovedFromTheEnd) {
  struct Case {
    const char *text;
    bool designator, endsWithZone;
    const char *withoutZone;
  };
  // An offset needs its sign and its colon, so "-0300" is left alone. TerminaComFuso looks at the
  // text as given, and trailing blanks hide the zone from it, while RemoverFusoDoTexto trims
  // first. Blanks uncovered by the removal stay, as the last case shows.
  const Case cases[] = {
      {"Z", true, true, ""},
      {"z", true, true, ""},
      {"-03:00", true, true, ""},
      {"+14:99", true, true, ""}, // ranges are not checked
      {"-0300", false, false, "-0300"},
      {"03:00", false, false, "03:00"},
      {"", false, false, ""},
      {"2019-01-15T10:20:30-03:00", false, true, "2019-01-15T10:20:30"},
      {"2019-01-15T10:20:30Z", false, true, "2019-01-15T10:20:30"},
      {"2019-01-15T10:20:30z", false, true, "2019-01-15T10:20:30"},
      {"   2019-01-15T10:20:30+01:00  ", false, false, "2019-01-15T10:20:30"}, // trimmed first
      {"2019-01-15T10:20:30", false, false, "2019-01-15T10:20:30"},
      // Every occurrence of the offset goes, not only the last one.
      {"-03:00x-03:00", false, true, "x"},
      {"2019-01-15 -03:00 -03:00", false, true, "2019-01-15  "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(EhDesignadorDeFuso(c.text), c.designator);
    EXPECT_EQ(TerminaComFuso(c.text), c.endsWithZone);
    EXPECT_EQ(RemoverFusoDoTexto(c.text), c.withoutZone);
  }
  // The zone has to go before the separators are replaced; otherwise its minus sign and colon
  // would be rewritten too and it would no longer be recognised.
  EXPECT_EQ(NormalizarSeparadoresDataHora("2019-01.15 10:20:30-03:00", '/', '.'),
            "2019/01/15 10.20.30");
}

TEST(TextoParaDataHora, ReadsInTheMasksOrderAndKeepsTheProcessSettings) {
  struct Case {
    const char *text, *mask;
    TDateTime value;
  };
  // The mask gives the order of day, month and year, not the separators: "2019.01.15" is read with
  // "yyyy/mm/dd". An empty mask falls back on the process's ShortDateFormat, which is why the test
  // sets it below.
  const Case cases[] = {
      {"", "YYYY-MM-DD", TDateTime()},
      {"0", "YYYY-MM-DD", TDateTime()},
      {"2019-01-15", "YYYY-MM-DD", EncodeDate(2019, 1, 15)},
      {"2019.01.15 10:20:30Z", "yyyy/mm/dd", EncodeDateTime(2019, 1, 15, 10, 20, 30, 0)},
      {"15/01/2019 10:20", "DD/MM/YYYY", EncodeDateTime(2019, 1, 15, 10, 20, 0, 0)},
      {"01-15-2019", "MM/DD/YYYY", EncodeDate(2019, 1, 15)},
      {"15/01/2019 10:20:30-03:00", "", EncodeDateTime(2019, 1, 15, 10, 20, 30, 0)},
  };
  FormatSettingsScope scope;
  FormatSettings().ShortDateFormat = "dd/mm/yyyy";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TextoParaDataHora(c.text, c.mask), c.value);
  }
  // A "T" before the time is not accepted at this level, and a single blank is an error although
  // the empty text gives a zero date.
  for (const char *text : {"abc", "2019-13-01", "2019-01-15T10:20:30", " "}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(TextoParaDataHora(text, "YYYY-MM-DD"), EConvertError);
  }
  // Checked after four calls that threw, so the settings must be put back on the error path as
  // well.
  EXPECT_EQ(FormatSettings().ShortDateFormat, "dd/mm/yyyy");
}

TEST(NormalizarData, WritesYearFirstOrDayFirstDatesInFull) {
  struct Case {
    const char *text, *normal;
  };
  // A part of four digits tells the year, in first or last place. A missing day becomes 01, and a
  // year of two digits falls in the 2000s: "5/1/19" gives 05/01/2019. Text without slashes passes
  // through unchanged.
  const Case cases[] = {
      {"2019/1/5", "2019/01/05"},
      {"2019/01/15", "2019/01/15"},
      {"2019/01", "2019/01/01"},
      {"2019/3", "2019/03/01"},
      {"01/2019", "01/01/2019"},
      {"15/01/2019", "15/01/2019"},
      {"5/1/19", "05/01/2019"},
      {"15/01/00", "15/01/2000"},
      {"20190115", "20190115"},
      {"0000/00/00", "0000/00/00"},
      // The four-digit zero year marks a date not informed: it is not the year 2000.
      {"15/01/0000", "15/01/0000"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(NormalizarData(c.text), c.normal);
  }
  // "15/01" has no year to go by, and an empty part as in "2019//01" is refused rather than filled
  // in.
  for (const char *text : {"ab/01/2019", "2019/xx/01", "15/01", "2019//01"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(NormalizarData(text), EConvertError);
  }
}

TEST(TrocarNomesDeMeses, ReplacesUpperCaseAbbreviationsInBothLanguages) {
  struct Case {
    const char *text, *result;
  };
  // Abbreviations are replaced wherever they stand, not just between slashes. Lower case is left
  // alone, so callers must raise the case first.
  const Case cases[] = {
      {"15/JAN/2019", "15/01/2019"},  {"15/FEV/2019", "15/02/2019"}, {"15/FEB/2019", "15/02/2019"},
      {"OUT OCT", "10 10"},           {"DEZ-DEC", "12-12"},          {"MAY MAI", "05 05"},
      {"15/jan/2019", "15/jan/2019"}, {"2019-01-15", "2019-01-15"},  {"", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TrocarNomesDeMeses(c.text), c.result);
  }
}

TEST(NormalizarDataHora, BringsEveryFormToDateTimeAndZone) {
  struct Case {
    const char *text, *normal;
  };
  // The "T" becomes a blank and the fraction is dropped. An offset is kept, but a "Z" is removed.
  // "15/dez/2019" works because the case is raised before months are replaced. Short forms like
  // "201901" stay as they are here; InterpretarDataHora completes them.
  const Case cases[] = {
      {"2019-01-15T10:20:30.123-03:00", "2019/01/15 10:20:30-03:00"},
      {"2019-01-15T10:20:30Z", "2019/01/15 10:20:30"},
      {"  2019-01-15t10:20:30+01:00 ", "2019/01/15 10:20:30+01:00"},
      {"15/dez/2019 10:20", "15/12/2019 10:20"},
      {"2019-01-15", "2019/01/15"},
      {"2019-01-15 10:20:30", "2019/01/15 10:20:30"},
      {"15/01/2019 10:20:30 -0300", "15/01/2019 10:20:30 -0300"},
      {"201901", "201901"},
      {"", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(NormalizarDataHora(c.text), c.normal);
  }
}

TEST(InterpretarDataHora, CompletesShortFormsAndReadsWithTheMask) {
  struct Case {
    const char *text, *mask;
    TDateTime value;
  };
  // Missing parts become the first month day, so "201901" is 1 January 2019. A year of 0000 gives
  // the zero date even beside a valid day and month, and so does blank text, which
  // TextoParaDataHora refuses.
  const Case cases[] = {
      {"15/JAN/2019", "DD/MM/YYYY", EncodeDate(2019, 1, 15)},
      {"201901", "", EncodeDate(2019, 1, 1)},
      {"20190115", "", EncodeDate(2019, 1, 15)},
      {"2019.01", "", EncodeDate(2019, 1, 1)}, // seven characters, year first
      {"2019-01", "", EncodeDate(2019, 1, 1)},
      {"01/2019", "DD/MM/YYYY", EncodeDate(2019, 1, 1)},
      {"2019-01-15", "", EncodeDate(2019, 1, 15)},
      {"2019-01-15T10:20:30.123-03:00", "", EncodeDateTime(2019, 1, 15, 10, 20, 30, 0)},
      {"2019-01-15T10:20:30Z", "", EncodeDateTime(2019, 1, 15, 10, 20, 30, 0)},
      {"15/01/2019 23:59:59", "DD/MM/YYYY", EncodeDateTime(2019, 1, 15, 23, 59, 59, 0)},
      {"0000-00-00", "", TDateTime()},
      {"0000-00-00T00:00:00", "", TDateTime()},
      {"00/00/0000", "DD/MM/YYYY", TDateTime()},
      {"15/01/0000", "DD/MM/YYYY", TDateTime()},
      {"", "", TDateTime()},
      {"   ", "", TDateTime()},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(InterpretarDataHora(c.text, c.mask), c.value);
  }
  // The default mask is year first; a day-first text needs its own.
  for (const char *text : {"15/01/2019", "2019-13-01", "2019-02-30", "1234567", "abc"}) {
    SCOPED_TRACE(text);
    // Impossible dates raise here, whereas TextoCompactoParaDataHora quietly answers zero for 31
    // February.
    EXPECT_THROW(InterpretarDataHora(text, ""), EConvertError);
  }
}
