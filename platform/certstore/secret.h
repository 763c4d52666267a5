#pragma once
// What the certificate store adds to the runtime's keeping of keys
// (platform/runtime/secret.h) for OpenSSL's keys: a key keeps the process
// from being dumped while anything holds it, and OpenSSL's own memory is
// overwritten as it is freed in every program that links this library (its
// memory functions are set when the program starts).

#include "platform/runtime/secret.h"

struct evp_pkey_st;

namespace vekt::certstore {
/// Keeps the process from being dumped until \p key is freed by whoever
/// holds its last reference: a TLS context that took one keeps the process
/// safe as long as the certificate that lent it would. Null is ignored; a
/// key is counted once however often it is given.
void NoCoreDumpsWhileKeyLives(evp_pkey_st *key);
} // namespace vekt::certstore
