#pragma once

// XSD files compiled once for the whole process. Compiling the NF-e schema
// set costs many times what validating an invoice against it does.
#include <memory>
#include <string>

struct _xmlSchema; // libxml2's compiled schema; only the .cpp needs it whole

namespace vekt::fiscal::model {
/// Where compiling a schema file stopped; libxml2's last error of the calling
/// thread tells why.
enum class SchemaFailure { None, Context, Invalid };

/// The compiled schema of the XSD file \p path (text), shared read-only: each
/// validation makes a context of its own over it, from any thread. Compiled
/// on first use and again when the file changes (another size, time or file);
/// the includes and imports are read from the file's own folder only. A file
/// that cannot be compiled is not kept: every call tries again and fails
/// again, with \p failure and libxml2's last error set.
std::shared_ptr<_xmlSchema> CompiledSchema(const std::string &path, SchemaFailure &failure);

/// Frees every compiled schema the cache holds (those still in use go when
/// their last user lets them go). LibXml2Finalizar calls it.
void ClearSchemaCache();
} // namespace vekt::fiscal::model
