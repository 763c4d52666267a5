/*
 * Names a digest by indexing a table that must follow the enumerators' numeric order; values
 * outside it give "".
 */
#include "fiscal/services/ssl_types.h"

namespace vekt::fiscal::services {
std::string TSSLDgstName(TSSLDgst value) {
  static const char *const names[] = {"dgstMD2", "dgstMD4",  "dgstMD5",    "dgstRMD160",
                                      "dgstSHA", "dgstSHA1", "dgstSHA256", "dgstSHA512"};
  return value >= dgstMD2 && value <= dgstSHA512 ? names[value] : "";
}
} // namespace vekt::fiscal::services
