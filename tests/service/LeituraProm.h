/*
 * Parses a Prometheus text exposition line by line into an Exposicao: HELP and TYPE text per
 * family, and values keyed by the series text as written. The first fault is kept in erro while
 * parsing goes on, so a test can check that erro is empty and then read samples with tem and
 * valor.
 */
#pragma once
// Test support: reads a Prometheus text exposition back, checking its syntax
// as node_exporter's textfile collector would reject it: every sample's
// family has exactly one HELP and one TYPE line before its first sample, the
// labels are well formed and the values are numbers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace norva::testing {

struct Exposicao {
  std::map<std::string, std::string> tipos;   // family -> counter, gauge...
  std::map<std::string, std::string> ajudas;  // family -> HELP text
  // "name{a=\"x\",b=\"y\"}" (labels as written) -> value
  std::map<std::string, double> amostras;
  std::string erro;  // the first fault found, empty when none

  bool tem(const std::string& serie) const { return amostras.count(serie) != 0; }
  // -1 also stands for an absent series, so a series that may hold -1 should be checked with tem
  // first.
  double valor(const std::string& serie) const {
    auto i = amostras.find(serie);
    return i == amostras.end() ? -1 : i->second;
  }
};

inline Exposicao lePromText(const std::string& texto) {
  Exposicao e;
  std::istringstream in(texto);
  std::string linha;
  // Families that already have a sample, so that a later HELP or TYPE line for them is reported.
  std::set<std::string> comAmostra;
  // linha is captured by reference, so the message shows the line being parsed when falha is
  // called.
  auto falha = [&](const std::string& m) {
    if (e.erro.empty()) e.erro = m + ": " + linha;
  };
  // "node_load1" passes and "1x" fails. Label names go through the same check, so a colon is
  // accepted in them too.
  auto nomeValido = [](const std::string& n) {
    if (n.empty() || std::isdigit(static_cast<unsigned char>(n[0]))) return false;
    for (char c : n) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != ':') return false;
    }
    return true;
  };
  // This is set directly because linha is still empty here, and falha then keeps it as the first
  // fault.
  if (!texto.empty() && texto.back() != '\n') e.erro = "the last line has no line feed";
  while (std::getline(in, linha)) {
    if (linha.empty()) continue;
    if (linha.rfind("# HELP ", 0) == 0 || linha.rfind("# TYPE ", 0) == 0) {
      // "# HELP " and "# TYPE " both take 7 characters, hence substr(7). A TYPE line with no text
      // fails as an unexpected type.
      const bool ajuda = linha[2] == 'H';
      const std::string resto = linha.substr(7);
      const std::size_t esp = resto.find(' ');
      const std::string nome = resto.substr(0, esp);
      const std::string valor = esp == std::string::npos ? "" : resto.substr(esp + 1);
      if (!nomeValido(nome)) falha("bad family name");
      if (comAmostra.count(nome)) falha("HELP or TYPE after the family's samples");
      auto& m = ajuda ? e.ajudas : e.tipos;
      if (m.count(nome)) falha("a second HELP or TYPE line");
      m[nome] = valor;
      if (!ajuda && valor != "counter" && valor != "gauge") falha("unexpected type");
      continue;
    }
    if (linha[0] == '#') continue;
    const std::size_t chave = linha.find('{');
    // The value follows the last space, so a space inside a label value does not split the line.
    // For "up 1", chave is npos and the name is "up".
    const std::size_t esp = linha.rfind(' ');
    if (esp == std::string::npos) {
      falha("no value");
      continue;
    }
    const std::string nome = linha.substr(0, std::min(chave, esp));
    if (!nomeValido(nome)) falha("bad metric name");
    // The family is the exact sample name; no suffix is stripped.
    if (!e.tipos.count(nome) || !e.ajudas.count(nome)) falha("a sample before its HELP and TYPE");
    comAmostra.insert(nome);
    if (chave != std::string::npos) {
      const std::size_t fecha = linha.rfind('}');
      if (fecha == std::string::npos || fecha > esp) falha("unclosed labels");
      // name="value" pairs, values with \\ \" \n escapes only
      std::string r = linha.substr(chave + 1, fecha - chave - 1);
      std::size_t i = 0;
      // Walks the pairs, e.g. a="x",b="y\"z". A backslash skips the next character, so an escaped
      // quote does not end the value.
      while (i < r.size()) {
        const std::size_t igual = r.find('=', i);
        if (igual == std::string::npos || igual + 1 >= r.size() || r[igual + 1] != '"' ||
            !nomeValido(r.substr(i, igual - i))) {
          falha("bad label");
          break;
        }
        std::size_t j = igual + 2;
        while (j < r.size() && r[j] != '"') {
          if (r[j] == '\\') {
            if (j + 1 >= r.size() || (r[j + 1] != '\\' && r[j + 1] != '"' && r[j + 1] != 'n')) falha("bad escape");
            ++j;
          }
          ++j;
        }
        if (j >= r.size()) {
          falha("unclosed label value");
          break;
        }
        // After the closing quote, a comma must follow, but one right before } is accepted because
        // the loop simply ends.
        i = j + 1;
        if (i < r.size()) {
          if (r[i] != ',') falha("labels not separated by commas");
          ++i;
        }
      }
    }
    const std::string valor = linha.substr(esp + 1);
    char* fim = nullptr;
    const double v = std::strtod(valor.c_str(), &fim);
    // strtod must consume the whole text, so "1x" fails while "+Inf" and "NaN" pass.
    if (valor.empty() || *fim != '\0') falha("value is not a number");
    // Labels in another order make a different key, so the duplicate check does not catch them.
    const std::string serie = linha.substr(0, esp);
    if (e.amostras.count(serie)) falha("a series twice");
    e.amostras[serie] = v;
  }
  return e;
}

}  // namespace norva::testing
