// vektnfe-sefaz-simulator: plays the state tax authority's NF-e web services
// (homologation only) on 127.0.0.1, for the tests and for demonstrations.

#include "tools/sefaz-simulator/ini_writer.h"
#include "tools/sefaz-simulator/pki.h"
#include "tools/sefaz-simulator/server.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <stdexcept>
#include <unistd.h>

namespace {
using namespace vekt::sefazsim;

// Set by the signal handler and read by the listener's Run, which is how a signal ends the server.
std::atomic<bool> stopRequested{false};

// Does no more than set the flag, since little else may be done inside a signal handler.
void RequestStop(int) { stopRequested = true; }

const char *const kUsage =
    "Uso:\n"
    "  vektnfe-sefaz-simulator --pasta DIR --pki DIR [--porta N] [--schemas DIR] [--tls13]\n"
    "      [--sem-verificacao] [--tempo-max SEG] [--conexoes N] [--tempo-leitura MS]\n"
    "      [--cliente-opcional]\n"
    "      (--pki DIR usa servidor.pem, servidor.key e ca.pem; ou --certificado ARQ\n"
    "       --chave ARQ --ca-clientes ARQ|DIR)\n"
    "  vektnfe-sefaz-simulator --escrever-ini ARQ --uf UF --prefixo P --porta N\n"
    "      [--uf-delegante UF]\n"
    "  vektnfe-sefaz-simulator --criar-pki DIR [--cnpj CNPJ]\n";

// The flag tells whether the option takes a value, which decides in main whether the next argument
// is consumed. A new option needs its entry here and its line in kUsage.
const std::map<std::string, bool> kOptions = {
    {"--pasta", true},         {"--pki", true},          {"--porta", true},
    {"--schemas", true},       {"--tls13", false},       {"--sem-verificacao", false},
    {"--tempo-max", true},     {"--conexoes", true},     {"--tempo-leitura", true},
    {"--certificado", true},   {"--chave", true},        {"--ca-clientes", true},
    {"--escrever-ini", true},  {"--uf", true},           {"--prefixo", true},
    {"--uf-delegante", true},  {"--criar-pki", true},    {"--cnpj", true},
    {"--cliente-opcional", false}};

// The fallback is returned without a range check, so a caller can pass one outside low to high to
// recognise a missing option.
int Number(const std::map<std::string, std::string> &args, const std::string &name, int fallback,
           int low, int high) {
  const auto found = args.find(name);
  if (found == args.end())
    return fallback;
  std::size_t used = 0;
  int value = 0;
  try {
    value = std::stoi(found->second, &used);
  } catch (const std::exception &) {
    used = 0;
  }
  // `used` must cover the whole text: "12x" parses as 12 but uses 2 of 3 characters, so it is
  // refused.
  if (used != found->second.size() || value < low || value > high)
    throw std::runtime_error("valor inválido para " + name + ": " + found->second);
  return value;
}

// The option wins, then a "Schemas" folder next to the executable, then the path set at build
// time. The executable is found through /proc, so this needs Linux.
std::string SchemasFolder(const std::map<std::string, std::string> &args) {
  if (args.count("--schemas"))
    return args.at("--schemas");
  const auto beside = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "Schemas";
  if (std::filesystem::is_directory(beside))
    return beside.string();
  return VEKT_SIM_SCHEMAS;
}

bool IsState(const std::string &uf) {
  return uf.size() == 2 && std::isupper(static_cast<unsigned char>(uf[0])) &&
         std::isupper(static_cast<unsigned char>(uf[1]));
}

int Serve(const std::map<std::string, std::string> &args) {
  if (!args.count("--pasta"))
    throw std::runtime_error("--pasta é obrigatório");
  const std::string pki = args.count("--pki") ? args.at("--pki") + "/" : "";
  // A file's own option wins over the --pki folder, so one file of the folder can be replaced
  // alone; with neither, the start fails.
  const auto file = [&](const std::string &option, const std::string &inPki) {
    if (args.count(option))
      return args.at(option);
    if (pki.empty())
      throw std::runtime_error(option + " ou --pki é obrigatório");
    return pki + inPki;
  };
  ServerOptions server;
  server.certFile = file("--certificado", "servidor.pem");
  server.keyFile = file("--chave", "servidor.key");
  server.clientCaPem = ReadPemCertificates(file("--ca-clientes", "ca.pem"));
  // 0 is allowed and is the default; the port in use is therefore asked from the listener further
  // down.
  server.port = Number(args, "--porta", 0, 0, 65535);
  server.tls13Only = args.count("--tls13") > 0;
  server.clientOptional = args.count("--cliente-opcional") > 0;
  server.maxConnections = Number(args, "--conexoes", 32, 1, 1024);
  server.readTimeoutMs = Number(args, "--tempo-leitura", 10000, 100, 600000);
  const int lifetime = Number(args, "--tempo-max", 0, 0, 7 * 24 * 3600);

  StartXmlLibraries();
  SimulatorOptions options;
  options.dataFolder = args.at("--pasta");
  options.schemasFolder = SchemasFolder(args);
  // The same certificates serve the TLS client check and the simulator's own verification.
  options.trustedPem = server.clientCaPem;
  options.verify = args.count("--sem-verificacao") == 0;
  std::filesystem::create_directories(options.dataFolder);
  // Declared before the listener, which uses it, so it is destroyed after it.
  Simulator simulator(options);
  TlsServer listener(server, simulator);
  // Has to wait for the listener, because the port may not be known before.
  simulator.SetOrigin("https://127.0.0.1:" + std::to_string(listener.Port()));

  // Otherwise writing to a connection the client has closed would end the process.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGTERM, RequestStop);
  std::signal(SIGINT, RequestStop);
  if (lifetime > 0) {
    // The handler goes in before alarm(), as SIGALRM kills the process by default; this way the
    // time limit stops it like SIGTERM does.
    std::signal(SIGALRM, RequestStop);
    alarm(static_cast<unsigned>(lifetime));
  }
  // std::endl flushes, so a program that started this one through a pipe can read the port at
  // once.
  std::cout << "porta=" << listener.Port() << std::endl;
  listener.Run(stopRequested);
  return 0;
}
} // namespace

int main(int argc, char **argv) {
  std::map<std::string, std::string> args;
  try {
    for (int i = 1; i < argc; ++i) {
      const std::string name = argv[i];
      const auto option = kOptions.find(name);
      if (option == kOptions.end())
        throw std::runtime_error("opção desconhecida: " + name);
      if (option->second && i + 1 >= argc)
        throw std::runtime_error(name + " exige um valor");
      // Takes the next argument whatever it looks like, even one starting with "--". When an
      // option is repeated, the last value stays.
      args[name] = option->second ? argv[++i] : "";
    }
    // The modes are tried in order: --criar-pki, then --escrever-ini, then serving; options of the
    // modes not chosen are ignored.
    if (args.count("--criar-pki")) {
      const std::string cnpj = args.count("--cnpj") ? args.at("--cnpj") : "11222333000181";
      if (cnpj.size() != 14 || cnpj.find_first_not_of("0123456789") != std::string::npos)
        throw std::runtime_error("--cnpj exige 14 dígitos");
      CreatePki(args.at("--criar-pki"), cnpj);
      return 0;
    }
    if (args.count("--escrever-ini")) {
      const std::string uf = args.count("--uf") ? args.at("--uf") : "";
      // Defaults to AC, or to AL when the state itself is AC, because the two must differ: the
      // same name would give two sections with one heading.
      const std::string delegating = args.count("--uf-delegante") ? args.at("--uf-delegante")
                                     : uf == "AC"                 ? "AL"
                                                                  : "AC";
      const std::string prefix = args.count("--prefixo") ? args.at("--prefixo") : "";
      if (!IsState(uf) || !IsState(delegating) || delegating == uf)
        throw std::runtime_error("--uf e --uf-delegante exigem duas letras maiúsculas distintas");
      if (!PrefixRegistry::ValidName(prefix))
        throw std::runtime_error("--prefixo inválido: " + prefix);
      // -1 lies outside the accepted range, so it can only mean that the option is missing. Unlike
      // when serving, 0 is refused, since the INI needs a real port.
      const int port = Number(args, "--porta", -1, 1, 65535);
      if (port < 0)
        throw std::runtime_error("--porta é obrigatório com --escrever-ini");
      std::ofstream out(args.at("--escrever-ini"), std::ios::binary | std::ios::trunc);
      out << ServiceIni(uf, delegating, prefix, "https://127.0.0.1:" + std::to_string(port));
      // A failed open also shows up here, because the stream stays in its failed state.
      if (!out.flush())
        throw std::runtime_error("não foi possível gravar " + args.at("--escrever-ini"));
      return 0;
    }
    return Serve(args);
  } catch (const std::exception &error) {
    // Every error thrown in any mode ends here, with its message, the usage text and exit code 2.
    std::cerr << "vektnfe-sefaz-simulator: " << error.what() << "\n" << kUsage;
    return 2;
  }
}
