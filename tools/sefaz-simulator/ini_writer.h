#pragma once
// The service-address INI that points the program at the simulator.

#include <string>

namespace vekt::sefazsim {
/// The INI text for state \p uf (two letters) and path prefix \p prefix of
/// the simulator at \p origin ("https://127.0.0.1:PORT"): the homologation
/// sections of the state, of the virtual authority SVRS, of a state \p
/// delegating that holds only "Usar", of the national environment and of both
/// contingency authorities. Every key of a section has the path
/// "/<prefix>/<section>/<service>", so a request shows the section used.
std::string ServiceIni(const std::string &uf, const std::string &delegating,
                       const std::string &prefix, const std::string &origin);
} // namespace vekt::sefazsim
