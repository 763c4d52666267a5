#include "tools/sefaz-simulator/state.h"

#include "tools/sefaz-simulator/text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace vekt::sefazsim {
namespace {
constexpr int kBrasilia = -3 * 3600; // replies carry "-03:00"
constexpr int kMaxDelayMs = 120000;
// How long "aguardar.retidas" waits at most: below the test client's 30 s
// read time-out, so a reply that never comes fails the control, not the test.
constexpr auto kMaxHeldWait = std::chrono::seconds(25);

std::optional<int> ParseInt(const std::string &text, int low, int high) {
  int value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || value < low ||
      value > high)
    return std::nullopt;
  return value;
}

std::optional<Fault> ParseFault(const std::string &text) {
  static const std::map<std::string, Fault> names = {
      {"nenhuma", Fault::None},        {"redirecionar", Fault::Redirect}, {"derrubar", Fault::Drop},
      {"soapfault", Fault::SoapFault}, {"vazio", Fault::EmptyBody},       {"naoxml", Fault::NotXml},
      {"status", Fault::Status}};
  const auto found = names.find(text);
  if (found == names.end())
    return std::nullopt;
  return found->second;
}

std::string Invalid(const std::string &name, const std::string &value) {
  return "valor inválido para " + name + ": " + value;
}

/// Reads \p value as a number from \p low to \p high into \p target;
/// returns the error text or empty.
std::string SetNumber(const std::string &name, const std::string &value, int low, int high,
                      int &target) {
  const auto parsed = ParseInt(value, low, high);
  if (!parsed)
    return Invalid(name, value);
  target = *parsed;
  return {};
}

/// A count by key: 0 removes the key.
std::string SetCount(std::map<std::string, int> &counts, const std::string &key,
                     const std::string &name, const std::string &value, int high) {
  int count = 0;
  if (auto error = SetNumber(name, value, 0, high, count); !error.empty())
    return error;
  if (count == 0)
    counts.erase(key);
  else
    counts[key] = count;
  return {};
}

/// Controls named by a prefix and a key: "cStat.texto.<service>",
/// "cStat.<service>", "evento.<tpEvento>", "cadastro.<document>". Empty when
/// \p name is none.
std::optional<std::string> ApplyKeyedLine(Scenario &scenario, const std::string &name,
                                          const std::string &value) {
  if (name.rfind("cStat.texto.", 0) == 0 && name.size() > 12) {
    // "<number>:<text>", or "" for none.
    const auto service = Lower(name.substr(12));
    const size_t colon = value.find(':');
    if (value.empty()) {
      scenario.cStatTexts.erase(service);
      return std::string();
    }
    if (colon == std::string::npos || !ParseInt(value.substr(0, colon), 100, 999))
      return Invalid(name, value);
    scenario.cStatTexts[service] = {value.substr(0, colon), value.substr(colon + 1)};
    return std::string();
  }
  if (name.rfind("cStat.", 0) == 0 && name.size() > 6)
    return SetCount(scenario.forcedCStat, Lower(name.substr(6)), name, value, 999);
  if (name.rfind("evento.", 0) == 0) {
    const auto type = name.substr(7);
    if (type.size() != 6 || Digits(type) != type)
      return "tipo de evento inválido: " + type;
    return SetCount(scenario.eventCStats, type, name, value, 999);
  }
  if (name.rfind("cadastro.", 0) == 0 && name.size() > 9)
    return SetCount(scenario.registered, name.substr(9), name, value, 99);
  return std::nullopt;
}

/// Controls that take a number and nothing more, and their ranges.
struct NumberControl {
  const char *name;
  int low, high;
  int Scenario::*target;
};
constexpr NumberControl kNumberControls[] = {
    {"respostas105", 0, 1000, &Scenario::answers105},
    {"atraso.vezes", 0, 1000000, &Scenario::delayTimes},
    {"tMed", 0, 99999, &Scenario::tMed},
    {"falha.vezes", 0, 1000000, &Scenario::faultTimes},
    {"redirecionar.codigo", 300, 399, &Scenario::redirectStatus},
    {"redirecionar.saltos", 1, 100, &Scenario::redirectHops},
    {"status.codigo", 100, 599, &Scenario::status}};

/// Controls that take 0 or 1.
struct FlagControl {
  const char *name;
  bool Scenario::*target;
};
constexpr FlagControl kFlagControls[] = {{"consulta.retCancNFe", &Scenario::oldCancellation},
                                         {"digVal.diferente", &Scenario::wrongDigest},
                                         {"protocolo.ilegivel", &Scenario::unreadableProtocol},
                                         {"redirecionar.relativo", &Scenario::redirectRelative}};

/// The controls of the tables above. Empty when \p name is none of them.
std::optional<std::string> ApplySimpleLine(Scenario &scenario, const std::string &name,
                                           const std::string &value) {
  for (const NumberControl &control : kNumberControls)
    if (name == control.name)
      return SetNumber(name, value, control.low, control.high, scenario.*control.target);
  for (const FlagControl &control : kFlagControls)
    if (name == control.name) {
      int flag = 0;
      if (auto error = SetNumber(name, value, 0, 1, flag); !error.empty())
        return error;
      scenario.*control.target = flag == 1;
      return std::string();
    }
  return std::nullopt;
}

/// The controls of what a consultation answers. Empty when \p name is none
/// of them.
std::optional<std::string> ApplyConsultationLine(Scenario &scenario, const std::string &name,
                                                 const std::string &value) {
  if (name == "protocolos") {
    std::vector<int> statuses;
    for (const auto &piece : value.empty() ? std::vector<std::string>() : Split(value, ',')) {
      const auto parsed = ParseInt(Trim(piece), 100, 999);
      if (!parsed)
        return Invalid(name, value);
      statuses.push_back(*parsed);
    }
    scenario.protocolCStats = statuses;
    return std::string();
  }
  if (name == "consulta.cancelada") {
    int cStat = 0;
    if (auto error = SetNumber(name, value, 101, 155, cStat); !error.empty())
      return error;
    if (cStat != 101 && cStat != 151 && cStat != 155)
      return Invalid(name, value);
    scenario.cancelledCStat = cStat;
    return std::string();
  }
  if (name == "outrachave.cStat") {
    int cStat = 0;
    if (auto error = SetNumber(name, value, 539, 562, cStat); !error.empty())
      return error;
    if (cStat != 539 && cStat != 562)
      return Invalid(name, value);
    scenario.otherKeyCStat = cStat;
    return std::string();
  }
  if (name == "consulta.resposta") {
    if (value != "" && value != "outra-chave" && value != "outro-digest" &&
        value != "sem-protocolo" && value != "ilegivel")
      return Invalid(name, value);
    scenario.consultationFault = value;
    return std::string();
  }
  if (name == "consulta.desconhecida") {
    std::set<std::string> keys;
    for (const auto &piece : value.empty() ? std::vector<std::string>() : Split(value, ',')) {
      const auto key = Trim(piece);
      if (key.size() != 44)
        return Invalid(name, value);
      keys.insert(key);
    }
    scenario.unknownKeys = keys;
    return std::string();
  }
  return std::nullopt;
}

/// The controls of time and of the transport's faults. Empty when \p name is
/// none of them.
std::optional<std::string> ApplyTransportLine(Scenario &scenario, const std::string &name,
                                              const std::string &value) {
  if (name == "atraso") {
    scenario.delayTimes = 0;
    return SetNumber(name, value, 0, kMaxDelayMs, scenario.delayMs);
  }
  if (name == "relogio") {
    if (value.empty()) {
      scenario.clock.reset();
      return std::string();
    }
    const auto when = ParseTime(value);
    if (!when)
      return Invalid(name, value);
    scenario.clock = when;
    return std::string();
  }
  if (name == "falha") {
    const auto fault = ParseFault(value);
    if (!fault)
      return "falha desconhecida: " + value;
    scenario.fault = *fault;
    scenario.faultTimes = 0;
    return std::string();
  }
  return std::nullopt;
}

/// The controls of the other services' answers: status, voiding and
/// distribution.
std::string ApplyOtherLine(Scenario &scenario, const std::string &name, const std::string &value) {
  if (name == "status.tipo") {
    scenario.statusType = value;
    return {};
  }
  if (name == "status.corpo") {
    scenario.statusBody = value;
    return {};
  }
  if (name == "inutilizacao.resposta") {
    if (value != "" && value != "outra-faixa" && value != "outro-cnpj" && value != "cnpj-e-ano" &&
        value != "sem-faixa")
      return Invalid(name, value);
    scenario.voidingFault = value;
    return {};
  }
  if (name == "inutilizacao.campo") {
    const size_t colon = value.find(':');
    if (!value.empty() && colon == std::string::npos)
      return Invalid(name, value);
    scenario.voidingField = value.substr(0, colon);
    scenario.voidingFieldText = value.empty() ? "" : value.substr(colon + 1);
    return {};
  }
  if (name == "distribuicao") {
    if (value != "" && value != "zlib" && value != "schema" && value != "corrompido")
      return Invalid(name, value);
    scenario.distributionFault = value;
    return {};
  }
  return "controle desconhecido: " + name;
}

/// Applies one control line to \p scenario; returns the error text or empty.
std::string ApplyLine(Scenario &scenario, const std::string &name, const std::string &value) {
  if (auto answer = ApplyKeyedLine(scenario, name, value))
    return *answer;
  if (auto answer = ApplySimpleLine(scenario, name, value))
    return *answer;
  if (auto answer = ApplyConsultationLine(scenario, name, value))
    return *answer;
  if (auto answer = ApplyTransportLine(scenario, name, value))
    return *answer;
  return ApplyOtherLine(scenario, name, value);
}
} // namespace

std::optional<std::time_t> ParseTime(const std::string &text) {
  int y, mo, d, h, mi, s;
  char tail[8] = {};
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%7s", &y, &mo, &d, &h, &mi, &s, tail) < 6)
    return std::nullopt;
  int offset = kBrasilia;
  const std::string zone = tail;
  if (zone == "Z") {
    offset = 0;
  } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
    const auto hours = ParseInt(zone.substr(1, 2), 0, 14);
    const auto minutes = ParseInt(zone.substr(4, 2), 0, 59);
    if (!hours || !minutes)
      return std::nullopt;
    offset = (zone[0] == '-' ? -1 : 1) * (*hours * 3600 + *minutes * 60);
  } else if (!zone.empty()) {
    return std::nullopt;
  }
  std::tm parts{};
  parts.tm_year = y - 1900;
  parts.tm_mon = mo - 1;
  parts.tm_mday = d;
  parts.tm_hour = h;
  parts.tm_min = mi;
  parts.tm_sec = s;
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59)
    return std::nullopt;
  return timegm(&parts) - offset;
}

namespace {
// The numbers the simulator may have given, kept beside the log: a simulator
// started again on the same folder goes on above them and never gives one
// twice. They are reserved a block at a time, as a database sequence caches
// its values: one write per block, not per number (a write and a rename per
// number doubled a send's time on a disk-backed folder); what a stopped
// simulator left unused of its block is skipped.
constexpr const char *kCountersFile = "/contadores";
constexpr std::uint64_t kCounterBlock = 1000;

std::uint64_t Counter(const std::string &text, const std::string &name) {
  const auto at = text.find(name + "=");
  return at == std::string::npos ? 0
                                 : std::strtoull(text.c_str() + at + name.size() + 1, nullptr, 10);
}

/// The highest number of the exchanges logged in \p folder, 0 for none.
std::uint64_t LastLogged(const std::string &folder) {
  std::uint64_t last = 0;
  for (const auto &entry : std::filesystem::directory_iterator(folder)) {
    const auto name = entry.path().filename().string();
    if (name.size() > 6 && name.find_first_not_of("0123456789") == 6)
      last = std::max<std::uint64_t>(last, std::strtoull(name.substr(0, 6).c_str(), nullptr, 10));
  }
  return last;
}
} // namespace

PrefixState::PrefixState(std::string name, std::string folder)
    : name_(std::move(name)), folder_(std::move(folder)) {
  std::filesystem::create_directories(folder_ + "/log");
  std::ifstream file(folder_ + kCountersFile, std::ios::binary);
  const std::string counters((std::istreambuf_iterator<char>(file)),
                             std::istreambuf_iterator<char>());
  protocols_ = reservedProtocols_ = Counter(counters, "protocolos");
  receipts_ = reservedReceipts_ = Counter(counters, "recibos");
  logged_ = LastLogged(folder_ + "/log");
}

std::uint64_t PrefixState::Next(std::uint64_t &counter, std::uint64_t &reserved) {
  if (counter == reserved) {
    // No number of the new block is given before the block is on disk.
    reserved += kCounterBlock;
    try {
      SaveCounters();
    } catch (...) {
      reserved -= kCounterBlock;
      throw;
    }
  }
  return ++counter;
}

void PrefixState::SaveCounters() {
  // Written whole beside, then put in place: a stop half-way leaves the
  // previous numbers, never a cut file.
  const std::string path = folder_ + kCountersFile;
  {
    std::ofstream file(path + ".tmp", std::ios::binary | std::ios::trunc);
    file << "protocolos=" << reservedProtocols_ << "\nrecibos=" << reservedReceipts_ << "\n";
    file.close();
    if (!file)
      throw std::runtime_error("não foi possível gravar " + path + ".tmp");
  }
  std::filesystem::rename(path + ".tmp", path);
}

void PrefixState::Reset() {
  scenario_ = Scenario{};
  data_ = AuthorityData{};
  held_ = 0;
}

std::string PrefixState::Control(const std::string &lines) {
  std::unique_lock lock(mutex_);
  Scenario scenario = scenario_;
  bool reset = false;
  int awaitHeld = 0;
  for (auto line : Split(lines, '\n')) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (Trim(line).empty())
      continue;
    const auto eq = line.find('=');
    if (eq == std::string::npos)
      return "linha sem '=': " + line;
    const auto name = Trim(line.substr(0, eq));
    const auto value = line.substr(eq + 1);
    if (name == "reiniciar") {
      // Everything before it is dropped; what follows applies to the fresh state.
      reset = true;
      scenario = Scenario{};
      continue;
    }
    if (name == "aguardar.retidas") {
      // Answered once that many replies are held back: a test knows its
      // request was processed while the client still waits.
      if (auto error = SetNumber(name, Trim(value), 1, 1000, awaitHeld); !error.empty())
        return error;
      continue;
    }
    if (auto error = ApplyLine(scenario, name, name == "status.corpo" ? value : Trim(value));
        !error.empty())
      return error;
  }
  if (reset)
    Reset();
  scenario_ = std::move(scenario);
  if (awaitHeld > 0 &&
      !heldChanged_.wait_for(lock, kMaxHeldWait, [&] { return held_ >= awaitHeld; }))
    return "respostas retidas: " + std::to_string(held_) + " de " + std::to_string(awaitHeld);
  return {};
}

void PrefixState::NoteHeld() {
  std::lock_guard lock(mutex_);
  ++held_;
  heldChanged_.notify_all();
}

Scenario PrefixState::TakeScenario() {
  std::lock_guard lock(mutex_);
  Scenario copy = scenario_;
  if (scenario_.fault != Fault::None && scenario_.faultTimes > 0 && --scenario_.faultTimes == 0)
    scenario_.fault = Fault::None;
  if (scenario_.delayMs > 0 && scenario_.delayTimes > 0 && --scenario_.delayTimes == 0)
    scenario_.delayMs = 0;
  return copy;
}

Scenario PrefixState::Peek() {
  std::lock_guard lock(mutex_);
  return scenario_;
}

int PrefixState::ForcedCStat(const std::string &service) {
  std::lock_guard lock(mutex_);
  const auto found = scenario_.forcedCStat.find(Lower(service));
  return found == scenario_.forcedCStat.end() ? 0 : found->second;
}

std::string PrefixState::WriteCStat(const std::string &service, std::string reply) {
  std::lock_guard lock(mutex_);
  const auto found = scenario_.cStatTexts.find(Lower(service));
  if (found == scenario_.cStatTexts.end())
    return reply;
  const std::string from = "<cStat>" + found->second.first + "</cStat>";
  const std::string to = "<cStat>" + XmlEscape(found->second.second) + "</cStat>";
  for (size_t at = reply.find(from); at != std::string::npos; at = reply.find(from, at + to.size()))
    reply.replace(at, from.size(), to);
  return reply;
}

bool PrefixState::TakeUnknownKey(const std::string &key) {
  std::lock_guard lock(mutex_);
  return scenario_.unknownKeys.erase(key) != 0;
}

std::time_t PrefixState::Now() {
  std::lock_guard lock(mutex_);
  return scenario_.clock ? *scenario_.clock : std::time(nullptr);
}

std::string PrefixState::FormatTime(std::time_t when) {
  const std::time_t local = when + kBrasilia;
  std::tm parts{};
  gmtime_r(&local, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S-03:00", &parts);
  return text;
}

namespace {
std::string Number15(const std::string &head, std::uint64_t counter) {
  std::string digits = std::to_string(counter % 10000000000ULL);
  return head + std::string(10 - digits.size(), '0') + digits;
}

std::string YearOf(std::time_t when) {
  return PrefixState::FormatTime(when).substr(2, 2);
}

std::string TwoDigits(const std::string &cUF) {
  const auto digits = Digits(cUF);
  return digits.size() == 2 ? digits : "35";
}
} // namespace

std::string PrefixState::NextProtocol(const std::string &cUF) {
  const auto year = YearOf(Now());
  std::lock_guard lock(mutex_);
  return Number15("1" + TwoDigits(cUF) + year, Next(protocols_, reservedProtocols_));
}

std::string PrefixState::NextReceipt(const std::string &cUF) {
  const auto year = YearOf(Now());
  std::lock_guard lock(mutex_);
  return Number15(TwoDigits(cUF) + "1" + year, Next(receipts_, reservedReceipts_));
}

void PrefixState::Log(const std::string &request, const std::string &reply,
                      const std::string &details) {
  std::lock_guard lock(logMutex_);
  char number[16];
  std::snprintf(number, sizeof number, "%06llu", static_cast<unsigned long long>(++logged_));
  const auto stem = folder_ + "/log/" + number;
  const auto write = [](const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  };
  write(stem + "-pedido.http", request);
  write(stem + "-resposta.http", reply);
  write(stem + "-detalhes.txt", details);
}

bool PrefixRegistry::ValidName(const std::string &name) {
  if (name.empty() || name.size() > 64 || name[0] == '.' || name[0] == '_')
    return false;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.'))
      return false;
  return true;
}

PrefixState &PrefixRegistry::Get(const std::string &name) {
  std::lock_guard lock(mutex_);
  auto &slot = prefixes_[name];
  if (!slot)
    slot = std::make_unique<PrefixState>(name, folder_ + "/" + name);
  return *slot;
}
} // namespace vekt::sefazsim
