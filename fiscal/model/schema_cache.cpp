#include "fiscal/model/schema_cache.h"

#include "fiscal/model/libxml2.h"
#include "platform/runtime/files.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <sys/stat.h>

namespace vekt::fiscal::model {
namespace {
// What tells one state of a file from the next.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};

  bool operator==(const FileStamp &o) const {
    return device == o.device && inode == o.inode && size == o.size &&
           modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
  }
};

bool StampOf(const std::string &path, FileStamp &stamp) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0)
    return false;
  stamp = {info.st_dev, info.st_ino, info.st_size, info.st_mtim};
  return true;
}

struct Entry {
  FileStamp stamp;
  std::shared_ptr<xmlSchema> schema;
};

struct Cache {
  std::mutex lock;
  std::map<std::string, Entry> entries;
};

// Never destroyed: a schema freed at exit could outlive the binding's state.
Cache &TheCache() {
  static Cache *cache = new Cache;
  return *cache;
}

struct FreeParser {
  void operator()(xmlSchemaParserCtxt *ctxt) const { model::xmlSchemaFreeParserCtxt(ctxt); }
};

// \p path is the kernel's.
std::shared_ptr<xmlSchema> Compile(const std::string &path, SchemaFailure &failure) {
  // The schema's includes and imports are read from its own folder and from
  // nowhere else.
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  ExternalEntityFolderScope scope(folder.empty() ? "." : folder.string());
  model::xmlResetLastError();
  std::unique_ptr<xmlSchemaParserCtxt, FreeParser> parser(
      model::xmlSchemaNewParserCtxt(path.c_str()));
  if (!parser) {
    failure = SchemaFailure::Context;
    return nullptr;
  }
  xmlSchemaPtr schema = model::xmlSchemaParse(parser.get());
  if (!schema) {
    failure = SchemaFailure::Invalid;
    return nullptr;
  }
  return std::shared_ptr<xmlSchema>(schema, [](xmlSchema *s) { model::xmlSchemaFree(s); });
}
} // namespace

std::shared_ptr<_xmlSchema> CompiledSchema(const std::string &path, SchemaFailure &failure) {
  failure = SchemaFailure::None;
  Cache &cache = TheCache();
  FileStamp stamp;
  const std::string file = runtime::PathOfText(path);
  const bool exists = StampOf(file, stamp);
  // One compile at a time: the entity folder and libxml2's last error belong
  // to the compiling thread, and a file is compiled once however many ask.
  std::lock_guard guard(cache.lock);
  if (exists) {
    auto found = cache.entries.find(path);
    if (found != cache.entries.end() && found->second.stamp == stamp)
      return found->second.schema;
  }
  std::shared_ptr<xmlSchema> schema = Compile(file, failure);
  if (schema && exists)
    cache.entries[path] = {stamp, schema};
  else
    cache.entries.erase(path);
  return schema;
}

void ClearSchemaCache() {
  Cache &cache = TheCache();
  std::lock_guard guard(cache.lock);
  cache.entries.clear();
}
} // namespace vekt::fiscal::model
