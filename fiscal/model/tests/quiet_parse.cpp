// Parses a large document of invalid characters, on the main thread and on a
// second one, through every parse of the XML layer: libxml2 must print
// nothing. Exits 0 when each parse was refused with a message.
#include "fiscal/model/xml_document.h"
#include "fiscal/model/xml_handles.h"

#include <cstdio>
#include <string>
#include <thread>

using namespace vekt::fiscal::model;

static bool RefusedWithMessage(const std::string &xml) {
  bool refused = false;
  try {
    TVektXmlDocument doc;
    doc.LoadFromXml(xml);
  } catch (const EVektXmlException &e) {
    refused = !std::string(e.what()).empty();
  }
  return refused && !ParseXmlUtf8(xml) && !XmlErrorDetail("x").empty();
}

int main() {
  const std::string xml = "<a>" + std::string(1 << 20, '\x01') + "</a>";
  bool ok = RefusedWithMessage(xml);
  std::thread other([&] { ok = RefusedWithMessage(xml) && ok; });
  other.join();
  std::printf("%s", ok ? "" : "a parse was not refused with a message\n");
  return ok ? 0 : 1;
}
