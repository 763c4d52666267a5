/*
 * Serves TLS on a loopback port and turns the bytes of each connection into calls of the
 * simulator. The constructor prepares the OpenSSL context and the listening socket; Run then
 * accepts connections and gives each one to a detached thread in Serve, which cuts requests out of
 * the stream, passes them to Simulator::Handle and writes the replies back. The mutex guards the
 * set of open sockets, the thread count and the stopping flag, and one condition variable
 * announces both a stop and the end of a thread.
 */
#include "tools/sefaz-simulator/server.h"

#include "tools/sefaz-simulator/text.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace vekt::sefazsim {
namespace {
// Takes the oldest queued error, usually the root cause, and drops the rest so that a later
// failure does not report a stale one.
std::string OpenSslError() {
  const unsigned long code = ERR_get_error();
  char text[256] = "erro desconhecido";
  if (code)
    ERR_error_string_n(code, text, sizeof text);
  ERR_clear_error();
  return text;
}

// A file that can't be opened gives an empty string, which PemBlocks turns into no certificates.
std::string ReadFile(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// Text outside the markers, such as a private key or notes, is skipped. A begin marker without an
// end marker stops the scan, and the blocks found before it are kept.
std::vector<std::string> PemBlocks(const std::string &text) {
  static const std::string begin = "-----BEGIN CERTIFICATE-----";
  static const std::string end = "-----END CERTIFICATE-----";
  std::vector<std::string> blocks;
  for (auto at = text.find(begin); at != std::string::npos; at = text.find(begin, at + 1)) {
    const auto stop = text.find(end, at);
    if (stop == std::string::npos)
      break;
    blocks.push_back(text.substr(at, stop + end.size() - at) + "\n");
  }
  return blocks;
}

std::string SubjectOf(X509 *cert) {
  BIO *bio = BIO_new(BIO_s_mem());
  // Clearing ESC_MSB leaves accented letters as readable UTF-8 instead of backslash escapes.
  X509_NAME_print_ex(bio, X509_get_subject_name(cert), 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
  char *data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  // Copied before BIO_free, because data points into the BIO's own memory.
  std::string subject(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  return subject;
}

/// The CNPJ of an ICP-Brasil certificate: the otherName 2.16.76.1.3.3 of its
/// alternative names, else the digits after the last ":" of its common name.
std::string CnpjOf(X509 *cert) {
  std::string cnpj;
  // Null when the certificate has no alternative names; the loop then does nothing and the common
  // name is tried.
  auto *names = static_cast<GENERAL_NAMES *>(
      X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
  ASN1_OBJECT *oid = OBJ_txt2obj("2.16.76.1.3.3", 1);
  for (int i = 0; names && i < sk_GENERAL_NAME_num(names) && cnpj.empty(); ++i) {
    const GENERAL_NAME *name = sk_GENERAL_NAME_value(names, i);
    if (name->type != GEN_OTHERNAME || OBJ_cmp(name->d.otherName->type_id, oid) != 0)
      continue;
    const ASN1_TYPE *value = name->d.otherName->value;
    // The value may be of any ASN.1 type. Booleans, nulls and object identifiers are not stored as
    // strings in the union, so asn1_string must not be read for them.
    if (value && value->type != V_ASN1_BOOLEAN && value->type != V_ASN1_NULL &&
        value->type != V_ASN1_OBJECT && value->value.asn1_string) {
      const ASN1_STRING *text = value->value.asn1_string;
      cnpj = Digits(std::string(reinterpret_cast<const char *>(ASN1_STRING_get0_data(text)),
                                static_cast<std::size_t>(ASN1_STRING_length(text))));
    }
  }
  ASN1_OBJECT_free(oid);
  GENERAL_NAMES_free(names);
  if (!cnpj.empty())
    return cnpj;
  char common[512] = {};
  if (X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, common,
                                sizeof common) > 0) {
    // For example "EMPRESA:11222333000181" gives "11222333000181"; a name without a colon gives an
    // empty result.
    const std::string cn = common;
    const auto colon = cn.rfind(':');
    if (colon != std::string::npos)
      return Digits(cn.substr(colon + 1));
  }
  return {};
}

/// Reads from \p ssl into \p buffer; false on end, error or time-out.
bool ReadSome(SSL *ssl, std::string &buffer) {
  char chunk[16384];
  const int count = SSL_read(ssl, chunk, sizeof chunk);
  if (count <= 0)
    return false;
  buffer.append(chunk, static_cast<std::size_t>(count));
  return true;
}

// SSL_write takes an int length, so at most 1 MiB is offered per call: a reply of 2.5 MiB needs
// three calls. A send time-out also ends in false, with part of the bytes possibly sent.
bool WriteAll(SSL *ssl, const std::string &bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const int count = SSL_write(ssl, bytes.data() + sent,
                                static_cast<int>(std::min<std::size_t>(bytes.size() - sent, 1 << 20)));
    if (count <= 0)
      return false;
    sent += static_cast<std::size_t>(count);
  }
  return true;
}
} // namespace

std::vector<std::string> ReadPemCertificates(const std::string &path) {
  std::vector<std::string> blocks;
  std::vector<std::string> files;
  if (std::filesystem::is_directory(path)) {
    for (const auto &entry : std::filesystem::directory_iterator(path))
      if (entry.is_regular_file())
        files.push_back(entry.path().string());
    // Directory iteration has no defined order; sorting makes the result the same on each run.
    std::sort(files.begin(), files.end());
  } else {
    files.push_back(path);
  }
  for (const auto &file : files) {
    auto found = PemBlocks(ReadFile(file));
    blocks.insert(blocks.end(), found.begin(), found.end());
  }
  // A file without certificates is passed over as long as another one supplies some.
  if (blocks.empty())
    throw std::runtime_error("Nenhum certificado PEM em " + path);
  return blocks;
}

TlsServer::TlsServer(ServerOptions options, Simulator &simulator)
    : options_(std::move(options)), simulator_(simulator) {
  context_ = SSL_CTX_new(TLS_server_method());
  if (!context_)
    throw std::runtime_error("SSL_CTX_new: " + OpenSslError());
  const int version = options_.tls13Only ? TLS1_3_VERSION : TLS1_2_VERSION;
  // Minimum and maximum are the same, so exactly one version is negotiated: TLS 1.3 with
  // tls13Only, otherwise TLS 1.2 and nothing newer.
  SSL_CTX_set_min_proto_version(context_, version);
  SSL_CTX_set_max_proto_version(context_, version);
  if (SSL_CTX_use_certificate_chain_file(context_, options_.certFile.c_str()) != 1)
    throw std::runtime_error("Certificado do servidor: " + OpenSslError());
  // The certificate has to be loaded first, since the key is compared with it. A key of another
  // certificate thus fails at start-up and not at each handshake.
  if (SSL_CTX_use_PrivateKey_file(context_, options_.keyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_check_private_key(context_) != 1)
    throw std::runtime_error("Chave do servidor: " + OpenSslError());
  X509_STORE *store = SSL_CTX_get_cert_store(context_);
  STACK_OF(X509_NAME) *names = sk_X509_NAME_new_null();
  // Each CA is used twice: in the store it verifies client chains, and its name goes into the list
  // sent to clients, from which they choose a certificate.
  for (const auto &pem : options_.clientCaPem) {
    BIO *bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509 *cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (!cert)
      throw std::runtime_error("CA de clientes inválida: " + OpenSslError());
    // The store takes its own reference and the name is duplicated, so cert can be freed at the
    // end of each turn.
    X509_STORE_add_cert(store, cert);
    sk_X509_NAME_push(names, X509_NAME_dup(X509_get_subject_name(cert)));
    X509_free(cert);
  }
  // The context takes ownership of names, which must not be freed here.
  SSL_CTX_set_client_CA_list(context_, names);
  // SSL_VERIFY_PEER alone asks for a certificate and still fails the handshake on a bad one, but
  // lets a client without one through; the second flag turns that case into a failure too.
  SSL_CTX_set_verify(context_,
                     options_.clientOptional ? SSL_VERIFY_PEER
                                             : SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT,
                     nullptr);
  // ReadSome takes any result of zero or less as the end of the connection, so SSL_read must go on
  // by itself after a record that carries no application data.
  SSL_CTX_set_mode(context_, SSL_MODE_AUTO_RETRY);
  // Clients resume their TLS sessions, as the authority's servers allow:
  // without a session id context OpenSSL refuses any resumption once client
  // certificates are verified (alert 80).
  static const unsigned char kSessionContext[] = "vektnfe-sefaz-simulator";
  // The size leaves out the terminating zero: 23 bytes, within OpenSSL's limit of 32.
  SSL_CTX_set_session_id_context(context_, kSessionContext, sizeof kSessionContext - 1);

  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int yes = 1;
  // Lets a restarted simulator bind its port while connections of the former run are still in
  // TIME_WAIT. A failed socket call is caught by the check below.
  setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(options_.port));
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
      listen(listener_, 64) != 0)
    throw std::runtime_error("Porta " + std::to_string(options_.port) +
                             " não pôde ser aberta em 127.0.0.1");
  // With port 0 the system picks a free port, so the real number is read back for Port().
  socklen_t length = sizeof address;
  getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length);
  port_ = ntohs(address.sin_port);
}

// Does not wait for connection threads, which use this object's members: once Run has been
// started, it must have returned before the server is destroyed.
TlsServer::~TlsServer() {
  if (listener_ >= 0)
    close(listener_);
  SSL_CTX_free(context_);
}

void TlsServer::Run(const std::atomic<bool> &stop) {
  while (!stop) {
    pollfd waiting{listener_, POLLIN, 0};
    // The 100 ms limit is what lets the loop notice stop when nobody connects.
    if (poll(&waiting, 1, 100) <= 0)
      continue;
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const int fd = accept4(listener_, reinterpret_cast<sockaddr *>(&peer), &length, SOCK_CLOEXEC);
    if (fd < 0)
      continue;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    std::unique_lock lock(mutex_);
    // With the default of 32, a 33rd simultaneous connection is closed before any TLS handshake.
    if (running_ >= options_.maxConnections) {
      lock.unlock();
      close(fd); // over the bound: refused at once rather than queued
      continue;
    }
    // Counted before the thread starts; otherwise the final wait in Run could see zero while a
    // thread is still on its way.
    ++running_;
    open_.insert(fd);
    lock.unlock();
    std::thread(&TlsServer::Serve, this, fd,
                std::string(text) + ":" + std::to_string(ntohs(peer.sin_port)))
        .detach();
  }
  std::unique_lock lock(mutex_);
  // The lock is held through the shutdown loop, so no Serve thread can close a descriptor
  // meanwhile and have its number reused. The notification wakes replies being held in WaitOrStop.
  stopping_ = true;
  for (int fd : open_)
    shutdown(fd, SHUT_RDWR); // wakes the threads blocked in a read
  changed_.notify_all();
  // Waiting releases the mutex, which the ending threads need to sign off.
  changed_.wait(lock, [this] { return running_ == 0; });
}

// True when the whole delay has passed, false as soon as the server is stopping, at once if it
// already was.
bool TlsServer::WaitOrStop(int delayMs) {
  std::unique_lock lock(mutex_);
  return !changed_.wait_for(lock, std::chrono::milliseconds(delayMs), [this] { return stopping_; });
}

void TlsServer::Serve(int fd, std::string address) {
  // Splits milliseconds into seconds and microseconds: 2500 gives 2 s and 500000 µs. Set before
  // the handshake, so a client that connects and stays silent gives its place back too.
  timeval limit{options_.readTimeoutMs / 1000, (options_.readTimeoutMs % 1000) * 1000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  SSL *ssl = SSL_new(context_);
  SSL_set_fd(ssl, fd);
  if (SSL_accept(ssl) == 1) {
    ClientInfo client;
    client.address = address;
    client.tls = SSL_get_version(ssl);
    client.resumed = SSL_session_reused(ssl) == 1;
    // Null for a client that sent no certificate. The call adds a reference, hence the X509_free.
    if (X509 *cert = SSL_get1_peer_certificate(ssl)) {
      client.subject = SubjectOf(cert);
      client.cnpj = CnpjOf(cert);
      X509_free(cert);
    }
    // Lives across requests: bytes read beyond one request are the start of the next.
    std::string received;
    bool open = true;
    while (open) {
      HttpRequest request;
      HeadResult head;
      while ((head = ParseHead(received, request)).status == HeadStatus::Incomplete) {
        // ParseHead is given the whole buffer again after each read, so what an earlier try filled
        // in is discarded.
        request = HttpRequest{};
        if (!ReadSome(ssl, received)) {
          open = false;
          break;
        }
      }
      if (!open)
        break;
      Reply reply;
      std::string raw;
      switch (head.status) {
      case HeadStatus::Complete:
        // With a head of 200 bytes and a body of 1000, reading goes on until 1200 bytes are there;
        // if 1300 came, the last 100 stay in received for the next turn.
        while (received.size() < head.headBytes + head.bodyLength && open)
          open = ReadSome(ssl, received);
        if (!open)
          break;
        raw = received.substr(0, head.headBytes + head.bodyLength);
        request.body = raw.substr(head.headBytes);
        received.erase(0, raw.size());
        reply = simulator_.Handle(request, raw, client);
        break;
      case HeadStatus::Malformed:
        // The refusals here and below close the connection: without a usable head or length, the
        // start of the next request can't be found.
        reply = Simulator::Refuse(400, "pedido mal formado");
        break;
      case HeadStatus::TooLarge:
        reply = Simulator::Refuse(431, "cabeçalho maior que 64 KiB");
        break;
      case HeadStatus::NoLength:
        reply = Simulator::Refuse(411, "Content-Length exigido");
        break;
      case HeadStatus::BodyTooLarge:
        reply = Simulator::Refuse(413, "corpo maior que 16 MiB");
        break;
      case HeadStatus::Incomplete:
        break;
      }
      // A break inside the switch leaves only the switch; this one ends the connection when the
      // body did not arrive in full.
      if (!open)
        break;
      // The delay comes before the drop test, so a dropped reply is held as well.
      if (reply.delayMs > 0 && !WaitOrStop(reply.delayMs))
        break;
      if (reply.drop || !WriteAll(ssl, reply.bytes) || reply.close)
        break;
    }
    SSL_shutdown(ssl);
  }
  ERR_clear_error();
  SSL_free(ssl);
  // Erasing and closing under one lock keeps Run from shutting down a number the system has
  // already given to another socket. Once the count reaches zero and the lock is released, Run may
  // return and the server be destroyed, so no member may be used after this block.
  std::lock_guard lock(mutex_);
  open_.erase(fd);
  close(fd);
  --running_;
  changed_.notify_all();
}
} // namespace vekt::sefazsim
