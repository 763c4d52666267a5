#pragma once

namespace vekt::net {
/// The TLS protocol asked of a transport. The order is stored data
/// (configuration files keep the ordinal): never reorder.
enum TSSLType {
  LT_all,
  LT_SSLv2,
  LT_SSLv3,
  LT_TLSv1,
  LT_TLSv1_1,
  LT_TLSv1_2,
  LT_TLSv1_3,
  LT_SSHv2
};
} // namespace vekt::net
