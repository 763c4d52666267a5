#pragma once

#include <string>

namespace vekt::app {
/// The day's log file: the executable's folder + "Logs/VektNfe." + yyyymmdd
/// of the clock's today + ".log".
std::string ArquivoDeLog();
/// Appends "[" + DateTimeToStr(now) + "] " + \p texto + CR LF to the day's log
/// file, creating the file, never the folder. The text is written as it is
/// (Windows-1252, line breaks of its own included); the file is opened and
/// closed around the line.
/// \throws runtime::EFCreateError naming the file with the system's reason
/// (a missing Logs folder, a read-only file...).
void GravarLog(const std::string &texto);
} // namespace vekt::app
