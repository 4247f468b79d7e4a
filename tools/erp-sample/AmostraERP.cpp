/*
 * Builds a sample ERP database for Firebird or PostgreSQL as lists of SQL statements that the
 * caller runs in order. comandosEsquema creates the tables, each named with the company code
 * appended. comandosVolume fills large numbered ranges on the server side, with one statement per
 * table. comandosDados turns the seeded DadosAmostra from dadosAmostra into one literal INSERT per
 * row, so the same seed and options always give the same statements. The company code is pasted
 * unquoted into table names, so it should come from empresaDeOpcao first.
 */
#include "tools/erp-sample/AmostraERP.h"

#include "base/Texto.h"
#include "settings/ConfigServico.h"

#include <cstdio>
#include <random>
#include <regex>
#include <stdexcept>

namespace norva::amostra {
namespace {

using base::sqlQuote;

// Column types per kind; only the text blob type differs between them.
struct Tipos {
  const char* texto;
  const char* blob;
  const char* numero;
  const char* data;
  const char* carimbo;
};

// Any kind other than Firebird gets the PostgreSQL types.
Tipos tiposDe(Banco b) {
  if (b == Banco::Firebird) return {"VARCHAR", "BLOB SUB_TYPE TEXT", "NUMERIC(15,2)", "DATE", "TIMESTAMP"};
  return {"VARCHAR", "TEXT", "NUMERIC(15,2)", "DATE", "TIMESTAMP"};
}

// Formats one long long with a printf format that must take exactly one %lld; longer output is cut
// to 63 characters.
std::string fmt(const char* f, long long v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, f, v);
  return buf;
}

// Fixed two decimals as printf rounds them: 12.5 gives "12.50".
std::string dinheiro(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

}  // namespace

// Case-insensitive through asciiUpper, so "pg" and "Firebird" are both accepted; any other text
// throws invalid_argument naming the input.
Banco bancoDeTexto(const std::string& texto) {
  const std::string t = base::asciiUpper(texto);
  if (t == "FB" || t == "FIREBIRD") return Banco::Firebird;
  if (t == "PG" || t == "POSTGRES" || t == "POSTGRESQL") return Banco::PostgreSQL;
  throw std::invalid_argument("unknown database kind '" + texto + "' (FB or PG)");
}

std::string empresaDeOpcao(const std::string& valor) {
  // The code goes unquoted into every table name: the service's own rule
  // decides what may stand there, so the sample's tables are the ones the
  // service would look for with Empresa set to the same value.
  std::string codigo;
  try {
    codigo = settings::codigoEmpresa(valor);
  } catch (const settings::SettingsError&) {
    throw std::invalid_argument("--empresa '" + valor +
                                "' is not a company code: only letters, digits and '_' (which is dropped)");
  }
  // A value that passes the service's rule but has only underscores, which are dropped, leaves an
  // empty code and is refused here.
  if (codigo.empty()) {
    throw std::invalid_argument("--empresa '" + valor + "' is not a company code: it has no letter or digit");
  }
  return codigo;
}

std::vector<std::string> comandosEsquema(Banco banco, const Opcoes& o) {
  const Tipos t = tiposDe(banco);
  const std::string E = o.empresa;
  const std::string vc = t.texto;
  // v(20) gives "VARCHAR(20)".
  auto v = [&](int n) { return vc + "(" + std::to_string(n) + ")"; };
  const std::string num = t.numero;
  const std::string dt = t.data;

  std::vector<std::string> c;
  c.push_back("CREATE TABLE NOTA_XML_" + E + " (NSU " + v(20) + " NOT NULL, CHAVE " + v(60) +
              " NOT NULL, TIPO_EMISSAO " + v(1) + " NOT NULL, XML " + t.blob + ", BAIXADO " + v(1) +
              ", IMPORTANDO " + v(1) + ", DT_INCLUSAO " + dt + ")");
  c.push_back("CREATE TABLE NOTA_" + E + " (NOTA " + v(10) + " NOT NULL, SERIE " + v(3) + ", CHAVE_NFE " +
              v(44) + ", FATURA " + v(20) + ", CODCLI " + v(10) + ", CODVEN " + v(10) + ", DT_EMISSAO " + dt +
              ", VALOR_TOTAL " + num + ")");
  c.push_back("CREATE TABLE NOTA_ENTRA_" + E + " (NSU " + v(20) + " NOT NULL, NOTAFISCAL " + v(10) +
              ", SERIE " + v(3) + ", CREDOR " + v(10) + ", DT_ENTRADA " + dt + ", VALOR_TOTAL " + num + ")");
  c.push_back("CREATE TABLE ENTIDADE_" + E + " (CODCLI " + v(10) + " NOT NULL, NOME " + v(60) + ", CNPJ " +
              v(20) + ")");
  // The financial tables are created only with comFinanceiro. EMPRESA has no company suffix, and
  // LOG_INTEGRACAO needs both tabelasCompartilhadas and comLogIntegracao.
  if (o.comFinanceiro) {
    c.push_back("CREATE TABLE RECEBER_" + E + " (NUMERO " + v(20) + " NOT NULL, FATURA " + v(20) + ", CODCLI " +
                v(10) + ", STATUS " + v(1) + ", VALOR2 " + num + ", JUROS " + num + ", VALOR_PAGO " + num +
                ", DESCONTO " + num + ", VAL_DEV " + num + ", DT_VENCTO " + dt + ")");
    c.push_back("CREATE TABLE RECEBERB_" + E + " (NUMERO " + v(20) + " NOT NULL, DT_PAGTO " + dt + ", VALOR " +
                num + ")");
    c.push_back("CREATE TABLE PAGTO_" + E + " (NUM_AP " + v(20) + " NOT NULL, DOCTO " + v(10) + ", CODCRE " +
                v(10) + ", DUPLI " + v(20) + ", STATUS " + v(1) + ", NRBANCO " + v(20) + ", VALOR " + num +
                ", VAL_PAG " + num + ", JUROS " + num + ", DESCONTO " + num + ", VAL_DEV " + num + ", DT_VEN " +
                dt + ")");
    c.push_back("CREATE TABLE PAGTO1_" + E + " (NUM_AP " + v(20) + " NOT NULL, DT_LAN " + dt + ", VALOR " + num +
                ")");
  }
  if (o.tabelasCompartilhadas) {
    c.push_back("CREATE TABLE EMPRESA (EMP_PAT " + v(10) + " NOT NULL, EMP_NOME " + v(60) + ", EMP_CNPJ " +
                v(20) + ", EMP_CONTR_SERIE " + v(1) + ")");
    if (o.comLogIntegracao) {
      c.push_back("CREATE TABLE LOG_INTEGRACAO (CHAVE " + v(60) + ", APLICACAO " + v(20) + ", INTEGRACAO " +
                  v(20) + ", EVENTO " + v(100) + ", STATUS " + v(1) + ", DESCRICAO " + v(250) + ", DATA " + dt +
                  ", HORA " + t.carimbo + ", EMPRESA " + v(10) + ")");
    }
  }
  return c;
}

namespace {

// INSERT of one row per number I from `de` to `ate` for which `condicao`
// holds, with the values `valores`, both written over I.
std::string insereFaixa(Banco banco, const std::string& tabela, const std::string& colunas,
                        const std::string& valores, int de, int ate, const std::string& condicao) {
  const std::string a = std::to_string(de), b = std::to_string(ate);
  // Set-based on PostgreSQL: generate_series gives de..ate inclusive and condicao filters it. For
  // example, 1..4 with "MOD(I - 1, 4) IN (0, 3)" inserts I = 1 and I = 4.
  if (banco == Banco::PostgreSQL) {
    return "INSERT INTO " + tabela + " (" + colunas + ") SELECT " + valores + " FROM generate_series(" + a + ", " + b +
           ") AS G(I) WHERE " + condicao;
  }
  const std::regex i("\\bI\\b");
  return "EXECUTE BLOCK AS DECLARE I INTEGER = " + a + "; BEGIN WHILE (I <= " + b + ") DO BEGIN IF (" +
         std::regex_replace(condicao, i, ":I") + ") THEN INSERT INTO " + tabela + " (" + colunas + ") VALUES (" +
         std::regex_replace(valores, i, ":I") + "); I = I + 1; END END";
}

}  // namespace

std::vector<std::string> comandosVolume(Banco banco, const Opcoes& o, int documentos, int primeiro) {
  const std::string E = o.empresa;
  // The range is inclusive: primeiro 1 with 1000 documents gives 1..1000. With zero documents,
  // ultimo falls below primeiro and no rows are inserted.
  const int ultimo = primeiro + documentos - 1;
  auto insere = [&](const std::string& tabela, const std::string& colunas, const std::string& valores,
                    const std::string& condicao = "1 = 1") {
    return insereFaixa(banco, tabela + E, colunas, valores, primeiro, ultimo, condicao);
  };
  const std::string n = "CAST(I AS VARCHAR(20))";
  // I = 5 gives "77777777777777777775"; always 20 characters for numbers up to 20 digits.
  const std::string chave = "LPAD(" + n + ", 20, '7')";  // 20 digits: also the incoming invoice's NSU
  // Customer codes cycle 'V0'..'V499', the same codes the ENTIDADE insert below creates.
  const std::string cliente = "'V' || CAST(MOD(I, 500) AS VARCHAR(10))";
  // MOD(I - 1, 4) follows the same type cycle as dadosAmostra: types 0 and 3 are outgoing, 1 and 2
  // incoming.
  const std::string saida = "MOD(I - 1, 4) IN (0, 3)", entrada = "MOD(I - 1, 4) IN (1, 2)";
  std::vector<std::string> c = {
      insere("NOTA_XML_", "NSU, CHAVE, TIPO_EMISSAO, XML, STATUS_DOMINIO, PROTOCOLO_DOMINIO",
             "'V' || " + n + ", " + chave + ", CAST(MOD(I - 1, 4) AS VARCHAR(1)), '<NFe/>', 'S', 'lote-' || " + n),
      insere("NOTA_", "NOTA, SERIE, CHAVE_NFE, FATURA, CODCLI, CODVEN",
             n + ", '1', " + chave + ", 'VF' || " + n + ", " + cliente + ", 'VV' || " + n, saida),
      insere("NOTA_ENTRA_", "NSU, NOTAFISCAL, SERIE, CREDOR", chave + ", 'VN' || " + n + ", '1', " + cliente, entrada),
      insere("RECEBER_", "NUMERO, FATURA, CODCLI, STATUS, VALOR2, VALOR_PAGO, STATUS_DOMINIO, PROTOCOLO_DOMINIO",
             "'V' || " + n + " || '/1', CASE WHEN MOD(I - 1, 4) = 0 THEN 'VF' || " + n + " ELSE 'VV' || " + n +
                 " || 'C' END, " + cliente + ", 'N', 10, 10, 'S', 'lote-r' || " + n,
             saida),
      insere("RECEBERB_", "NUMERO, DT_PAGTO, VALOR", "'V' || " + n + " || '/1', CURRENT_DATE, 10", saida),
      insere("PAGTO_", "NUM_AP, DOCTO, CODCRE, STATUS, VALOR, VAL_PAG, STATUS_DOMINIO, PROTOCOLO_DOMINIO",
             "'VAP' || " + n + ", 'VN' || " + n + ", " + cliente + ", 'N', 10, 10, 'S', 'lote-p' || " + n, entrada),
      insere("PAGTO1_", "NUM_AP, DT_LAN, VALOR", "'VAP' || " + n + ", CURRENT_DATE, 10", entrada),
  };
  // The customers and suppliers they name, once.
  c.push_back(insereFaixa(banco, "ENTIDADE_" + E, "CODCLI, NOME, CNPJ",
                          "'V' || CAST(I - 1 AS VARCHAR(10)), 'Cliente', '12345678000195'", 1, 500,
                          "NOT EXISTS (SELECT 1 FROM ENTIDADE_" + E +
                              " X WHERE X.CODCLI = 'V' || CAST(I - 1 AS VARCHAR(10)))"));
  // Removes positions 3 to 6, which are RECEBER_, RECEBERB_, PAGTO_ and PAGTO1_, and keeps the
  // ENTIDADE insert. Any change to the list order above must keep these positions.
  if (!o.comFinanceiro) c.erase(c.begin() + 3, c.begin() + 7);
  return c;
}

// Everything but the key, number, series, issuer and value is fixed text.
std::string xmlNFe(const std::string& chave, int numero, int serie, const std::string& emitente, double valor) {
  const std::string n = std::to_string(numero);
  const std::string s = std::to_string(serie);
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">\n"
         "<NFe><infNFe Id=\"NFe" + chave + "\" versao=\"4.00\">\n"
         "<ide><cUF>35</cUF><natOp>VENDA DE MERCADORIA</natOp><mod>55</mod><serie>" + s + "</serie><nNF>" + n +
         "</nNF><dhEmi>2026-11-03T10:15:00-03:00</dhEmi><tpNF>1</tpNF></ide>\n"
         "<emit><CNPJ>" + emitente + "</CNPJ><xNome>Comercio de Pecas Exemplo Ltda</xNome></emit>\n"
         "<total><ICMSTot><vNF>" + dinheiro(valor) + "</vNF></ICMSTot></total>\n"
         "</infNFe></NFe>\n"
         "<protNFe versao=\"4.00\"><infProt><chNFe>" + chave + "</chNFe><cStat>100</cStat></infProt></protNFe>\n"
         "</nfeProc>";
}

DadosAmostra dadosAmostra(const Opcoes& o, int documentos, std::uint32_t semente) {
  // std::mt19937 output is fixed by the standard, so one seed always gives the same data. entre(a,
  // b) is inclusive and needs a <= b.
  std::mt19937 rng(semente);
  auto entre = [&](int a, int b) { return a + static_cast<int>(rng() % static_cast<unsigned>(b - a + 1)); };
  DadosAmostra d;

  // EMP_PAT is the company code with a leading "_".
  if (o.tabelasCompartilhadas) d.empresas.push_back({"_" + o.empresa, "Comércio Exemplo Ltda", "12.345.678/0001-95", "S"});
  const int parceiros = 20;
  for (int p = 1; p <= parceiros; ++p) {
    // Codes "00001" to "00020"; every third name holds non-ASCII text.
    d.entidades.push_back({fmt("%05lld", p), "Parceiro " + std::to_string(p) + (p % 3 == 0 ? " São João" : " Ltda"),
                           fmt("%02lld.", p) + "111.222/0001-" + fmt("%02lld", p % 97)});
  }

  for (int i = 1; i <= documentos; ++i) {
    // Document 1 is type 0, document 2 type 1, and so on; document 5 is type 0 again.
    const int tipo = (i - 1) % 4;  // "0", "1", "2", "3" in turn
    const std::string t = std::to_string(tipo);
    // In each group of eight documents the first of each type is settled, the second open.
    const bool quitado = (i - 1) / 4 % 2 == 0;
    const int numero = 1000 + i;
    const int serie = 1 + i % 3;
    // 22 fixed digits plus 3 for the series, 9 for the number and 10 random digits make a 44-digit
    // key, the CHAVE_NFE width.
    const std::string chave = "3526111234567800019555" + fmt("%03lld", serie) + fmt("%09lld", numero) +
                              fmt("%010lld", static_cast<long long>(rng() % 10000000000ULL));
    // Document 20 gives 1 + 0, so partner "00001".
    const std::string parceiro = fmt("%05lld", 1 + i % parceiros);
    // Between 10.00 and 5000.00, in whole cents.
    const double valor = entre(1000, 500000) / 100.0;
    const int mes = 1 + i % 12;
    // Days are capped at 28 so every month is valid; diaMais also caps at 28 and stays in the same
    // month.
    const int dia = 1 + i % 28;
    const Data emissao{2026, mes, dia};
    auto diaMais = [&](int n) { return Data{2026, mes, std::min(dia + n, 28)}; };
    const bool saida = tipo == 0 || tipo == 3;
    const std::string nsuEntrada = fmt("NSU%09lld", i);
    // Marked downloaded only when the type is 0 and i % 10 == 1, which holds for documents 1, 21,
    // 41, and so on.
    d.documentos.push_back({fmt("%015lld", i), saida ? chave : nsuEntrada, t,
                            xmlNFe(chave, numero, serie, "12345678000195", valor), tipo == 0 && i % 10 == 1, emissao});

    if (saida) {
      const std::string fatura = std::to_string(numero);
      const std::string codven = "V" + std::to_string(i);
      d.notas.push_back({std::to_string(numero), std::to_string(serie), chave, fatura, parceiro, codven, emissao, valor});
      if (!o.comFinanceiro) continue;
      // An open invoice: its last instalment not paid at all, the one before
      // it paid in part (with a receipt), the earlier ones paid in full.
      const int parcelas = 1 + i % 3;
      for (int p = 1; p <= parcelas; ++p) {
        const double v = valor / parcelas;
        double pago = v;
        // Open with 3 instalments: the 3rd pays 0, the 2nd a third, the 1st in full. With 1
        // instalment, it pays a third. With 2, the 2nd pays 0 and the 1st a third.
        if (!quitado && p == parcelas) pago = parcelas == 1 ? v / 3 : 0;
        if (!quitado && p == parcelas - 1) pago = v / 3;
        const std::string n = std::to_string(numero) + "/" + std::to_string(p);
        // The receivables of an NFC-e carry the seller code followed by "C".
        d.receber.push_back({n, tipo == 0 ? fatura : codven + "C", parceiro, "N", v, 0, pago, 0, 0, diaMais(p)});
        // An unpaid instalment gets no receipt row.
        if (pago > 0) d.recebimentos.push_back({n, diaMais(p + 1), pago});
      }
    } else {
      const std::string nf = std::to_string(numero);
      d.notasEntrada.push_back({nsuEntrada, nf, std::to_string(serie), parceiro, emissao, valor});
      if (!o.comFinanceiro) continue;
      // An open payable is paid in part, with an entry.
      const std::string ap = "AP" + std::to_string(numero);
      const double pago = quitado ? valor : valor / 3;
      d.pagar.push_back({ap, nf, parceiro, nf + "/1", "N", "", valor, pago, 0, 0, 0, emissao});
      // Every incoming payable gets one payment row, either in full or a third.
      d.pagamentos.push_back({ap, diaMais(2), pago});
      if (tipo == 2) {
        // A "G" payable of the same CT-e, settled through the payable above.
        d.pagar.push_back({ap + "G", nf, parceiro, nf + "/2", "G", ap, valor / 2, quitado ? valor / 2 : 0, 0, 0, 0,
                           emissao});
      }
    }
  }
  return d;
}

namespace {

std::string data(const Data& d) {
  char buf[32];
  // An ANSI date literal, e.g. "DATE '2026-03-02'", which both kinds accept.
  std::snprintf(buf, sizeof buf, "DATE '%04d-%02d-%02d'", d.ano, d.mes, d.dia);
  return buf;
}

// An empty text is stored as NULL, not as an empty string.
std::string textoOuNulo(const std::string& t) { return t.empty() ? "NULL" : sqlQuote(t); }

}  // namespace

// The kind is ignored: both databases get the same statements.
std::vector<std::string> comandosDados(Banco /*banco*/, const Opcoes& o, int documentos, std::uint32_t semente) {
  const DadosAmostra d = dadosAmostra(o, documentos, semente);
  const std::string E = o.empresa;
  std::vector<std::string> c;
  for (const auto& e : d.empresas) {
    c.push_back("INSERT INTO EMPRESA (EMP_PAT, EMP_NOME, EMP_CNPJ, EMP_CONTR_SERIE) VALUES (" + sqlQuote(e.pat) + ", " +
                sqlQuote(e.nome) + ", " + sqlQuote(e.cnpj) + ", " + sqlQuote(e.contrSerie) + ")");
  }
  for (const auto& e : d.entidades) {
    c.push_back("INSERT INTO ENTIDADE_" + E + " (CODCLI, NOME, CNPJ) VALUES (" + sqlQuote(e.codcli) + ", " +
                sqlQuote(e.nome) + ", " + sqlQuote(e.cnpj) + ")");
  }
  for (const auto& x : d.documentos) {
    c.push_back("INSERT INTO NOTA_XML_" + E + " (NSU, CHAVE, TIPO_EMISSAO, XML, BAIXADO, IMPORTANDO, DT_INCLUSAO) VALUES (" +
                sqlQuote(x.nsu) + ", " + sqlQuote(x.chave) + ", " + sqlQuote(x.tipoEmissao) + ", " + sqlQuote(x.xml) +
                ", " + (x.baixado ? "'S'" : "NULL") + ", NULL, " + data(x.inclusao) + ")");
  }
  for (const auto& n : d.notas) {
    c.push_back("INSERT INTO NOTA_" + E + " (NOTA, SERIE, CHAVE_NFE, FATURA, CODCLI, CODVEN, DT_EMISSAO, VALOR_TOTAL) VALUES (" +
                sqlQuote(n.nota) + ", " + sqlQuote(n.serie) + ", " + sqlQuote(n.chaveNfe) + ", " + sqlQuote(n.fatura) +
                ", " + sqlQuote(n.codcli) + ", " + sqlQuote(n.codven) + ", " + data(n.emissao) + ", " +
                dinheiro(n.valorTotal) + ")");
  }
  for (const auto& n : d.notasEntrada) {
    c.push_back("INSERT INTO NOTA_ENTRA_" + E + " (NSU, NOTAFISCAL, SERIE, CREDOR, DT_ENTRADA, VALOR_TOTAL) VALUES (" +
                sqlQuote(n.nsu) + ", " + sqlQuote(n.notaFiscal) + ", " + sqlQuote(n.serie) + ", " + sqlQuote(n.credor) +
                ", " + data(n.entrada) + ", " + dinheiro(n.valorTotal) + ")");
  }
  for (const auto& r : d.receber) {
    c.push_back("INSERT INTO RECEBER_" + E + " (NUMERO, FATURA, CODCLI, STATUS, VALOR2, JUROS, VALOR_PAGO, DESCONTO, VAL_DEV, DT_VENCTO) VALUES (" +
                sqlQuote(r.numero) + ", " + sqlQuote(r.fatura) + ", " + sqlQuote(r.codcli) + ", " + sqlQuote(r.status) +
                ", " + dinheiro(r.valor2) + ", " + dinheiro(r.juros) + ", " + dinheiro(r.valorPago) + ", " +
                dinheiro(r.desconto) + ", " + dinheiro(r.valDev) + ", " + data(r.vencimento) + ")");
  }
  for (const auto& b : d.recebimentos) {
    c.push_back("INSERT INTO RECEBERB_" + E + " (NUMERO, DT_PAGTO, VALOR) VALUES (" + sqlQuote(b.numero) + ", " +
                data(b.pagamento) + ", " + dinheiro(b.valor) + ")");
  }
  for (const auto& p : d.pagar) {
    c.push_back("INSERT INTO PAGTO_" + E + " (NUM_AP, DOCTO, CODCRE, DUPLI, STATUS, NRBANCO, VALOR, VAL_PAG, JUROS, DESCONTO, VAL_DEV, DT_VEN) VALUES (" +
                sqlQuote(p.numAp) + ", " + sqlQuote(p.docto) + ", " + sqlQuote(p.codcre) + ", " + sqlQuote(p.dupli) +
                ", " + sqlQuote(p.status) + ", " + textoOuNulo(p.nrBanco) + ", " + dinheiro(p.valor) + ", " +
                dinheiro(p.valPag) + ", " + dinheiro(p.juros) + ", " + dinheiro(p.desconto) + ", " +
                dinheiro(p.valDev) + ", " + data(p.vencimento) + ")");
  }
  for (const auto& l : d.pagamentos) {
    c.push_back("INSERT INTO PAGTO1_" + E + " (NUM_AP, DT_LAN, VALOR) VALUES (" + sqlQuote(l.numAp) + ", " +
                data(l.lancamento) + ", " + dinheiro(l.valor) + ")");
  }
  return c;
}

}  // namespace norva::amostra
