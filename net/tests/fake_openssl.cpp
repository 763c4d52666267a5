// Stand-ins for OpenSSL libraries before 3, built as loadable modules: just
// the entries the bindings tell those versions apart by.
#include <cstdint>

extern "C" {
using LockingCallback = void (*)(int, int, const char *, int);

#if defined(FAKE_CRYPTO_102)
static LockingCallback installed = nullptr;
unsigned long SSLeay() { return 0x1000214FUL; }
const char *SSLeay_version(int) { return "OpenSSL 1.0.2u  20 Dec 2019"; }
int CRYPTO_num_locks() { return 41; }
void CRYPTO_set_locking_callback(LockingCallback callback) { installed = callback; }
// Test hooks: OpenSSL's own use of the callback, and what is installed.
void fake_lock(int mode, int n) {
  if (installed)
    installed(mode, n, __FILE__, __LINE__);
}
LockingCallback fake_installed_callback() { return installed; }
#elif defined(FAKE_SSL_102)
static int initialised = 0;
int SSL_library_init() { return ++initialised; }
int fake_init_count() { return initialised; }
void *SSL_get_peer_certificate(const void *) { return reinterpret_cast<void *>(0x102); }
const void *SSLv23_method() { return reinterpret_cast<const void *>(0x1023); }
const void *SSLv2_method() { return reinterpret_cast<const void *>(0x1002); }
const void *SSLv3_method() { return reinterpret_cast<const void *>(0x1003); }
const void *TLSv1_method() { return reinterpret_cast<const void *>(0x1010); }
const void *TLSv1_1_method() { return reinterpret_cast<const void *>(0x1011); }
const void *TLSv1_2_method() { return reinterpret_cast<const void *>(0x1012); }
// A context is only a marker here: the method it was made with is recorded,
// and so is every control call on it.
static const void *lastMethod = nullptr;
static int controls = 0;
void *SSL_CTX_new(const void *method) {
  lastMethod = method;
  return reinterpret_cast<void *>(0xC7);
}
long SSL_CTX_ctrl(void *, int, long, void *) { return ++controls; }
const void *fake_last_method() { return lastMethod; }
int fake_control_count() { return controls; }
void fake_reset() {
  lastMethod = nullptr;
  controls = 0;
}
#elif defined(FAKE_CRYPTO_11)
unsigned long OpenSSL_version_num() { return 0x1010107FUL; }
#elif defined(FAKE_SSL_11)
void *SSL_get_peer_certificate(const void *) { return reinterpret_cast<void *>(0x11); }
#elif defined(FAKE_CRYPTO_NOVERSION)
unsigned long OpenSSL_version_num() { return 0; }
const char *OpenSSL_version(int) { return "OpenSSL 1.1.1w  11 Sep 2023"; }
#endif
}
