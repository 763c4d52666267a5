#pragma once
// What the simulator keeps per path prefix: the scenarios the tests set over
// the control path, the authority's data the service handlers fill, the reply
// clock and the numbered log. Prefixes are independent: a test uses its own.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vekt::sefazsim {
/// A fault served in place of the normal answer.
enum class Fault {
  None,
  Redirect,   ///< 3xx chains
  Drop,       ///< connection closed after the request, no reply
  SoapFault,  ///< HTTP 500 with a SOAP Fault
  EmptyBody,  ///< 200 with an empty body
  NotXml,     ///< 200 with a body that is no XML
  Status      ///< any status with any Content-Type and body
};

struct Scenario {
  std::map<std::string, int> forcedCStat; ///< by lower-case service name
  /// How a service's reply writes a status, by lower-case service name:
  /// every cStat holding the number (first) holds the text (second) in its
  /// place, even one no schema allows ("100" as "+100"); what the reply
  /// does is the number's.
  std::map<std::string, std::pair<std::string, std::string>> cStatTexts;
  std::map<std::string, int> eventCStats; ///< the status of every event of a type, by tpEvento
  int answers105 = 0;                     ///< "105" answers of a receipt before its result
  /// The status of each invoice's protocol in batch order (the last one for
  /// the rest); empty: 100, or 204 for an invoice authorised before.
  std::vector<int> protocolCStats;
  bool wrongDigest = false; ///< protocols carry a digest that is not the invoice's
  /// Protocols carry a time that is no time.
  bool unreadableProtocol = false;
  /// The establishments the register holds for a document (IE, CNPJ or CPF
  /// as queried); a document not listed is no taxpayer.
  std::map<std::string, int> registered;
  /// A cancelled invoice's consultation answers the older way: retCancNFe in
  /// place of the cancellation events.
  bool oldCancellation = false;
  /// What a consultation answers for a cancelled invoice: 101, or 151 and
  /// 155 for a cancellation homologated out of time.
  int cancelledCStat = 101;
  /// What a send of another key of a number authorised before is refused
  /// with, naming the first key: 539 (a duplicate with another key), or 562
  /// (the key's numeric code differs from the one of the NF-e held).
  int otherKeyCStat = 539;
  /// How a consultation of a known invoice is spoilt: "" not at all,
  /// "outra-chave" (the reply names another key), "outro-digest" (its
  /// protocol carries another digest), "sem-protocolo" (no protNFe),
  /// "ilegivel" (its time is no time, after its status and before its
  /// protocol).
  std::string consultationFault;
  /// Keys the next consultation of each answers 217 for even when it holds
  /// them, as a replica behind would (TakeUnknownKey).
  std::set<std::string> unknownKeys;
  /// How a voiding's reply is spoilt: "" not at all, "outra-faixa" (it
  /// names the range after the one asked for), "outro-cnpj" (it names the
  /// next branch of the CNPJ asked for); or how little of the range it
  /// names, as the schema allows: "cnpj-e-ano" (the issuer and the year
  /// alone), "sem-faixa" (nothing of it). The range asked for is voided all
  /// the same.
  std::string voidingFault;
  /// A field of the range the voiding's reply names with a text of its own
  /// in place of the one asked for ("serie:4294967296"; "" none): the text
  /// as it is, even one no schema allows (empty, signed, past every int).
  std::string voidingField, voidingFieldText;
  int delayMs = 0;
  /// Requests the delay still applies to; 0: all. A reply held past the
  /// client's time-out: the request is processed (an invoice authorised)
  /// before the wait.
  int delayTimes = 0;
  int tMed = 1;
  std::optional<std::time_t> clock; ///< fixed reply clock
  Fault fault = Fault::None;
  int faultTimes = 0; ///< requests the fault still applies to; 0: all
  int redirectStatus = 302;
  int redirectHops = 1;
  bool redirectRelative = false;
  int status = 500;
  std::string statusType = "text/plain";
  std::string statusBody;
  /// How the distribution packs its last document: "" as it should, "zlib"
  /// (every document), "schema" (an unknown schema name), "corrompido" (a
  /// stream cut short).
  std::string distributionFault;
};

/// One authorised invoice.
struct Authorised {
  std::string nProt;
  std::string digVal;
  int cStat = 100;
  std::string protXml; ///< the protNFe element sent back
  std::string cancelProt; ///< the protocol of its cancellation event, once cancelled
  std::string cancelTime; ///< when that event was registered
};

/// One receipt of an asynchronous batch.
struct Receipt {
  int remaining105 = 0;
  std::string cUF;
  std::string protocols; ///< the protNFe elements of its result
  /// The issuer's numbers of its invoices (as AuthorityData::numbers): under
  /// way while it answers 105.
  std::vector<std::string> numbers;
};

/// A document the national environment hands to the recipient of an invoice.
struct Distributed {
  std::string party;    ///< the recipient's CNPJ or CPF
  std::string key;      ///< the invoice's access key
  std::string schema;   ///< "resNFe_v1.01.xsd"...
  std::string document; ///< UTF-8, no declaration
};

/// The authority's data of one prefix, filled by the service handlers.
struct AuthorityData {
  std::map<std::string, Authorised> invoices;               ///< by access key
  /// The key authorised or denied for an issuer's number, by the key's
  /// "CNPJ mod serie nNF" digits (14, 2, 3 and 9, so their order is the
  /// numbers'): a second key for it is a duplicate.
  std::map<std::string, std::string> numbers;
  std::map<std::string, std::vector<std::string>> events;   ///< procEventoNFe texts by access key
  std::set<std::string> eventSequences; ///< "chave tpEvento nSeqEvento" of registered events
  std::map<std::string, Receipt> receipts;                  ///< by nRec
  std::set<std::string> voidedRanges;                       ///< "CNPJ mod serie ano nNFIni-nNFFin"
  std::map<std::string, std::string> distribution;          ///< documents by NSU
  std::map<std::string, std::string> csc;                   ///< CSC tokens by id
  std::vector<Distributed> distributed; ///< in arrival order; a party's NSU counts its own
};

/// "YYYY-MM-DDThh:mm:ss" with "Z", "+hh:mm", "-hh:mm" or nothing (-03:00);
/// nothing when malformed.
std::optional<std::time_t> ParseTime(const std::string &text);

class PrefixState {
public:
  PrefixState(std::string name, std::string folder);

  const std::string &Name() const { return name_; }
  const std::string &Folder() const { return folder_; }

  /// Applies control lines "name=value". \returns empty, or the error text
  /// of the first bad line (nothing is applied then).
  std::string Control(const std::string &lines);

  /// A copy of the scenario; a fault or a delay with a count is used up by
  /// this call.
  Scenario TakeScenario();
  /// A copy of the scenario, nothing used up.
  Scenario Peek();
  /// The forced cStat of \p service, 0 when none.
  int ForcedCStat(const std::string &service);
  /// \p reply of \p service with its status written as the scenario's
  /// cStatTexts say.
  std::string WriteCStat(const std::string &service, std::string reply);
  /// Whether \p key is one of the scenario's unknownKeys, which it leaves.
  bool TakeUnknownKey(const std::string &key);

  /// The reply clock: the fixed one, else now.
  std::time_t Now();
  /// "YYYY-MM-DDThh:mm:ss-03:00" of \p when.
  static std::string FormatTime(std::time_t when);

  /// The next number of a 15-digit protocol or receipt of state \p cUF; the
  /// numbers are reserved in blocks in the prefix's folder, so a simulator
  /// started again on it goes on above every number the last one gave.
  std::string NextProtocol(const std::string &cUF);
  std::string NextReceipt(const std::string &cUF);

  /// Runs \p change on the authority data under the prefix's lock.
  template <class F> auto WithData(F &&change) {
    std::lock_guard lock(mutex_);
    return change(data_);
  }

  /// Writes the request and reply bytes and their details, numbered on from
  /// the exchanges the folder already holds.
  void Log(const std::string &request, const std::string &reply, const std::string &details);
  /// A reply is being held back by the delay: counted for "aguardar.retidas".
  void NoteHeld();

private:
  void Reset();
  /// With mutex_ held: \p counter moved on, a block reserved first when it
  /// has reached \p reserved.
  std::uint64_t Next(std::uint64_t &counter, std::uint64_t &reserved);
  /// With mutex_ held.
  void SaveCounters();

  const std::string name_;
  const std::string folder_;
  std::mutex mutex_;
  Scenario scenario_;
  AuthorityData data_;
  int held_ = 0; ///< replies held back since the last reset
  std::condition_variable heldChanged_;
  std::uint64_t protocols_ = 0; ///< the last protocol given
  std::uint64_t receipts_ = 0;  ///< the last receipt given
  /// The highest numbers the counters file reserves.
  std::uint64_t reservedProtocols_ = 0;
  std::uint64_t reservedReceipts_ = 0;
  std::mutex logMutex_;
  std::uint64_t logged_ = 0;
};

/// Every prefix, made on first use, with its folder under the data folder.
class PrefixRegistry {
public:
  explicit PrefixRegistry(std::string dataFolder) : folder_(std::move(dataFolder)) {}
  /// Whether \p name is usable as a prefix (letters, digits, "-", "_", ".",
  /// not starting with "." or "_").
  static bool ValidName(const std::string &name);
  PrefixState &Get(const std::string &name);

private:
  std::string folder_;
  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<PrefixState>> prefixes_;
};
} // namespace vekt::sefazsim
