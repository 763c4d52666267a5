/*
 * Validates request documents against XSD files and verifies their XML signatures with libxml2 and
 * xmlsec, giving each outcome as a string that is empty on success. StartXmlLibraries has to run
 * before an Oracle is built, because the constructor already creates an xmlsec keys manager.
 * Schemas are compiled on first use and cached by file name under one mutex; signature checks
 * share the keys manager under another.
 */
#include "tools/sefaz-simulator/oracle.h"

#include "tools/sefaz-simulator/text.h"
#include "tools/sefaz-simulator/xml.h"

#include <libxml/parser.h>
#include <libxml/xmlschemas.h>
#include <xmlsec/app.h>
#include <xmlsec/crypto.h>
#include <xmlsec/keysmngr.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>
#include <xmlsec/xmltree.h>

#include <filesystem>
#include <stdexcept>

namespace vekt::sefazsim {
namespace {
void CollectError(void *context, xmlError *error) {
  auto *messages = static_cast<std::string *>(context);
  // Only the first error is kept: one message is enough for a reply, and later ones often just
  // follow from it.
  if (!messages->empty() || !error || !error->message)
    return;
  *messages = Trim(error->message);
  if (error->line > 0)
    *messages += " (linha " + std::to_string(error->line) + ")";
}

xmlSecKeysMngr *Keys(void *manager) { return static_cast<xmlSecKeysMngr *>(manager); }
} // namespace

// Owns one compiled schema. A failed parse leaves the pointer null, which xmlSchemaFree accepts.
struct Oracle::Schema {
  xmlSchema *schema = nullptr;
  ~Schema() { xmlSchemaFree(schema); }
};

void StartXmlLibraries() {
  xmlInitParser();
  if (xmlSecInit() < 0 || xmlSecCryptoAppInit(nullptr) < 0 || xmlSecCryptoInit() < 0)
    throw std::runtime_error("xmlsec não pôde ser iniciado");
}

Oracle::Oracle(std::string schemasFolder, const std::vector<std::string> &trustedPem)
    : folder_(std::move(schemasFolder)) {
  xmlSecKeysMngr *manager = xmlSecKeysMngrCreate();
  if (!manager || xmlSecCryptoAppDefaultKeysMngrInit(manager) < 0)
    throw std::runtime_error("xmlsec: gerenciador de chaves não pôde ser criado");
  keysManager_ = manager;
  // Each PEM is loaded as a trusted root, so a signer's certificate has to chain to one of them; a
  // single unreadable PEM fails the whole construction.
  for (const auto &pem : trustedPem)
    if (xmlSecCryptoAppKeysMngrCertLoadMemory(manager,
                                              reinterpret_cast<const xmlSecByte *>(pem.data()),
                                              pem.size(), xmlSecKeyDataFormatPem,
                                              xmlSecKeyDataTypeTrusted) < 0)
      throw std::runtime_error("xmlsec: certificado confiável inválido");
}

Oracle::~Oracle() {
  if (keysManager_)
    xmlSecKeysMngrDestroy(Keys(keysManager_));
}

Oracle::Schema *Oracle::SchemaFor(const std::string &file, std::string &error) {
  std::lock_guard lock(schemasMutex_);
  // The lookup inserts an empty slot for a new name. Both failure paths erase it, so a missing or
  // broken file is tried again on the next call. A filled slot is never removed, which keeps the
  // returned pointer valid after the lock is released.
  auto &slot = schemas_[file];
  if (slot)
    return slot.get();
  const auto path = folder_ + "/" + file;
  if (!std::filesystem::is_regular_file(path)) {
    schemas_.erase(file);
    error = "Schema não encontrado: " + file;
    return nullptr;
  }
  xmlSchemaParserCtxt *parser = xmlSchemaNewParserCtxt(path.c_str());
  std::string messages;
  xmlSchemaSetParserStructuredErrors(parser, CollectError, &messages);
  auto schema = std::make_unique<Schema>();
  schema->schema = xmlSchemaParse(parser);
  xmlSchemaFreeParserCtxt(parser);
  if (!schema->schema) {
    schemas_.erase(file);
    error = "Schema inválido: " + file + ": " + messages;
    return nullptr;
  }
  slot = std::move(schema);
  return slot.get();
}

std::string Oracle::ValidateSchema(xmlDoc *doc) {
  xmlNode *root = xmlDocGetRootElement(doc);
  const auto versao = Attribute(root, "versao");
  if (versao.empty())
    return "Atributo versao ausente em " + LocalName(root);
  // The version comes from the document and becomes part of a file name, so a separator could lead
  // out of the schemas folder.
  if (versao.find_first_of("/\\") != std::string::npos)
    return "Atributo versao inválido";
  return ValidateSchema(doc, LocalName(root) + "_v" + versao + ".xsd");
}

// A name with a slash counts as absent. Existence is all this checks: the file may still fail to
// compile in SchemaFor.
bool Oracle::HasSchema(const std::string &file) const {
  return file.find('/') == std::string::npos &&
         std::filesystem::is_regular_file(folder_ + "/" + file);
}

std::string Oracle::ValidateSchema(xmlDoc *doc, const std::string &file) {
  std::string error;
  Schema *schema = SchemaFor(file, error);
  if (!schema)
    return error;
  xmlSchemaValidCtxt *context = xmlSchemaNewValidCtxt(schema->schema);
  std::string messages;
  xmlSchemaSetValidStructuredErrors(context, CollectError, &messages);
  const int result = xmlSchemaValidateDoc(context, doc);
  xmlSchemaFreeValidCtxt(context);
  // Positive results mean an invalid document, negative ones an internal failure that may leave no
  // message, hence the fallback text.
  if (result == 0)
    return {};
  return messages.empty() ? "Documento não confere com o schema" : messages;
}

std::string Oracle::VerifySignatures(xmlDoc *doc) {
  xmlNode *root = xmlDocGetRootElement(doc);
  const xmlChar *ids[] = {reinterpret_cast<const xmlChar *>("Id"), nullptr};
  // Without a DTD, libxml2 does not know that "Id" is an identifier. Registering it lets a
  // signature's "#..." reference find the signed element, so this must precede verification.
  for (const char *signed_ : {"infNFe", "infEvento", "infInut"})
    for (xmlNode *node : Descendants(root, signed_))
      xmlSecAddIDs(doc, node, ids);
  std::lock_guard lock(signaturesMutex_);
  for (xmlNode *node : Descendants(root, "Signature")) {
    if (NamespaceOf(node) != reinterpret_cast<const char *>(xmlSecDSigNs))
      continue;
    xmlSecDSigCtx *context = xmlSecDSigCtxCreate(Keys(keysManager_));
    const int result = context ? xmlSecDSigCtxVerify(context, node) : -1;
    // A result of 0 or more only says that the check ran; the status tells whether the signature
    // matched. It is read before the context is destroyed.
    const bool good = result >= 0 && context->status == xmlSecDSigStatusSucceeded;
    if (context)
      xmlSecDSigCtxDestroy(context);
    if (!good)
      return result < 0 ? "Assinatura não pôde ser verificada" : "Assinatura não confere";
  }
  return {};
}
} // namespace vekt::sefazsim
