#pragma once
// Passwords of TI.ini: plain, or in the "epw:" form (Base64 of the UTF-8 text
// of the password with each character exclusive-or'ed with an 8-character
// key). The key is a protected setting (epw_key), never part of the program.
#include <stdexcept>
#include <string>

namespace norva::erp {

class ErroSenha : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The password for a stored `senha`; the data module passes the key it was
// made with (the protected setting epw_key). Raises ErroSenha, without any part of
// the password in its message, when an "epw:" value cannot be decoded: no key
// configured, a key that is not 8 characters, text that is not Base64.
std::string DecodificaSenha(const std::string& senha, const std::string& chave);

// The stored form of a password (for tools and tests; the service never writes it).
std::string CodificaSenha(const std::string& senha, const std::string& chave);

}  // namespace norva::erp
