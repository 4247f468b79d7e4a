#pragma once
// Keeps the contents of string literals away from the passes. Values that the
// system quotes into a statement (log messages, keys, protocols) must reach
// the database exactly as given, whatever words they hold; so before the
// passes run, the content of every literal is swapped for a short token that
// no rule can match, and put back once the passes are done. The few rules
// that are meant to act inside literals (date literals, a HORA macro written
// as a literal, the quoted arguments of FIRST) get just those literals shown
// to them.
//
// A literal that sqlQuote wrote (base::kSqlValueMark before its quote) holds
// a value: the mark is dropped, and its content is never shown to any pass.
//
// Tokens are made of the bytes F5..FF, which never occur in UTF-8 text; any
// such byte already in the statement is itself kept behind a token, so after
// `protege` every one of them belongs to a token.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace norva::db::traducao {

struct TextoProtegido {
  std::string texto;
  std::vector<std::string> conteudos;  // token n stands for conteudos[n]
};

// Complete literals ('...' with '' inside) outside comments and quoted names
// get a token for their content; an empty literal and an unterminated quote
// stay as written.
TextoProtegido protege(std::string_view sql);

// Every token replaced by its content; a token broken by a pass (cut in two)
// is dropped.
std::string restaura(std::string_view texto, const std::vector<std::string>& conteudos);

// The literals for which `escolhe(position of the opening quote, content)`
// answers true get their content back (a value's literal never does).
// Returns whether any did.
using EscolheLiteral = std::function<bool(std::size_t, const std::string&)>;
bool revela(std::string& texto, const std::vector<std::string>& conteudos, const EscolheLiteral& escolhe);

// After a pass ran on revealed literals: every literal not yet behind a
// token gets one again.
void reprotege(std::string& texto, std::vector<std::string>& conteudos);

// Text from outside (catalogue names) made safe to insert: bytes F5..FF go
// behind tokens.
std::string escapa(std::string_view bruto, std::vector<std::string>& conteudos);

}  // namespace norva::db::traducao
