/*
 * Builds the settlement XML for one instalment, and the warning line for values that lost
 * characters in it. Baixas writes a fixed declaration and element order. Series, number and title
 * go through escapa, which escapes markup and drops the characters proibido flags. AvisoControles
 * applies the same test through temProibido, so its warning names the fields that lost characters.
 * Amounts go through PermanecePonto and dates through DataBaixa.
 */
#include "flows/Baixas.h"

#include <cstdio>

#include "base/TextHelpers.h"
#include "base/Texto.h"

namespace norva::flows {
namespace {

// The length of a character XML 1.0 does not allow that starts at `i`, or 0.
std::size_t proibido(const std::string& v, std::size_t i) {
  const auto b = static_cast<unsigned char>(v[i]);
  if (b < 0x20 && b != '\t' && b != '\r' && b != '\n') return 1;
  // U+FFFE and U+FFFF are the UTF-8 bytes EF BF BE and EF BF BF. The bound check keeps an EF near
  // the end from reading past the string, and such a trailing EF is kept.
  if (b == 0xEF && i + 2 < v.size() && v[i + 1] == '\xBF' && (v[i + 2] == '\xBE' || v[i + 2] == '\xBF')) return 3;
  return 0;
}

bool temProibido(const std::string& v) {
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (proibido(v, i) != 0) return true;
  }
  return false;
}

std::string escapa(const std::string& valor) {
  std::string s;
  s.reserve(valor.size());
  for (std::size_t i = 0; i < valor.size(); ++i) {
    if (const std::size_t n = proibido(valor, i)) {
      // Skips the rest of a 3-byte sequence. The loop's ++i steps past its last byte, so n - 1 is
      // added, not n.
      i += n - 1;
      continue;
    }
    switch (valor[i]) {
      case '&': s += "&amp;"; break;
      case '<': s += "&lt;"; break;
      case '>': s += "&gt;"; break;
      default: s += valor[i];
    }
  }
  return s;
}

std::string semProibidos(const std::string& valor) {
  std::string s;
  for (std::size_t i = 0; i < valor.size(); ++i) {
    if (const std::size_t n = proibido(valor, i)) i += n - 1;
    else s += valor[i];
  }
  return s;
}

std::string elemento(const char* nome, const std::string& valor) {
  // Writes valor as given; escaping is the caller's step.
  return std::string("<") + nome + ">" + valor + "</" + nome + ">";
}

}  // namespace

std::string DataBaixa(const base::DateTime& data) {
  char buf[32];
  // Each field is printed as a zero-padded integer. snprintf truncates rather than overflows if a
  // field is out of range.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", data.year, data.month, data.day);
  return buf;
}

std::string Baixas(const std::string& cnpjEmpresa, TipoBaixa tipo, const std::string& psTipoEmissao,
                   const ParcelaBaixa& p) {
  const bool pagar = tipo == TipoBaixa::Pagar;
  // The type code is trimmed, so " 3" also picks "65". A payable is always "55", whatever its type
  // code.
  const std::string modelo = !pagar && base::trim(psTipoEmissao) == "3" ? "65" : "55";
  std::string d = R"(<?xml version="1.0" encoding="UTF-8"?><Baixas><infBaixas versao="1.00"><parcela>)";
  d += elemento("cnpj", cnpjEmpresa);
  d += elemento("tipo", pagar ? "1" : "2");
  d += elemento("modelo", modelo);
  d += elemento("serie", escapa(p.serie));
  d += elemento("numero", escapa(p.numero));
  d += elemento("datavencimento", DataBaixa(p.vencimento));
  d += elemento("datapagamento", DataBaixa(p.pagamento));
  d += elemento("valorrecebido", base::PermanecePonto(p.valor));
  d += elemento("juros", base::PermanecePonto(p.juros));
  // Fine and other charges are always written as zero; only interest and discount come from the
  // instalment.
  d += "<multa>0.00</multa>";
  d += elemento("desconto", base::PermanecePonto(p.desconto));
  d += "<outras>0.00</outras>";
  d += elemento("fornecedor", base::LimpaCpfCnpj(p.cnpjParceiro));
  // A payable's title ends in "s" inside the element.
  d += elemento("titulo", escapa(base::replaceAll(p.titulo, "/", "-")) + (pagar ? "s" : ""));
  d += "</parcela></infBaixas></Baixas>";
  return d;
}

std::string AvisoControles(const ParcelaBaixa& p, TipoBaixa tipo) {
  std::string campos;
  for (const auto& [nome, valor] : {std::pair<const char*, const std::string*>{"serie", &p.serie},
                                    {"numero", &p.numero},
                                    {"titulo", &p.titulo}}) {
    // Collects the names comma-separated: serie and titulo both affected give "serie, titulo".
    if (temProibido(*valor)) campos += (campos.empty() ? "" : ", ") + std::string(nome);
  }
  if (campos.empty()) return {};
  // Only the title is shown, stripped of forbidden characters but not escaped, since this is a log
  // line.
  return std::string("Caracteres de controle retirados do XML (") + (tipo == TipoBaixa::Pagar ? "APAGAR" : "RECEBER") +
         "): TITULO=" + semProibidos(p.titulo) + " (" + campos + ")";
}

}  // namespace norva::flows
