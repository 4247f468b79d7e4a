#include "flows/Baixas.h"

#include <cstdio>

#include "base/TextHelpers.h"
#include "base/Texto.h"

namespace norva::flows {
namespace {

std::string escapa(const std::string& valor) {
  std::string s;
  s.reserve(valor.size());
  for (char c : valor) {
    switch (c) {
      case '&': s += "&amp;"; break;
      case '<': s += "&lt;"; break;
      case '>': s += "&gt;"; break;
      default: s += c;
    }
  }
  return s;
}

std::string elemento(const char* nome, const std::string& valor) {
  return std::string("<") + nome + ">" + valor + "</" + nome + ">";
}

}  // namespace

std::string DataBaixa(const base::DateTime& data) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", data.year, data.month, data.day);
  return buf;
}

std::string Baixas(const std::string& cnpjEmpresa, TipoBaixa tipo, const std::string& psTipoEmissao,
                   const ParcelaBaixa& p) {
  const bool pagar = tipo == TipoBaixa::Pagar;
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
  d += "<multa>0.00</multa>";
  d += elemento("desconto", base::PermanecePonto(p.desconto));
  d += "<outras>0.00</outras>";
  d += elemento("fornecedor", base::LimpaCpfCnpj(p.cnpjParceiro));
  // A payable's title ends in "s" inside the element.
  d += elemento("titulo", escapa(base::replaceAll(p.titulo, "/", "-")) + (pagar ? "s" : ""));
  d += "</parcela></infBaixas></Baixas>";
  return d;
}

}  // namespace norva::flows
