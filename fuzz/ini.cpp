/*
 * Drives any text through the INI reader and back: lines in, sections and their values listed,
 * lines out, with no exception accepted.
 */
#include "fuzz/fuzz_target.h"
#include "platform/runtime/ini_file.h"

VEKT_FUZZ_TARGET(ini) {
  return vekt::fuzz::ExpectNoErrors([&] {
    vekt::runtime::TStringList lines;
    lines.SetText(vekt::fuzz::InputText(data, size));
    vekt::runtime::TMemIniFile ini;
    ini.SetStrings(lines);
    vekt::runtime::TStringList sections, values;
    ini.ReadSections(sections);
    for (int i = 0; i < sections.Count(); ++i)
      ini.ReadSectionValues(sections[i], values);
    ini.GetStrings(lines);
  });
}
