#include "erp/TDM.h"

#include "base/Runtime.h"
#include "base/Texto.h"
#include "erp/LogOperacao.h"
#include "erp/Senha.h"
#include "erp/SqlERP.h"
#include "erp/TIIni.h"
#include "settings/ConfigServico.h"

#include <algorithm>
#include <exception>
#include <map>
#include <optional>

namespace norva::erp {

TDM::TDM(std::string chaveEpw) : chaveEpw_(std::move(chaveEpw)) {
  auto& tx = TITransactionERP.Options();
  tx.Isolation = db::xiReadCommitted;
  tx.AutoStop = false;
  tx.StopOptions = {db::xoIfAutoStarted};
  tx.DisconnectAction = db::xdRollback;
  TITransactionERP.SetConnection(&TIDatabase);

  TIDatabase.SetLoginPrompt(false);
  TIDatabase.SetTransaction(&TITransactionERP);
  TIDatabase.TxOptions().AutoStop = false;
  TIDatabase.TxOptions().DisconnectAction = db::xdRollback;
  TIDatabase.SetGravaLogFlag(false);
  TIDatabase.SetPort(0);

  TIQuery1.SetDatabase(&TIDatabase);
  TIQuery1.AutoTransacao = true;
  TIQuery1.TempoLimite = true;
}

TDM::~TDM() {
  // Queries first, then the connection: closing it rolls back what was not committed.
  TIQuery1.Close();
}

db::TipoBanco TDM::tipoBanco() const { return TIDatabase.TipoExigido(); }

bool TDM::configuraConexao(std::string& erroSenha, bool registraFalha) {
  const auto arquivo = localizaTIIni();
  if (!arquivo) {
    ultimoErro_ = "TI.ini not found in " + base::homeFolder().string() + " or its parent";
    return false;
  }
  try {
    const ConfiguracaoBanco c = lerTIIni(*arquivo);
    const db::TipoBanco tipo = RetornaDriverID(c.banco, c.versao);
    sProtocol = db::driverId(tipo);
    const Servidor s = separaServidor(c.servidor);

    TIDatabase.SetTipo(tipo);
    TIDatabase.SetDatabase(c.base);
    TIDatabase.SetDatabaseName(s.host + ":" + c.base);
    TIDatabase.SetUser(c.usuario);
    // A password that cannot be decoded is never sent: the attempt fails with
    // the reason instead.
    try {
      TIDatabase.SetPassword(DecodificaSenha(c.senha, chaveEpw_));
    } catch (const ErroSenha& e) {
      TIDatabase.SetPassword({});
      erroSenha = e.what();
    }
    switch (tipo) {
      case db::TipoBanco::Oracle:
        TIDatabase.SetDatabaseName(c.base);
        TIDatabase.SetPort(portaOuPadrao(s.porta, 1521));
        break;
      case db::TipoBanco::PostgreSQL:
        TIDatabase.SetDatabaseName(c.base);
        TIDatabase.SetDatabase(c.base);
        TIDatabase.SetPort(portaOuPadrao(s.porta, 5432));
        break;
      case db::TipoBanco::Firebird: break;  // the port of servidor is not used: the driver's default applies
    }
    TIDatabase.SetHostName(s.host);
    TIDatabase.SetCanal(canalDoTIIni(c, tipo));
    TIDatabase.SetConnected(false);
    return true;
  } catch (const std::exception& e) {
    ultimoErro_ = e.what();
    if (registraFalha) GeraLog("Erro ao conectar o banco de dados: " + ultimoErro_);
    return false;
  }
}

bool TDM::ConectaBaseERP(int piCiclo) {
  ultimoErro_.clear();
  colunasCriadas_ = 0;
  if (TIDatabase.Connected()) {
    ultimoErro_ = "the connection is already open";
    return false;
  }
  std::string erroSenha;
  if (!configuraConexao(erroSenha, true)) return false;

  try {
    GeraLog("Conectou com DB ciclo: " + std::to_string(piCiclo));
    if (!erroSenha.empty()) throw ErroSenha(erroSenha);
    TIDatabase.SetConnected(true);
    VerificaAtualizacoes();
    return true;
  } catch (const std::exception& e) {
    ultimoErro_ = e.what();
    GeraLog("Erro ao conectar o banco de dados: " + ultimoErro_);
    return false;
  }
}

void TDM::ConectaParaConsulta() {
  ultimoErro_.clear();
  if (TIDatabase.Connected()) return;
  std::string erroSenha;
  if (!configuraConexao(erroSenha, false)) throw ErroERP(ultimoErro_);
  if (!erroSenha.empty()) throw ErroSenha(erroSenha);
  TIDatabase.SetConnected(true);
}

namespace {

// Runs a probe and answers whether it returned a row.
bool temLinha(db::TTIDatabase& banco, const std::vector<std::string>& linhas) {
  db::TTIQuery q;
  q.SetDatabase(&banco);
  q.SQL().Clear();
  for (const auto& l : linhas) q.SQL().Add(l);
  q.Open();
  const bool existe = !q.IsEmpty();
  q.Close();
  return existe;
}

}  // namespace

bool TDM::sondaTabela(const std::string& sTabela) {
  return temLinha(TIDatabase, sqlExisteTabela(tipoBanco(), sTabela));
}

bool TDM::ExisteTabelaERP(const std::string& sTabela) {
  if (TIDatabase.Connected() && TIDatabase.Sessao() == sessaoTabelas_) {
    if (const auto r = tabelas_.find(sTabela); r != tabelas_.end()) return r->second;
  }
  // The probe opens a closed connection: the answer is the new session's.
  const bool existe = sondaTabela(sTabela);
  if (TIDatabase.Sessao() != sessaoTabelas_) {
    tabelas_.clear();
    sessaoTabelas_ = TIDatabase.Sessao();
  }
  tabelas_[sTabela] = existe;
  return existe;
}

bool TDM::ExisteCampoERP(const std::string& sTabela, const std::string& sCampo) {
  return temLinha(TIDatabase, sqlExisteCampo(tipoBanco(), sTabela, sCampo));
}

std::optional<std::size_t> TDM::TamanhoCampoERP(const std::string& sTabela, const std::string& sCampo) {
  db::TTIQuery q;
  q.SetDatabase(&TIDatabase);
  for (const auto& l : sqlTamanhoCampo(tipoBanco(), sTabela, sCampo)) q.SQL().Add(l);
  q.Open();
  std::optional<std::size_t> tamanho;
  if (!q.Eof() && !q.FieldByName("TAMANHO").IsNull() && q.FieldByName("TAMANHO").AsInteger() > 0) {
    tamanho = static_cast<std::size_t>(q.FieldByName("TAMANHO").AsInteger());
  }
  q.Close();
  return tamanho;
}

int TDM::VerificaAtualizacoes() {
  colunasCriadas_ = 0;
  const std::string E = settings::lerCodigoEmpresa();
  db::TTIQuery q;
  q.SetDatabase(&TIDatabase);
  if (!TITransactionERP.Active()) TITransactionERP.StartTransaction();
  const db::TipoBanco tipo = tipoBanco();
  for (const auto& c : colunasIntegracao()) {
    const std::string tabela = std::string(c.tabela) + E;
    if (!sondaTabela(tabela)) continue;
    if (ExisteCampoERP(tabela, c.coluna)) continue;
    try {
      q.SQL().Clear();
      q.SQL().Add(sqlNovaColuna(tipo, c, E));
      q.ExecSQL();
      // Each column is committed at once, so the flows of this pass see it.
      TITransactionERP.CommitRetaining();
      ++colunasCriadas_;
      GeraLog(linhaColunaCriada(c, E));
    } catch (const std::exception& e) {
      GeraLog(linhaErroColuna(c, E, e.what()));
      throw ErroERP(std::string("Erro ao criar campo ") + c.coluna);
    }
  }
  indices_ = VerificaIndices(true);
  return colunasCriadas_;
}

namespace {

struct IndiceExistente {
  bool valido = true;
  bool simples = true;
  std::vector<std::string> colunas;
};
// By table, then by index name; a table without index holds an empty map.
using IndicesExistentes = std::map<std::string, std::map<std::string, IndiceExistente>>;

IndicesExistentes indicesExistentes(db::TTIDatabase& banco, db::TipoBanco tipo,
                                    const std::vector<std::string>& tabelas) {
  db::TTIQuery q;
  q.SetDatabase(&banco);
  for (const auto& l : sqlIndicesDasTabelas(tipo, tabelas)) q.SQL().Add(l);
  q.Open();
  IndicesExistentes r;
  for (; !q.Eof(); q.Next()) {
    auto& daTabela = r[base::asciiUpper(base::trim(q.FieldByName("TABELA").AsString()))];
    if (q.FieldByName("INDICE").IsNull()) continue;
    auto& i = daTabela[base::asciiUpper(base::trim(q.FieldByName("INDICE").AsString()))];
    i.valido = q.FieldByName("VALIDO").AsInteger() != 0;
    i.simples = q.FieldByName("SIMPLES").AsInteger() != 0;
    if (!q.FieldByName("COLUNA").IsNull())
      i.colunas.push_back(base::asciiUpper(base::trim(q.FieldByName("COLUNA").AsString())));
  }
  q.Close();
  return r;
}

// An index serves the same searches when its columns begin with ours.
bool comecaCom(const std::vector<std::string>& colunas, const std::vector<std::string>& prefixo) {
  return colunas.size() >= prefixo.size() && std::equal(prefixo.begin(), prefixo.end(), colunas.begin());
}

}  // namespace

std::vector<SituacaoIndice> TDM::VerificaIndices(bool cria) {
  const std::string E = settings::lerCodigoEmpresa();
  const db::TipoBanco tipo = tipoBanco();
  std::vector<std::string> tabelas;
  for (const auto& i : indicesIntegracao()) {
    const std::string t = i.tabela->nome(E);
    if (std::find(tabelas.begin(), tabelas.end(), t) == tabelas.end()) tabelas.push_back(t);
  }
  std::vector<SituacaoIndice> r;
  IndicesExistentes existentes;
  try {
    existentes = indicesExistentes(TIDatabase, tipo, tabelas);
  } catch (const std::exception& e) {
    // Without the catalogue nothing is known of them; the statements still run.
    GeraLog(std::string("Erro na atualização da base: índices não verificados ERRO: ") + e.what());
    for (const auto& i : indicesIntegracao())
      r.push_back({&i, i.tabela->nome(E), nomeIndice(i, E), SituacaoIndice::Estado::Faltando, {}, e.what()});
    return r;
  }
  for (const auto& i : indicesIntegracao()) {
    SituacaoIndice s{&i, i.tabela->nome(E), nomeIndice(i, E), SituacaoIndice::Estado::Faltando, {}, {}};
    const auto tabela = existentes.find(s.tabela);
    if (tabela == existentes.end()) {
      s.estado = SituacaoIndice::Estado::SemTabela;
      r.push_back(s);
      continue;
    }
    const auto nosso = tabela->second.find(base::asciiUpper(s.nome));
    const bool invalido = nosso != tabela->second.end() && !nosso->second.valido;
    if (nosso != tabela->second.end() && !invalido) {
      s.estado = SituacaoIndice::Estado::Presente;
      r.push_back(s);
      continue;
    }
    for (const auto& [nome, existente] : tabela->second) {
      if (i.expressao == nullptr && existente.valido && existente.simples &&
          comecaCom(existente.colunas, colunasDoIndice(i))) {
        s.estado = SituacaoIndice::Estado::Equivalente;
        s.equivalente = nome;
        break;
      }
    }
    if (s.estado == SituacaoIndice::Estado::Equivalente && !invalido) {
      r.push_back(s);
      continue;
    }
    if (!cria) {
      r.push_back(s);
      continue;
    }
    try {
      criaIndice(i, E, invalido, s.estado != SituacaoIndice::Estado::Equivalente);
      if (s.estado != SituacaoIndice::Estado::Equivalente) s.estado = SituacaoIndice::Estado::Criado;
    } catch (const std::exception& e) {
      GeraLog(linhaErroIndice(i, E, e.what()));
      // An index of the ERP's own still serves when ours could not be dropped.
      if (s.equivalente.empty()) s.estado = SituacaoIndice::Estado::Faltando;
      s.erro = e.what();
    }
    r.push_back(s);
  }
  return r;
}

void TDM::criaIndice(const IndiceIntegracao& i, const std::string& E, bool removeInvalido, bool cria) {
  const db::TipoBanco tipo = tipoBanco();
  db::TTIQuery q;
  q.SetDatabase(&TIDatabase);
  // A build takes as long as the table needs: no statement limit (a lock
  // still waits only as long as the connection allows).
  q.TempoLimite = false;
  // PostgreSQL builds it without blocking the ERP's writers, which CREATE
  // INDEX would hold off for the whole build; CONCURRENTLY cannot run in a
  // transaction block, so the transaction ends first (nothing of the pass is
  // in it yet) and starts again after. With work pending in it, the plain
  // form runs inside.
  const bool concorrente = tipo == db::TipoBanco::PostgreSQL && !TIDatabase.AlteracoesPendentes();
  auto executa = [&](const std::string& sql) {
    q.SQL().Clear();
    q.SQL().Add(sql);
    if (concorrente) {
      q.ExecSQLSemTransacao();
      return;
    }
    try {
      q.ExecSQL();
      // Firebird builds the index at the commit, which is where it fails.
      TITransactionERP.CommitRetaining();
    } catch (...) {
      try {
        TITransactionERP.RollbackRetaining();
      } catch (...) {
        // the build's own error is the one reported
      }
      throw;
    }
  };
  // The upgrade leaves the transaction active, as it found it, on every path.
  struct Reabre {
    db::TTITransaction& t;
    bool encerrada;
    ~Reabre() {
      try {
        if (encerrada && !t.Active()) t.StartTransaction();
      } catch (...) {
        // the next statement meets the connection's state
      }
    }
  } reabre{TITransactionERP, concorrente && TITransactionERP.Active()};
  if (reabre.encerrada) TITransactionERP.Commit();
  if (removeInvalido) {
    // Ours, left by a concurrent build that was interrupted: it is kept up
    // by every write and answers no search.
    executa(sqlRemoveIndice(tipo, nomeIndice(i, E), concorrente));
    GeraLog(linhaIndiceRemovido(i, E));
  }
  if (!cria) return;
  executa(sqlNovoIndice(tipo, i, E, concorrente));
  GeraLog(linhaIndiceCriado(i, E));
}

void TDM::GeraLogERP(const std::string& sChave, const std::string& sIntegracao, const std::string& sEvento,
                     const std::string& sMensagem, TStatusLogERP oStatus, const std::string& pEmp) {
  if (!ExisteTabelaERP("LOG_INTEGRACAO")) return;
  db::TTIQuery q;
  q.SetDatabase(&TIDatabase);
  try {
    q.SQL().Clear();
    for (const auto& l : sqlLogIntegracao(sChave, sIntegracao, sEvento, sMensagem, oStatus, pEmp)) q.SQL().Add(l);
    // The row is written in the middle of the caller's work (a document's
    // update, not yet committed, waits for this commit). ExecSQL would undo
    // that work with the failed insert on PostgreSQL, where a failed
    // statement spoils the transaction: the document accepted by the platform
    // would stay pending and be sent again at every pass for as long as the
    // ERP refuses the row. TryExecSQL undoes only the insert.
    q.TryExecSQL();
    TIDatabase.CommitRetaining();
  } catch (const std::exception& e) {
    GeraLog(std::string("Não foi possível gravar o Log do E-Commerce. Exceção ") + e.what());
  }
  q.Close();
}

}  // namespace norva::erp
