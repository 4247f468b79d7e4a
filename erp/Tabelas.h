#pragma once
// The ERP's tables that the service reads or marks, and how a statement
// names them: most exist once per company, their name the base name, "_"
// and the company code (NOTA_XML_001); EMPRESA and LOG_INTEGRACAO are shared
// by the companies and carry the company in a column. Every statement, probe
// and report takes a table's name from here, so the rule is written once.
// Which of them carry the integration columns is the schema upgrade's list
// (`colunasIntegracao`, erp/SqlERP.h).
#include <array>
#include <string>

namespace norva::erp {

class TabelaERP {
 public:
  constexpr TabelaERP(const char* prefixo, bool porEmpresa) : prefixo_(prefixo), porEmpresa_(porEmpresa) {}

  // What the company code follows ("NOTA_XML_"); the whole name of a shared
  // table ("EMPRESA").
  constexpr const char* prefixo() const { return prefixo_; }
  constexpr bool porEmpresa() const { return porEmpresa_; }

  // The table's name for the company code `empresa`, written unquoted into
  // statements.
  std::string nome(const std::string& empresa) const {
    return porEmpresa_ ? std::string(prefixo_) + empresa : std::string(prefixo_);
  }

 private:
  const char* prefixo_;
  bool porEmpresa_;
};

namespace tabelas {

inline constexpr TabelaERP kNotaXml{"NOTA_XML_", true};      // the documents' XMLs, by type code
inline constexpr TabelaERP kNota{"NOTA_", true};             // outgoing invoices
inline constexpr TabelaERP kNotaEntra{"NOTA_ENTRA_", true};  // incoming invoices
inline constexpr TabelaERP kReceber{"RECEBER_", true};       // receivables
inline constexpr TabelaERP kReceberB{"RECEBERB_", true};     // their receipts
inline constexpr TabelaERP kPagto{"PAGTO_", true};           // payables
inline constexpr TabelaERP kPagto1{"PAGTO1_", true};         // their payment entries
inline constexpr TabelaERP kEntidade{"ENTIDADE_", true};     // customers and suppliers
inline constexpr TabelaERP kEmpresa{"EMPRESA", false};
inline constexpr TabelaERP kLogIntegracao{"LOG_INTEGRACAO", false};

// Every one of them, in the order `check` reports them.
inline constexpr std::array<const TabelaERP*, 10> kTodas{&kNotaXml, &kNota,   &kNotaEntra, &kReceber,  &kReceberB,
                                                         &kPagto,   &kPagto1, &kEntidade,  &kEmpresa, &kLogIntegracao};

}  // namespace tabelas
}  // namespace norva::erp
