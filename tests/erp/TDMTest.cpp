// The ERP data module on real PostgreSQL and Firebird (server and embedded)
// databases made from the sample ERP schema.
#include "erp/TDM.h"

#include "base/CodePage.h"
#include "base/Texto.h"
#include "db/TIQuery.h"
#include "erp/Senha.h"
#include "erp/SqlERP.h"
#include "erp/TransacaoERP.h"
#include "service/comandos/ComandoCheck.h"
#include "tests/db/Backends.h"
#include "tests/support/TempHome.h"
#include "tests/translate/SistemaStatements.h"
#include "tools/erp-sample/AmostraERP.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

namespace norva::erp {
namespace {

using norva::testing::Backend;
using norva::testing::BaseDeTeste;
using norva::testing::readFile;
using norva::testing::writeFile;

const std::vector<std::string> kSeisColunas = {
    "Criado o campo:  tabela: NOTA_XML01 campo: STATUS_DOMINIO",
    "Criado o campo:  tabela: NOTA_XML01 campo: PROTOCOLO_DOMINIO",
    "Criado o campo:  tabela: RECEBER_01 campo: STATUS_DOMINIO",
    "Criado o campo:  tabela: RECEBER_01 campo: PROTOCOLO_DOMINIO",
    "Criado o campo:  tabela: PAGTO_01 campo: STATUS_DOMINIO",
    "Criado o campo:  tabela: PAGTO_01 campo: PROTOCOLO_DOMINIO",
};

// The indexes of the sample's tables, as the upgrade logs their creation.
const std::vector<std::string> kIndices = {
    "Criado o índice:  tabela: NOTA_XML_01 índice: NORVA_NOTA_XML_01_STATUS (STATUS_DOMINIO, TIPO_EMISSAO)",
    "Criado o índice:  tabela: NOTA_XML_01 índice: NORVA_NOTA_XML_01_CHAVE (CHAVE)",
    "Criado o índice:  tabela: NOTA_01 índice: NORVA_NOTA_01_FATURA (FATURA, CODCLI)",
    "Criado o índice:  tabela: NOTA_01 índice: NORVA_NOTA_01_CODVEN (CODVEN||'C')",
    "Criado o índice:  tabela: NOTA_ENTRA_01 índice: NORVA_NOTA_ENTRA_01_NOTA (NOTAFISCAL, CREDOR)",
    "Criado o índice:  tabela: RECEBER_01 índice: NORVA_RECEBER_01_STATUS (STATUS_DOMINIO)",
    "Criado o índice:  tabela: RECEBER_01 índice: NORVA_RECEBER_01_NUMERO (NUMERO)",
    "Criado o índice:  tabela: RECEBERB_01 índice: NORVA_RECEBERB_01_NUMERO (NUMERO)",
    "Criado o índice:  tabela: PAGTO_01 índice: NORVA_PAGTO_01_STATUS (STATUS_DOMINIO)",
    "Criado o índice:  tabela: PAGTO_01 índice: NORVA_PAGTO_01_NUM_AP (NUM_AP)",
    "Criado o índice:  tabela: PAGTO1_01 índice: NORVA_PAGTO1_01_NUM_AP (NUM_AP)",
    "Criado o índice:  tabela: LOG_INTEGRACAO índice: NORVA_LOG_INTEGRACAO_CHAVE (CHAVE)",
};

class DataModuleTest : public norva::testing::TempHomeTest, public ::testing::WithParamInterface<const Backend*> {
 protected:
  DataModuleTest() : base_(*GetParam()) {
    // The service's home is a company folder; TI.ini stays one folder up.
    empresa_ = home() / "empresa01";
    std::filesystem::create_directories(empresa_);
    base::Runtime r = base::runtime();
    r.home = empresa_;
    escopo_ = std::make_unique<base::RuntimeScope>(r);
    writeFile(empresa_ / "Config.ini", "[Servico]\r\nEmpresa=_01\r\nIntervalo=1000\r\n");
    escreveTIIni(base_.senha());
  }

  bool pg() const { return GetParam()->driver == "PG"; }

  void escreveTIIni(const std::string& senha) {
    std::string servidor = base_.servidorTIIni();
    // Firebird ignores a port after a colon in servidor: its port goes in
    // the host part ("host/port"), and the connection still reaches it.
    if (!pg() && !servidor.empty()) servidor += ":3051";
    writeFile(home() / "TI.ini", "[Banco]\r\nversao=3.0\r\nbanco=" + std::string(pg() ? "Postgres" : "firebird") +
                                     "\r\nservidor=" + servidor + "\r\nbase=" + base_.banco() + "\r\nusuario=" +
                                     base_.usuario() + "\r\nsenha=" + senha + "\r\n");
  }

  // The server's product and version, as the server itself tells them.
  std::string versaoDoServidor() {
    db::TTIDatabase direta;
    base_.configura(direta);
    direta.SetConnected(true);
    return pg() ? "PostgreSQL " + norva::testing::primeiroValor(direta, "SELECT current_setting('server_version')")
                : "Firebird " + norva::testing::primeiroValor(
                                    direta, "SELECT RDB$GET_CONTEXT('SYSTEM', 'ENGINE_VERSION') FROM RDB$DATABASE");
  }

  // Runs statements on a connection of their own, committed.
  void executa(const std::vector<std::string>& comandos) { norva::testing::executaNaBase(base_, comandos); }

  void criaAmostra(amostra::Opcoes o = {}) {
    const auto b = pg() ? amostra::Banco::PostgreSQL : amostra::Banco::Firebird;
    executa(amostra::comandosEsquema(b, o));
    executa(amostra::comandosDados(b, o, 8));
  }

  // The operation log's messages, without their times.
  std::vector<std::string> linhasDoLog() const {
    return norva::testing::mensagensDoLog(empresa_ / "Logs" / "Log_261215.log");
  }

  BaseDeTeste base_;
  std::filesystem::path empresa_;
  std::unique_ptr<base::RuntimeScope> escopo_;
};

TEST_P(DataModuleTest, FreshSchemaGetsItsSixColumnsOnceFromTheParentFoldersTIIni) {
  criaAmostra();
  {
    TDM dm;
    ASSERT_TRUE(dm.ConectaBaseERP(7)) << dm.UltimoErro();
    EXPECT_EQ(dm.ColunasCriadas(), 6);
    EXPECT_EQ(dm.sProtocol, GetParam()->driver);
    for (const char* t : {"NOTA_XML_01", "RECEBER_01", "PAGTO_01"}) {
      for (const char* c : {"STATUS_DOMINIO", "PROTOCOLO_DOMINIO"}) EXPECT_TRUE(dm.ExisteCampoERP(t, c)) << t << c;
    }
  }
  std::vector<std::string> esperado = {"Conectou com DB ciclo: 7"};
  esperado.insert(esperado.end(), kSeisColunas.begin(), kSeisColunas.end());
  esperado.insert(esperado.end(), kIndices.begin(), kIndices.end());
  EXPECT_EQ(linhasDoLog(), esperado);

  TDM outro;
  ASSERT_TRUE(outro.ConectaBaseERP(8));
  EXPECT_EQ(outro.ColunasCriadas(), 0);
  EXPECT_EQ(outro.VerificaAtualizacoes(), 0);
  EXPECT_FALSE(outro.ConectaBaseERP(9));  // already connected: nothing happens
  esperado.push_back("Conectou com DB ciclo: 8");
  EXPECT_EQ(linhasDoLog(), esperado);
}

TEST_P(DataModuleTest, WithoutReceivablesAndPayablesOnlyTheDocumentTableChanges) {
  amostra::Opcoes o;
  o.comFinanceiro = false;
  criaAmostra(o);
  TDM dm;
  ASSERT_TRUE(dm.ConectaBaseERP(1)) << dm.UltimoErro();
  EXPECT_EQ(dm.ColunasCriadas(), 2);
  EXPECT_EQ(linhasDoLog(), (std::vector<std::string>{"Conectou com DB ciclo: 1", kSeisColunas[0], kSeisColunas[1],
                                                     kIndices[0], kIndices[1], kIndices[2], kIndices[3],
                                                     kIndices[4], kIndices[11]}));
}

// The names of the indexes on `tabela`, in capitals, with whether each is usable.
std::map<std::string, bool> indicesDaTabela(TDM& dm, const std::string& tabela) {
  db::TTIQuery q;
  q.SetDatabase(&dm.TIDatabase);
  for (const auto& l : sqlIndicesDasTabelas(*dm.TIDatabase.Tipo(), {tabela})) q.SQL().Add(l);
  q.Open();
  std::map<std::string, bool> r;
  for (; !q.Eof(); q.Next()) {
    if (!q.FieldByName("INDICE").IsNull())
      r[base::trim(q.FieldByName("INDICE").AsString())] = q.FieldByName("VALIDO").AsInteger() != 0;
  }
  return r;
}

TEST_P(DataModuleTest, AnIndexOfTheErpsOwnOnTheSameLeadingColumnsServesInstead) {
  criaAmostra();
  // The ERP's keys: a unique one on the document's key, a compound one that
  // begins with the receivable's number. One on the payable's number that
  // comes second serves no search by it.
  executa({"CREATE UNIQUE INDEX ERP_NOTA_XML_CHAVE ON NOTA_XML_01 (CHAVE)",
           "CREATE INDEX ERP_RECEBER_NUMERO ON RECEBER_01 (NUMERO, FATURA)",
           "CREATE INDEX ERP_PAGTO_DOCTO ON PAGTO_01 (DOCTO, NUM_AP)"});
  TDM dm;
  ASSERT_TRUE(dm.ConectaBaseERP(1)) << dm.UltimoErro();
  const auto linhas = linhasDoLog();
  for (const std::string& l : {kIndices[1], kIndices[6]})
    EXPECT_EQ(std::count(linhas.begin(), linhas.end(), l), 0) << l;
  EXPECT_EQ(std::count(linhas.begin(), linhas.end(), kIndices[9]), 1);
  EXPECT_EQ(indicesDaTabela(dm, "NOTA_XML_01").count("NORVA_NOTA_XML_01_CHAVE"), 0u);
  std::map<std::string, std::string> equivalentes;
  for (const auto& i : dm.IndicesVerificados()) {
    if (i.estado == SituacaoIndice::Estado::Equivalente) equivalentes[i.nome] = i.equivalente;
  }
  EXPECT_EQ(equivalentes, (std::map<std::string, std::string>{{"NORVA_NOTA_XML_01_CHAVE", "ERP_NOTA_XML_CHAVE"},
                                                              {"NORVA_RECEBER_01_NUMERO", "ERP_RECEBER_NUMERO"}}));

  std::ostringstream out;
  std::ostringstream err;
  ASSERT_EQ(service::executaCheck(out, err), 0) << err.str();
  EXPECT_NE(out.str().find("  NOTA_XML_01       NORVA_NOTA_XML_01_CHAVE (CHAVE): present as ERP_NOTA_XML_CHAVE "
                           "(the ERP's own)\n"),
            std::string::npos)
      << out.str();
  EXPECT_NE(out.str().find("  PAGTO_01          NORVA_PAGTO_01_NUM_AP (NUM_AP): present\n"), std::string::npos)
      << out.str();
}

TEST_P(DataModuleTest, OursLeftUnusableIsDroppedAndBuiltAgain) {
  criaAmostra();
  {
    TDM dm;
    ASSERT_TRUE(dm.ConectaBaseERP(1)) << dm.UltimoErro();
  }
  if (pg()) {
    // What an interrupted concurrent build leaves: the index in the
    // catalogue, kept up by every write, answering no search. A unique build
    // over a repeated key fails the same way.
    executa({"DROP INDEX norva_nota_xml_01_chave", "INSERT INTO NOTA_XML_01 (NSU, CHAVE, TIPO_EMISSAO) "
                                                   "SELECT NSU || 'b', CHAVE, TIPO_EMISSAO FROM NOTA_XML_01"});
    db::TTIDatabase direta;
    base_.configura(direta);
    direta.SetConnected(true);
    db::TTIQuery q;
    q.SetDatabase(&direta);
    q.SQL().Add("CREATE UNIQUE INDEX CONCURRENTLY norva_nota_xml_01_chave ON nota_xml_01 (chave)");
    direta.Commit();
    try {
      q.ExecSQLSemTransacao();
      ADD_FAILURE() << "a unique index over a repeated key was built";
    } catch (const db::EDatabaseError& e) {
      EXPECT_NE(std::string(e.what()).find("is duplicated"), std::string::npos) << e.what();
    }
  } else {
    executa({"ALTER INDEX NORVA_NOTA_XML_01_CHAVE INACTIVE"});
  }
  TDM dm;
  ASSERT_TRUE(dm.ConectaBaseERP(2)) << dm.UltimoErro();
  EXPECT_EQ(indicesDaTabela(dm, "NOTA_XML_01"),
            (std::map<std::string, bool>{{"NORVA_NOTA_XML_01_CHAVE", true}, {"NORVA_NOTA_XML_01_STATUS", true}}));
  const auto linhas = linhasDoLog();
  ASSERT_GE(linhas.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(linhas.end() - 3, linhas.end()),
            (std::vector<std::string>{"Conectou com DB ciclo: 2",
                                      "Removido o índice inválido:  tabela: NOTA_XML_01 índice: NORVA_NOTA_XML_01_CHAVE",
                                      kIndices[1]}));
}

TEST_P(DataModuleTest, ABuildThatAnErpUsersTransactionHoldsOffPastTheLockWaitIsLeftForTheNextConnection) {
  criaAmostra();
  {
    TDM primeiro;  // the columns, which an ERP user's open row would hold off as well
    ASSERT_TRUE(primeiro.ConectaBaseERP(1)) << primeiro.UltimoErro();
  }
  executa({pg() ? "DROP INDEX norva_nota_xml_01_status" : "DROP INDEX NORVA_NOTA_XML_01_STATUS"});
  const std::string removido = "Removido o índice inválido:  tabela: NOTA_XML_01 índice: NORVA_NOTA_XML_01_STATUS";
  {
    // An ERP user keeps a document open in a form. PostgreSQL's concurrent
    // build waits for that transaction, as long as a locked row would be
    // waited for, and then fails, leaving the index invalid; Firebird builds
    // it at once.
    norva::testing::LinhaPresa presa(base_, "UPDATE NOTA_XML_01 SET BAIXADO = 'N' WHERE NSU = '1'", false,
                                     std::chrono::minutes(5));
    TDM dm;
    dm.TIDatabase.LimitesTempo().EsperaBloqueio = std::chrono::milliseconds(300);
    ASSERT_TRUE(dm.ConectaBaseERP(2)) << dm.UltimoErro();
    EXPECT_TRUE(dm.ExisteTabelaERP("NOTA_XML_01"));  // the pass goes on
    const auto linhas = linhasDoLog();
    const auto erro = std::find_if(linhas.begin(), linhas.end(), [](const std::string& l) {
      return l.rfind("Erro na atualização da base tabela: NOTA_XML_01 índice: NORVA_NOTA_XML_01_STATUS ERRO: ", 0) == 0;
    });
    if (pg()) {
      ASSERT_NE(erro, linhas.end()) << ::testing::PrintToString(linhas);
      EXPECT_NE(erro->find("lock timeout"), std::string::npos) << *erro;
      EXPECT_EQ(indicesDaTabela(dm, "NOTA_XML_01").at("NORVA_NOTA_XML_01_STATUS"), false);
    } else {
      EXPECT_EQ(erro, linhas.end()) << *erro;
      EXPECT_EQ(indicesDaTabela(dm, "NOTA_XML_01").at("NORVA_NOTA_XML_01_STATUS"), true);
    }
    presa.termina();
  }
  TDM dm;
  ASSERT_TRUE(dm.ConectaBaseERP(3)) << dm.UltimoErro();
  EXPECT_EQ(indicesDaTabela(dm, "NOTA_XML_01"),
            (std::map<std::string, bool>{{"NORVA_NOTA_XML_01_CHAVE", true}, {"NORVA_NOTA_XML_01_STATUS", true}}));
  // Built twice in all: by the first connection, and after the drop by the
  // second (Firebird) or the third, once the invalid one is gone (PostgreSQL).
  const auto linhas = linhasDoLog();
  EXPECT_EQ(std::count(linhas.begin(), linhas.end(), kIndices[0]), 2);
  EXPECT_EQ(std::count(linhas.begin(), linhas.end(), removido), pg() ? 1 : 0);
}

TEST_P(DataModuleTest, AnIndexThatCannotBeCreatedIsLoggedAndTheIntegrationGoesOn) {
  criaAmostra();
  // Another object holds the name (the names are the database's or the
  // schema's, not the table's): the server refuses the creation.
  executa({"CREATE INDEX NORVA_NOTA_XML_01_CHAVE ON ENTIDADE_01 (CODCLI)"});
  TDM dm;
  ASSERT_TRUE(dm.ConectaBaseERP(1)) << dm.UltimoErro();
  const auto linhas = linhasDoLog();
  std::vector<std::string> erros;
  for (const auto& l : linhas) {
    if (l.rfind("Erro na atualização da base tabela: ", 0) == 0) erros.push_back(l);
  }
  ASSERT_EQ(erros.size(), 1u) << ::testing::PrintToString(linhas);
  EXPECT_EQ(erros[0].rfind("Erro na atualização da base tabela: NOTA_XML_01 índice: NORVA_NOTA_XML_01_CHAVE ERRO: ", 0),
            0u)
      << erros[0];
  // The others are made, and the connection's transaction still works.
  for (std::size_t i = 0; i < kIndices.size(); ++i) {
    if (i == 1) continue;
    EXPECT_EQ(std::count(linhas.begin(), linhas.end(), kIndices[i]), 1) << kIndices[i];
  }
  EXPECT_TRUE(dm.ExisteCampoERP("NOTA_XML_01", "CHAVE"));
  db::TTIQuery u;
  u.SetDatabase(&dm.TIDatabase);
  u.SQL().Add("UPDATE NOTA_XML_01 SET STATUS_DOMINIO = 'S' WHERE NSU = '1'");
  u.ExecSQL();
  dm.TIDatabase.CommitRetaining();

  std::ostringstream out;
  std::ostringstream err;
  ASSERT_EQ(service::executaCheck(out, err), 0) << err.str();
  EXPECT_NE(out.str().find("  NOTA_XML_01       NORVA_NOTA_XML_01_CHAVE (CHAVE): MISSING: "), std::string::npos)
      << out.str();
}

TEST_P(DataModuleTest, AFailedAlterStopsTheUpgradeWithItsLines) {
  // A view where the document table should be: found by the probe, refused by ALTER TABLE.
  executa({"CREATE TABLE BASE_NOTAS (NSU VARCHAR(20))", "CREATE VIEW NOTA_XML_01 AS SELECT NSU FROM BASE_NOTAS",
           "CREATE TABLE RECEBER_01 (NUMERO VARCHAR(20))"});
  TDM dm;
  EXPECT_FALSE(dm.ConectaBaseERP(3));
  EXPECT_EQ(dm.ColunasCriadas(), 0);
  EXPECT_TRUE(dm.TIDatabase.Connected());  // the upgrade failed, not the connection
  const auto linhas = linhasDoLog();
  ASSERT_EQ(linhas.size(), 3u);
  EXPECT_EQ(linhas[0], "Conectou com DB ciclo: 3");
  EXPECT_EQ(linhas[1].rfind("Erro na atualização da base tabela: NOTA_XML_01 campo: STATUS_DOMINIO ERRO: ", 0), 0u)
      << linhas[1];
  EXPECT_GT(linhas[1].size(), 80u);  // the database's reason follows
  EXPECT_EQ(linhas[2], "Erro ao conectar o banco de dados: Erro ao criar campo STATUS_DOMINIO");
  EXPECT_FALSE(dm.ExisteCampoERP("RECEBER_01", "STATUS_DOMINIO"));  // never attempted
}

TEST_P(DataModuleTest, ColumnsAddedBeforeAFailedAlterAreCountedAndReported) {
  // The document table takes its two columns; the receivables "table" is a view.
  executa({"CREATE TABLE NOTA_XML_01 (NSU VARCHAR(20))", "CREATE TABLE BASE_RECEBER (NUMERO VARCHAR(20))",
           "CREATE VIEW RECEBER_01 AS SELECT NUMERO FROM BASE_RECEBER"});
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(service::executaCheck(out, err), 1);
  // The server answered: its version is told, what the upgrade met depends on it.
  EXPECT_NE(out.str().find("connection:   FAILED\nserver:       " + versaoDoServidor() +
                           "\nschema:       added 2 columns, then failed\n"),
            std::string::npos)
      << out.str();
  EXPECT_NE(err.str().find("cannot connect: Erro ao criar campo STATUS_DOMINIO"), std::string::npos) << err.str();
  TDM dm;
  EXPECT_FALSE(dm.ConectaBaseERP(2));
  EXPECT_EQ(dm.ColunasCriadas(), 0);  // the two stay added: nothing new this time
}

TEST_P(DataModuleTest, LogRowsAreStoredExactlyAsGiven) {
  criaAmostra();
  TDM dm;
  ASSERT_TRUE(dm.ConectaBaseERP(1));
  const std::string longa = std::string(249, 'x') + "'" + std::string(50, 'y');
  const std::string estranha = "Rejeição 539: D'Ávila | DESCENDING udf_len(x) = '' CURRENT_DATE POSITION(";
  dm.GeraLogERP("K1", "Dominio", "Envio de XML", longa, TStatusLogERP::slErro, "01");
  dm.GeraLogERP("K'2", "Dominio", "Gerando Token", estranha, TStatusLogERP::slSucesso, "");
  dm.TIDatabase.SetConnected(false);  // what was logged was committed

  TDM leitor;
  ASSERT_TRUE(leitor.ConectaBaseERP(2));
  db::TTIQuery q;
  q.SetDatabase(&leitor.TIDatabase);
  q.SQL().Add("SELECT CHAVE, APLICACAO, INTEGRACAO, EVENTO, STATUS, DESCRICAO, DATA, HORA, EMPRESA");
  q.SQL().Add("FROM LOG_INTEGRACAO ORDER BY CHAVE");
  q.Open();
  ASSERT_FALSE(q.Eof());
  EXPECT_EQ(q.FieldByName("CHAVE").AsString(), "K'2");
  EXPECT_EQ(q.FieldByName("DESCRICAO").AsString(), estranha);
  EXPECT_EQ(q.FieldByName("STATUS").AsString(), "1");
  EXPECT_EQ(q.FieldByName("EMPRESA").AsString(), "_");
  EXPECT_EQ(q.FieldByName("APLICACAO").AsString(), "Contabil");
  EXPECT_EQ(q.FieldByName("EVENTO").AsString(), "Gerando Token");
  q.Next();
  ASSERT_FALSE(q.Eof());
  EXPECT_EQ(q.FieldByName("DESCRICAO").AsString(), std::string(249, 'x') + "'");
  EXPECT_EQ(q.FieldByName("STATUS").AsString(), "2");
  EXPECT_EQ(q.FieldByName("EMPRESA").AsString(), "_01");
  EXPECT_EQ(q.FieldByName("INTEGRACAO").AsString(), "Dominio");
  EXPECT_FALSE(q.FieldByName("DATA").IsNull());
  EXPECT_GE(q.FieldByName("HORA").AsDateTime().year, 2026);  // a time stamp keeps its date
  q.Next();
  EXPECT_TRUE(q.Eof());
}

TEST_P(DataModuleTest, WithoutTheLogTableNothingIsWritten) {
  amostra::Opcoes o;
  o.comLogIntegracao = false;
  criaAmostra(o);
  TDM dm;
  ASSERT_TRUE(dm.ConectaBaseERP(1));
  const auto antes = linhasDoLog();
  EXPECT_FALSE(dm.ExisteTabelaERP("LOG_INTEGRACAO"));
  dm.GeraLogERP("K", "Dominio", "Envio de XML", "m", TStatusLogERP::slSucesso, "01");
  EXPECT_EQ(linhasDoLog(), antes);
}

TEST_P(DataModuleTest, AFailedInsertIsLoggedAndNotRaised) {
  // A log table whose DESCRICAO is too short for the message.
  executa({"CREATE TABLE LOG_INTEGRACAO (CHAVE VARCHAR(60), APLICACAO VARCHAR(20), INTEGRACAO VARCHAR(20), "
           "EVENTO VARCHAR(100), STATUS VARCHAR(1), DESCRICAO VARCHAR(5), DATA DATE, HORA TIMESTAMP, "
           "EMPRESA VARCHAR(10))"});
  TDM dm;
  ASSERT_TRUE(dm.ConectaBaseERP(1));
  EXPECT_NO_THROW(dm.GeraLogERP("K", "Dominio", "Envio de XML", "longa demais", TStatusLogERP::slErro, "01"));
  const auto linhas = linhasDoLog();
  ASSERT_FALSE(linhas.empty());
  EXPECT_EQ(linhas.back().rfind("Não foi possível gravar o Log do E-Commerce. Exceção ", 0), 0u) << linhas.back();
}

TEST_P(DataModuleTest, AFailedLogRowLeavesTheCallersUncommittedWorkInPlace) {
  criaAmostra();
  executa({"ALTER TABLE LOG_INTEGRACAO ADD CONSTRAINT SEM_LOG_ENVIO CHECK (EVENTO <> 'Envio de XML')"});
  TDM dm;
  ASSERT_TRUE(dm.ConectaBaseERP(1));
  // A document marked as sent, as the pass does right before its log row.
  db::TTIQuery q;
  q.SetDatabase(&dm.TIDatabase);
  q.SQL().Add("UPDATE NOTA_XML_01 SET STATUS_DOMINIO = 'I', PROTOCOLO_DOMINIO = 'P1'");
  q.ExecSQL();
  EXPECT_NO_THROW(dm.GeraLogERP("K", "Dominio", "Envio de XML", "m", TStatusLogERP::slSucesso, "01"));
  dm.TIDatabase.CommitRetaining();
  dm.TIDatabase.SetConnected(false);

  db::TTIDatabase leitura;
  base_.configura(leitura);
  leitura.SetConnected(true);
  EXPECT_EQ(norva::testing::primeiroValor(leitura, "SELECT COUNT(*) FROM NOTA_XML_01 WHERE PROTOCOLO_DOMINIO IS NULL OR PROTOCOLO_DOMINIO <> 'P1'"),
            "0");
  EXPECT_NE(norva::testing::primeiroValor(leitura, "SELECT COUNT(*) FROM NOTA_XML_01 WHERE PROTOCOLO_DOMINIO = 'P1'"),
            "0");
  EXPECT_EQ(linhasDoLog().back().rfind("Não foi possível gravar o Log do E-Commerce. Exceção ", 0), 0u);
}

// The guard a walk over ERP rows holds. A row's work is durable at its
// Confirma, or earlier, with the first log row written after it, when
// LOG_INTEGRACAO exists; what the walk leaves uncommitted when the guard goes
// is rolled back then, not made durable by whoever commits next on the
// connection.
TEST_P(DataModuleTest, TheWalksGuardMakesEachRowDurableAtItsCommitAndRollsBackWhatItLeaves) {
  criaAmostra();
  executa({"DELETE FROM LOG_INTEGRACAO"});
  for (const bool comLog : {true, false}) {
    SCOPED_TRACE(comLog ? "with LOG_INTEGRACAO" : "without LOG_INTEGRACAO");
    if (!comLog) executa({"DROP TABLE LOG_INTEGRACAO"});
    TDM dm;
    ASSERT_TRUE(dm.ConectaBaseERP(1)) << dm.UltimoErro();
    const std::string a = comLog ? "GA1" : "GA2";
    const std::string b = comLog ? "GB1" : "GB2";
    executa({"INSERT INTO NOTA_XML_01 (NSU, CHAVE, TIPO_EMISSAO) VALUES ('9" + a + "', '" + a + "', '0')",
             "INSERT INTO NOTA_XML_01 (NSU, CHAVE, TIPO_EMISSAO) VALUES ('9" + b + "', '" + b + "', '0')"});
    // What another connection sees: the committed state of a row.
    db::TTIDatabase leitura;
    base_.configura(leitura);
    leitura.SetConnected(true);
    const auto estado = [&](const std::string& chave) {
      const std::string v = norva::testing::primeiroValor(
          leitura, "SELECT COALESCE(STATUS_DOMINIO, '-') AS S FROM NOTA_XML_01 WHERE CHAVE = '" + chave + "'");
      leitura.Commit();  // the next look sees what was committed meanwhile
      return v;
    };
    const auto marca = [&](const std::string& chave) {
      db::TTIQuery q;
      q.SetDatabase(&dm.TIDatabase);
      q.SQL().Add("UPDATE NOTA_XML_01 SET STATUS_DOMINIO = 'I' WHERE CHAVE = '" + chave + "'");
      q.ExecSQL();
    };
    try {
      TransacaoERP transacao(dm);
      marca(a);
      EXPECT_EQ(estado(a), "-");
      transacao.ConfirmaComLogERP(a, "Dominio", "Envio de XML", "m", TStatusLogERP::slSucesso, "01");
      // The log row took the row's work with it, when there is a log table.
      EXPECT_EQ(estado(a), comLog ? "I" : "-");
      transacao.Confirma();
      EXPECT_EQ(estado(a), "I");
      marca(b);
      throw std::runtime_error("the walk ends on an error");
    } catch (const std::runtime_error&) {
    }
    // The error's row was undone when the guard went: the next commit on the
    // connection does not make it durable.
    dm.TIDatabase.CommitRetaining();
    EXPECT_EQ(estado(b), "-");
    EXPECT_EQ(estado(a), "I");
    // A walk that commits its last row leaves nothing to undo.
    {
      TransacaoERP transacao(dm);
      marca(b);
      transacao.Confirma();
    }
    EXPECT_EQ(estado(b), "I");
    if (comLog) {
      EXPECT_EQ(norva::testing::primeiroValor(leitura, "SELECT COUNT(*) FROM LOG_INTEGRACAO WHERE CHAVE = '" + a + "'"),
                "1");
    }
  }
}

// The table probe of the log writers: the walks ask it for every row they
// log, twice for an upload. One connection asks the catalogue once per table;
// the next connection (the next pass) asks again and sees what the ERP
// created or dropped meanwhile.
TEST_P(DataModuleTest, TheTableProbeAsksTheCatalogueOncePerConnection) {
  amostra::Opcoes o;
  o.comLogIntegracao = false;
  criaAmostra(o);
  // Every statement the module sends, in the SQL log of the home folder.
  const auto sondagens = [&] {
    const std::string tabelaDoCatalogo = pg() ? "information_schema.tables" : "RDB$RELATIONS";
    int n = 0;
    for (const auto& f : std::filesystem::directory_iterator(empresa_ / "Log" / "SQL")) {
      std::istringstream linhas(readFile(f.path()));
      for (std::string l; std::getline(linhas, l);) {
        if (l.find(tabelaDoCatalogo) != std::string::npos && base::asciiUpper(l).find("LOG_INTEGRACAO") != std::string::npos)
          ++n;
      }
    }
    return n;
  };
  const auto linhasDaTabela = [&] {
    db::TTIDatabase leitura;
    base_.configura(leitura);
    leitura.SetConnected(true);
    return norva::testing::primeiroValor(leitura, "SELECT COUNT(*) FROM LOG_INTEGRACAO");
  };
  // The sample's own statement for the table.
  std::string criaLog;
  for (const auto& c : amostra::comandosEsquema(pg() ? amostra::Banco::PostgreSQL : amostra::Banco::Firebird, {}))
    if (c.rfind("CREATE TABLE LOG_INTEGRACAO", 0) == 0) criaLog = c;
  ASSERT_FALSE(criaLog.empty());
  {
    TDM dm;
    ASSERT_TRUE(dm.ConectaBaseERP(1)) << dm.UltimoErro();
    dm.TIDatabase.SetGravaLog(true);
    EXPECT_FALSE(dm.ExisteTabelaERP("LOG_INTEGRACAO"));
    // The ERP creates the table while the pass runs: this connection keeps
    // the answer it was given.
    executa({criaLog});
    EXPECT_FALSE(dm.ExisteTabelaERP("LOG_INTEGRACAO"));
    dm.GeraLogERP("K1", "Dominio", "Envio de XML", "m", TStatusLogERP::slSucesso, "01");
    EXPECT_EQ(sondagens(), 1);
    // A new connection of the same module asks again.
    dm.TIDatabase.SetConnected(false);
    dm.TIDatabase.SetConnected(true);
    dm.TIDatabase.SetGravaLog(true);
    EXPECT_TRUE(dm.ExisteTabelaERP("LOG_INTEGRACAO"));
    dm.GeraLogERP("K2", "Dominio", "Envio de XML", "m", TStatusLogERP::slSucesso, "01");
    dm.GeraLogERP("K3", "Dominio", "Envio de XML", "m", TStatusLogERP::slSucesso, "01");
    EXPECT_EQ(sondagens(), 2);
  }
  EXPECT_EQ(linhasDaTabela(), "2");
  // The next pass sees the table the ERP has dropped since.
  executa({"DROP TABLE LOG_INTEGRACAO"});
  TDM dm;
  ASSERT_TRUE(dm.ConectaBaseERP(2)) << dm.UltimoErro();
  const auto antes = linhasDoLog();
  EXPECT_FALSE(dm.ExisteTabelaERP("LOG_INTEGRACAO"));
  dm.GeraLogERP("K4", "Dominio", "Envio de XML", "m", TStatusLogERP::slSucesso, "01");
  EXPECT_EQ(linhasDoLog(), antes);
}

// A walk's Confirma right after a log row's commit has nothing left to make
// durable, and that commit has just found the link alive: it sends nothing.
// With nothing committed since it last looked, it commits, also with nothing
// pending: the walks find a lost link there, before the next upload.
TEST_P(DataModuleTest, AConfirmaRightAfterTheLogRowsCommitSendsNoCommitOfItsOwn) {
  criaAmostra();
  for (const bool comLog : {true, false}) {
    SCOPED_TRACE(comLog ? "with LOG_INTEGRACAO" : "without LOG_INTEGRACAO");
    if (!comLog) executa({"DROP TABLE LOG_INTEGRACAO"});
    TDM dm;
    ASSERT_TRUE(dm.ConectaBaseERP(1)) << dm.UltimoErro();
    // The server's number of the transaction in use: a new one after every commit.
    const auto transacaoAtual = [&] {
      return norva::testing::primeiroValor(
          dm.TIDatabase, pg() ? "SELECT txid_current()" : "SELECT CURRENT_TRANSACTION FROM RDB$DATABASE");
    };
    TransacaoERP transacao(dm);
    db::TTIQuery q;
    q.SetDatabase(&dm.TIDatabase);
    q.SQL().Add("UPDATE NOTA_XML_01 SET STATUS_DOMINIO = 'I'");
    q.ExecSQL();
    const std::string comAMarca = transacaoAtual();
    transacao.ConfirmaComLogERP("K", "Dominio", "Envio de XML", "m", TStatusLogERP::slSucesso, "01");
    const std::string aposOLog = transacaoAtual();
    EXPECT_EQ(aposOLog != comAMarca, comLog);
    transacao.Confirma();
    const std::string aposConfirma = transacaoAtual();
    EXPECT_EQ(aposConfirma == aposOLog, comLog);
    // Nothing pending and nothing committed since: it commits all the same.
    // (Seen on PostgreSQL, where reading the number gives the transaction
    // one; Firebird may keep the number of a transaction that changed nothing.)
    transacao.Confirma();
    if (pg()) {
      EXPECT_NE(transacaoAtual(), aposConfirma);
    }
  }
}

TEST_P(DataModuleTest, EpwPasswordsNeedTheirKey) {
  if (base_.senha().empty()) {
    // The embedded engine takes no password; only the missing key can fail.
    escreveTIIni(CodificaSenha("qualquer", "k3y-k3y!"));
  } else {
    escreveTIIni(CodificaSenha(base_.senha(), "k3y-k3y!"));
    TDM comChave("k3y-k3y!");
    ASSERT_TRUE(comChave.ConectaBaseERP(1)) << comChave.UltimoErro();
  }
  TDM semChave;
  EXPECT_FALSE(semChave.ConectaBaseERP(2));
  EXPECT_FALSE(semChave.TIDatabase.Connected());
  const auto linhas = linhasDoLog();
  ASSERT_GE(linhas.size(), 2u);
  EXPECT_EQ(linhas[linhas.size() - 2], "Conectou com DB ciclo: 2");
  EXPECT_EQ(linhas.back(),
            "Erro ao conectar o banco de dados: TI.ini: the senha in the epw: form needs the protected setting epw_key");
}

TEST_P(DataModuleTest, CheckCommandUpgradesAndReports) {
  criaAmostra();
  std::ostringstream out;
  std::ostringstream err;
  ASSERT_EQ(service::executaCheck(out, err), 0) << err.str();
  const std::string relatorio = out.str();
  const std::string versao = versaoDoServidor();
  EXPECT_NE(relatorio.find("connection:   ok\nserver:       " + versao + "\nschema:       added 6 columns\n"),
            std::string::npos)
      << relatorio;
  EXPECT_NE(relatorio.find("NOTA_XML_01       present  STATUS_DOMINIO: present  PROTOCOLO_DOMINIO: present"),
            std::string::npos)
      << relatorio;
  EXPECT_NE(relatorio.find("LOG_INTEGRACAO    present"), std::string::npos) << relatorio;
  EXPECT_NE(relatorio.find("\nindexes:\n"
                           "  NOTA_XML_01       NORVA_NOTA_XML_01_STATUS (STATUS_DOMINIO, TIPO_EMISSAO): created\n"
                           "  NOTA_XML_01       NORVA_NOTA_XML_01_CHAVE (CHAVE): created\n"),
            std::string::npos)
      << relatorio;
  if (!base_.senha().empty()) {
    EXPECT_EQ(relatorio.find(base_.senha()), std::string::npos);
  }
  TDM dm;
  ASSERT_TRUE(dm.ConectaBaseERP(1));
  EXPECT_TRUE(dm.ExisteCampoERP("PAGTO_01", "PROTOCOLO_DOMINIO"));

  // The next run finds nothing to add, and says so.
  out.str("");
  ASSERT_EQ(service::executaCheck(out, err), 0) << err.str();
  EXPECT_NE(out.str().find("connection:   ok\nserver:       " + versao + "\nschema:       up to date\n"),
            std::string::npos)
      << out.str();
  EXPECT_NE(out.str().find("  LOG_INTEGRACAO    NORVA_LOG_INTEGRACAO_CHAVE (CHAVE): present\n"), std::string::npos)
      << out.str();

  escreveTIIni("epw:***");
  out.str("");
  EXPECT_EQ(service::executaCheck(out, err), 1);
  EXPECT_NE(err.str().find("cannot connect: TI.ini: the senha in the epw: form is not valid Base64"), std::string::npos)
      << err.str();
}

TEST_P(DataModuleTest, SampleFeedsEverySettlementSelection) {
  // Eight documents, every title of their invoices; those the settlement
  // flows send once the documents are confirmed: the settled ones with a
  // receipt or entry, and the "G" payable settled through a settled payable.
  criaAmostra();
  TDM dm;
  ASSERT_TRUE(dm.ConectaBaseERP(1)) << dm.UltimoErro();
  executa({"UPDATE NOTA_XML_01 SET STATUS_DOMINIO = 'S'"});
  const std::map<std::string, std::set<std::string>> enviados = {
      {"settlement: receivables, type 0", {"1001/1", "1001/2", "1005/1"}},
      {"settlement: payables, type 1", {"AP1002"}},
      {"settlement: payables, type 2", {"AP1003", "AP1003G"}},
      {"settlement: receivables, type 3", {"1004/1", "1004/2", "1008/1"}},
  };
  std::size_t selecoes = 0;
  for (const auto& s : testes::statementsDoSistema()) {
    const auto esperado = enviados.find(s.nome);
    if (esperado == enviados.end()) continue;
    ++selecoes;
    db::TTIQuery q;
    q.SetDatabase(&dm.TIDatabase);
    q.SQL().SetText(s.texto);
    q.Open();
    std::set<std::string> numeros;
    for (; !q.Eof(); q.Next()) numeros.insert(q.FieldByName("NUMERO").AsString());
    EXPECT_EQ(numeros, esperado->second) << s.nome;
  }
  EXPECT_EQ(selecoes, enviados.size());
}

#if defined(NORVA_TESTA_FIREBIRD)
// Firebird's index keys are bounded by a quarter of the page, and a UTF8
// column takes four bytes a character there: an ERP whose log key is long
// keeps the log without our index, and the rest is made.
class ChaveLongaTest : public DataModuleTest {};

TEST_P(ChaveLongaTest, AKeyLongerThanTheServerTakesIsLoggedAndTheRestIsMade) {
  amostra::Opcoes o;
  o.comLogIntegracao = false;
  criaAmostra(o);
  executa({"CREATE TABLE LOG_INTEGRACAO (CHAVE VARCHAR(2000), APLICACAO VARCHAR(20), INTEGRACAO VARCHAR(20), "
           "EVENTO VARCHAR(100), STATUS VARCHAR(1), DESCRICAO VARCHAR(250), DATA DATE, HORA TIMESTAMP, "
           "EMPRESA VARCHAR(10))"});
  TDM dm;
  ASSERT_TRUE(dm.ConectaBaseERP(1)) << dm.UltimoErro();
  const auto linhas = linhasDoLog();
  for (std::size_t i = 0; i + 1 < kIndices.size(); ++i)
    EXPECT_EQ(std::count(linhas.begin(), linhas.end(), kIndices[i]), 1) << kIndices[i];
  ASSERT_FALSE(linhas.empty());
  EXPECT_EQ(linhas.back().rfind("Erro na atualização da base tabela: LOG_INTEGRACAO índice: NORVA_LOG_INTEGRACAO_CHAVE "
                                "ERRO: ",
                                0),
            0u)
      << linhas.back();
  EXPECT_NE(linhas.back().find("key size"), std::string::npos) << linhas.back();
  // Nothing of the refused build stays in the transaction: the log is written and committed.
  dm.GeraLogERP("000123", "Dominio", "Envio de XML", "Enviado", TStatusLogERP::slSucesso, "01");
  EXPECT_EQ(norva::testing::primeiroValor(dm.TIDatabase, "SELECT COUNT(*) FROM LOG_INTEGRACAO"), "1");
  EXPECT_EQ(indicesDaTabela(dm, "LOG_INTEGRACAO").size(), 0u);
}
#endif

class ServerDataModuleTest : public DataModuleTest {};

TEST_P(ServerDataModuleTest, RefusedLoginIsLoggedWithTheServersReason) {
  escreveTIIni("senha-errada");
  TDM dm;
  EXPECT_FALSE(dm.ConectaBaseERP(4));
  EXPECT_FALSE(dm.TIDatabase.Connected());
  const auto linhas = linhasDoLog();
  ASSERT_EQ(linhas.size(), 2u);
  EXPECT_EQ(linhas[0], "Conectou com DB ciclo: 4");
  EXPECT_EQ(linhas[1].rfind("Erro ao conectar o banco de dados: ", 0), 0u);
  EXPECT_GT(linhas[1].size(), std::string("Erro ao conectar o banco de dados: ").size() + 5);
  EXPECT_EQ(linhas[1].find("senha-errada"), std::string::npos);
}

std::string nomeDoBackend(const ::testing::TestParamInfo<const Backend*>& i) { return i.param->nome; }

#if defined(NORVA_TESTA_POSTGRES)
INSTANTIATE_TEST_SUITE_P(PostgreSQL, DataModuleTest, ::testing::Values(&norva::testing::backendPG()), nomeDoBackend);
INSTANTIATE_TEST_SUITE_P(PostgreSQL, ServerDataModuleTest, ::testing::Values(&norva::testing::backendPG()),
                         nomeDoBackend);
#endif
#if defined(NORVA_TESTA_FIREBIRD)
INSTANTIATE_TEST_SUITE_P(Firebird, DataModuleTest,
                         ::testing::Values(&norva::testing::backendFBServidor(), &norva::testing::backendFBEmbarcado()),
                         nomeDoBackend);
INSTANTIATE_TEST_SUITE_P(Firebird, ServerDataModuleTest, ::testing::Values(&norva::testing::backendFBServidor()),
                         nomeDoBackend);
INSTANTIATE_TEST_SUITE_P(Firebird, ChaveLongaTest, ::testing::Values(&norva::testing::backendFBServidorUTF8()),
                         nomeDoBackend);
#endif

}  // namespace
}  // namespace norva::erp
