#pragma once
// What the flow tests share: the sample ERP with customers and suppliers,
// invoices with their documents, receivables and payables in any state, and
// readers of what the service left in the tables, the platform and the logs.
#include "tests/e2e/CicloFixture.h"

#include "base/TextHelpers.h"
#include "base/Texto.h"

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace norva::testing {

using Estado = std::pair<std::string, std::string>;
using Linhas = std::vector<std::vector<std::string>>;

inline const std::string kAbertura = R"(<?xml version="1.0" encoding="UTF-8"?><Baixas><infBaixas versao="1.00"><parcela>)";
inline const std::string kFecho = "</parcela></infBaixas></Baixas>";

inline std::string data(const std::string& d) { return d.empty() ? "NULL" : "DATE '" + d + "'"; }
inline std::string texto(const std::string& v) { return v.empty() ? "NULL" : base::sqlQuote(v); }

class FluxosFixture : public CicloTest {
 protected:
  // The sample tables with the integration columns of receivables and
  // payables, a customer C1 and a supplier F1.
  void criaFinanceiro(amostra::Opcoes o = {}) {
    criaEsquema(o);
    executa({"ALTER TABLE RECEBER_01 ADD STATUS_DOMINIO VARCHAR(1)",
             "ALTER TABLE RECEBER_01 ADD PROTOCOLO_DOMINIO VARCHAR(50)",
             "ALTER TABLE PAGTO_01 ADD STATUS_DOMINIO VARCHAR(1)",
             "ALTER TABLE PAGTO_01 ADD PROTOCOLO_DOMINIO VARCHAR(50)",
             "INSERT INTO ENTIDADE_01 (CODCLI, NOME, CNPJ) VALUES ('C1', 'Cliente', '98.765.432/0001-10')",
             "INSERT INTO ENTIDADE_01 (CODCLI, NOME, CNPJ) VALUES ('F1', 'Fornecedor', '11.222.333/0001-4x')"});
  }

  // The financial tables (with or without LOG_INTEGRACAO) and two outgoing
  // invoices of type "0": K1 with its settled receivable 1/1, and K2, which
  // the platform rejects.
  void notaComReceberEOutraRejeitada(bool comLogIntegracao) {
    amostra::Opcoes o;
    o.comLogIntegracao = comLogIntegracao;
    criaFinanceiro(o);
    notaSaida("K1", "0", "1", "V1");
    receber({"1/1", "1"});
    notaSaida("K2", "0", "2", "V2");
    plataforma().setVerdict("K2.xml", "E1", "nao");
  }

  // An outgoing invoice (types "0" and "3") with its document.
  void notaSaida(const std::string& chave, const std::string& tipo, const std::string& numero,
                 const std::string& codven, const std::string& status = "", const std::string& protocolo = "") {
    insere({{chave, tipo, xml(numero, "1"), "", "", status, protocolo}});
    executa({"INSERT INTO NOTA_01 (NOTA, SERIE, CHAVE_NFE, FATURA, CODCLI, CODVEN) VALUES (" + base::sqlQuote(numero) +
             ", '1', " + base::sqlQuote(chave) + ", " + base::sqlQuote(numero) + ", 'C1', " + base::sqlQuote(codven) +
             ")"});
  }

  // An incoming invoice (types "1" and "2") of supplier F1 with its document.
  void notaEntrada(const std::string& nsu, const std::string& tipo, const std::string& numero,
                   const std::string& status = "", const std::string& protocolo = "") {
    insere({{nsu, tipo, xml(numero, "2"), "", "", status, protocolo}});
    executa({"INSERT INTO NOTA_ENTRA_01 (NSU, NOTAFISCAL, SERIE, CREDOR) VALUES (" + base::sqlQuote(nsu) + ", " +
             base::sqlQuote(numero) + ", '2', 'F1')"});
  }

  struct Receber {
    std::string numero, fatura;
    double valor2 = 150.5, juros = 0, pago = 150.5, desconto = 2.25;
    std::string vencimento = "2024-03-05";
    std::vector<std::string> recebimentos{"2024-03-10"};
    std::string status = "N", statusDominio = "", protocolo = "";
  };
  void receber(const Receber& r) {
    std::vector<std::string> c{
        "INSERT INTO RECEBER_01 (NUMERO, FATURA, CODCLI, STATUS, VALOR2, JUROS, VALOR_PAGO, DESCONTO, VAL_DEV, "
        "DT_VENCTO, STATUS_DOMINIO, PROTOCOLO_DOMINIO) VALUES (" +
        base::sqlQuote(r.numero) + ", " + base::sqlQuote(r.fatura) + ", 'C1', " + base::sqlQuote(r.status) + ", " +
        base::PermanecePonto(r.valor2) + ", " + base::PermanecePonto(r.juros) + ", " +
        base::PermanecePonto(r.pago) + ", " + base::PermanecePonto(r.desconto) + ", 0, " + data(r.vencimento) +
        ", " + texto(r.statusDominio) + ", " + texto(r.protocolo) + ")"};
    for (const auto& d : r.recebimentos) {
      c.push_back("INSERT INTO RECEBERB_01 (NUMERO, DT_PAGTO, VALOR) VALUES (" + base::sqlQuote(r.numero) + ", " +
                  data(d) + ", 1)");
    }
    executa(c);
  }

  struct Pagar {
    std::string numAp, docto, dupli, status = "N", nrBanco = "";
    double valor = 300, pago = 300, juros = 0, desconto = 0;
    std::string vencimento = "2024-04-01";
    std::vector<std::string> lancamentos{"2024-04-02"};
    std::string statusDominio = "", protocolo = "";
  };
  void pagar(const Pagar& p) {
    std::vector<std::string> c{
        "INSERT INTO PAGTO_01 (NUM_AP, DOCTO, CODCRE, DUPLI, STATUS, NRBANCO, VALOR, VAL_PAG, JUROS, DESCONTO, "
        "VAL_DEV, DT_VEN, STATUS_DOMINIO, PROTOCOLO_DOMINIO) VALUES (" +
        base::sqlQuote(p.numAp) + ", " + base::sqlQuote(p.docto) + ", 'F1', " + base::sqlQuote(p.dupli) + ", " +
        base::sqlQuote(p.status) + ", " + texto(p.nrBanco) + ", " + base::PermanecePonto(p.valor) + ", " +
        base::PermanecePonto(p.pago) + ", " + base::PermanecePonto(p.juros) + ", " +
        base::PermanecePonto(p.desconto) + ", 0, " + data(p.vencimento) + ", " + texto(p.statusDominio) + ", " +
        texto(p.protocolo) + ")"};
    for (const auto& d : p.lancamentos) {
      c.push_back("INSERT INTO PAGTO1_01 (NUM_AP, DT_LAN, VALOR) VALUES (" + base::sqlQuote(p.numAp) + ", " +
                  data(d) + ", 1)");
    }
    executa(c);
  }

  // RECEBER_01 by NUMERO, PAGTO_01 by NUM_AP -> {status, protocol}.
  std::map<std::string, Estado> estado(const std::string& tabela, const std::string& chave) {
    std::map<std::string, Estado> m;
    for (const auto& l : consulta("SELECT " + chave + ", STATUS_DOMINIO, PROTOCOLO_DOMINIO FROM " + tabela)) {
      m[l[0]] = {l[1], l[2]};
    }
    return m;
  }
  std::map<std::string, Estado> receberes() { return estado("RECEBER_01", "NUMERO"); }
  std::map<std::string, Estado> pagares() { return estado("PAGTO_01", "NUM_AP"); }

  // The file a batch was received from -> its bytes; the batch id of a file.
  std::map<std::string, std::string> conteudos() {
    std::map<std::string, std::string> m;
    for (const auto& b : plataforma().batches()) m[b.fileName] = b.content;
    return m;
  }
  std::string lote(const std::string& arquivo) {
    for (const auto& b : plataforma().batches()) {
      if (b.fileName == arquivo) return b.id;
    }
    return "<not sent>";
  }
  int uploadsDeBaixa() {
    int n = 0;
    for (const auto& r : plataforma().requests()) {
      n += r.path == "/invoice/v3/batches" && r.body.find("<Baixas>") != std::string::npos;
    }
    return n;
  }
  // No upload file is left beside the service.
  std::vector<std::string> arquivosXml() {
    std::vector<std::string> r;
    for (const auto& e : std::filesystem::directory_iterator(home())) {
      if (e.path().extension() == ".xml") r.push_back(e.path().filename().string());
    }
    return r;
  }
  Linhas logERP(const std::string& evento) {
    return consulta("SELECT CHAVE, DESCRICAO, STATUS FROM LOG_INTEGRACAO WHERE EVENTO = " + base::sqlQuote(evento) +
                    " ORDER BY CHAVE");
  }
};

}  // namespace norva::testing
