#pragma once
// The checks a tax authority makes of a request document, independent of the
// program: the official schema of its root and version, and every XML
// signature in it.

#include <libxml/tree.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vekt::sefazsim {
class Oracle {
public:
  /// \p schemasFolder holds the XSD files ("consStatServ_v4.00.xsd"...);
  /// \p trustedPem the PEM texts of the certificate authorities a signer's
  /// certificate must chain to.
  Oracle(std::string schemasFolder, const std::vector<std::string> &trustedPem);
  ~Oracle();
  Oracle(const Oracle &) = delete;
  Oracle &operator=(const Oracle &) = delete;

  /// Empty when \p doc is valid against "<root>_v<versao>.xsd", else why not.
  std::string ValidateSchema(xmlDoc *doc);
  /// Empty when \p doc is valid against the schema file \p file, else why not.
  std::string ValidateSchema(xmlDoc *doc, const std::string &file);
  /// Whether the schemas folder holds \p file.
  bool HasSchema(const std::string &file) const;
  /// Empty when every XML signature of \p doc verifies against a trusted
  /// certificate, else why not. A document without signature passes.
  std::string VerifySignatures(xmlDoc *doc);

private:
  struct Schema;
  Schema *SchemaFor(const std::string &file, std::string &error);

  std::string folder_;
  std::mutex schemasMutex_;
  std::map<std::string, std::unique_ptr<Schema>> schemas_;
  std::mutex signaturesMutex_; // the keys manager is used by one check at a time
  void *keysManager_ = nullptr;
};

/// Starts libxml2 and xmlsec once for the process (before any thread).
/// \throws std::runtime_error when xmlsec cannot start.
void StartXmlLibraries();
} // namespace vekt::sefazsim
