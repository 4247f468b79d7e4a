#include "erp/LeTagXML.h"

namespace norva::erp {
namespace {

bool espaco(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A character that ends a name in a tag.
bool fimDeNome(char c) { return espaco(c) || c == '>' || c == '/'; }

// A name as the tag reader takes it: not empty, and none of the characters
// that end a name or belong to markup.
bool nomeValido(std::string_view n) {
  if (n.empty()) return false;
  for (char c : n) {
    if (fimDeNome(c) || c == '<' || c == '=' || c == '"' || c == '\'' || c == '!' || c == '?') return false;
  }
  return true;
}

// Whether the tag's name `q` names `nome`: the same, or a prefix and a colon
// before it (when `nome` has no prefix of its own).
bool mesmoNome(std::string_view q, std::string_view nome) {
  if (q == nome) return true;
  if (nome.find(':') != std::string_view::npos || q.size() <= nome.size() + 1) return false;
  const std::size_t dois = q.size() - nome.size() - 1;
  return q[dois] == ':' && q.substr(dois + 1) == nome && q.substr(0, dois).find(':') == std::string_view::npos;
}

// Where the markup that starts at `i` with "<!" or "<?" ends (past it), or
// npos when it is never closed.
std::size_t depoisDeMarcacao(std::string_view xml, std::size_t i) {
  auto depois = [&](std::string_view fim) {
    const std::size_t f = xml.find(fim, i + 2);
    return f == std::string_view::npos ? f : f + fim.size();
  };
  if (xml.substr(i).starts_with("<!--")) return depois("-->");
  if (xml.substr(i).starts_with("<![CDATA[")) return depois("]]>");
  if (xml[i + 1] == '?') return depois("?>");
  return depois(">");
}

// The position of the ">" that closes the start tag whose name ends at `i`
// (quoted attribute values may hold one), or npos.
std::size_t fimDaAbertura(std::string_view xml, std::size_t i) {
  char aspas = 0;
  for (; i < xml.size(); ++i) {
    const char c = xml[i];
    if (aspas != 0) {
      if (c == aspas) aspas = 0;
    } else if (c == '"' || c == '\'') {
      aspas = c;
    } else if (c == '>') {
      return i;
    } else if (c == '<') {
      return std::string_view::npos;  // a tag that never closed
    }
  }
  return std::string_view::npos;
}

// The position of the end tag "</q" (blanks allowed before its ">") at or
// after `i`, or npos.
std::size_t fechamento(std::string_view xml, std::string_view q, std::size_t i) {
  const std::string fim = "</" + std::string(q);
  for (std::size_t f = xml.find(fim, i); f != std::string_view::npos; f = xml.find(fim, f + 1)) {
    std::size_t j = f + fim.size();
    while (j < xml.size() && espaco(xml[j])) ++j;
    if (j < xml.size() && xml[j] == '>') return f;
  }
  return std::string_view::npos;
}

}  // namespace

std::string LeTagXML(std::string_view XML, std::string_view Tag, std::string_view /*Tipo*/) {
  if (Tag.size() < 2 || Tag[0] != '<') return {};
  const std::string_view nome = Tag.substr(1);
  if (!nomeValido(nome)) return {};
  std::size_t i = 0;
  while ((i = XML.find('<', i)) != std::string_view::npos) {
    if (i + 1 < XML.size() && (XML[i + 1] == '!' || XML[i + 1] == '?')) {
      i = depoisDeMarcacao(XML, i);
      if (i == std::string_view::npos) return {};
      continue;
    }
    std::size_t fimNome = i + 1;
    while (fimNome < XML.size() && !fimDeNome(XML[fimNome]) && XML[fimNome] != '<') ++fimNome;
    const std::string_view q = XML.substr(i + 1, fimNome - i - 1);
    if (q.empty() || !mesmoNome(q, nome)) {
      ++i;
      continue;
    }
    const std::size_t fecha = fimDaAbertura(XML, fimNome);
    if (fecha == std::string_view::npos || XML[fecha - 1] == '/') return {};  // never closed, or self-closing
    const std::size_t inicio = fecha + 1;
    const std::size_t fim = fechamento(XML, q, inicio);
    if (fim == std::string_view::npos) return {};
    return std::string(XML.substr(inicio, fim - inicio));
  }
  return {};
}

}  // namespace norva::erp
