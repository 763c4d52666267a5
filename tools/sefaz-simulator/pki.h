#pragma once
// A test PKI for the simulator and its clients, made with OpenSSL: a CA, a
// server certificate for localhost and 127.0.0.1 and an e-CNPJ client
// certificate in the ICP-Brasil form.

#include <string>

namespace vekt::sefazsim {
/// Writes into \p folder: ca.pem/ca.key, servidor.pem/servidor.key,
/// cliente.pem/cliente.key and cliente.pfx (password "1234"). The client's
/// common name is "EMPRESA TESTE LTDA:" + \p cnpj and its alternative name
/// carries the CNPJ as otherName 2.16.76.1.3.3. Keys are written with mode
/// 0600. \throws std::runtime_error with OpenSSL's reason.
void CreatePki(const std::string &folder, const std::string &cnpj);
} // namespace vekt::sefazsim
