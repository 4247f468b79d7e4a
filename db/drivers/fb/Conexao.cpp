#include "db/drivers/fb/Conexao.h"

#include "db/drivers/fb/Cursor.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <vector>

namespace norva::db::drivers::fb {
namespace {

// The watchdog armed for one call, disarmed however the call ends.
class Armado {
 public:
  Armado(Vigia& v, const std::function<void()>& arma) : v_(v) { arma(); }
  ~Armado() {
    if (armado_) v_.desarma();
  }
  Armado(const Armado&) = delete;
  Armado& operator=(const Armado&) = delete;
  // Disarms now; true when the statement's limit passed.
  bool desarma() {
    armado_ = false;
    return v_.desarma();
  }

 private:
  Vigia& v_;
  bool armado_ = true;
};

}  // namespace

ConexaoFB::ConexaoFB(isc_db_handle db, bool remota, const PrazosFirebird& prazos, Limite esperaBloqueio,
                     ConjuntoConexao conjunto)
    : db_(db),
      dbVigia_(db),
      segundosDeEspera_(static_cast<int>(std::clamp<std::int64_t>((esperaBloqueio.count() + 999) / 1000, 1, 3600))),
      prazos_(prazos),
      conjunto_(conjunto),
      vigia_(
          [this] {
            Status s;
            fb_cancel_operation(&s, &dbVigia_, fb_cancel_raise);
          },
          remota ? std::function<void()>([this] {
            // The client library closes the link: the blocked call returns
            // with a network error, and so does every later one.
            abandonada_ = true;
            Status s;
            fb_cancel_operation(&s, &dbVigia_, fb_cancel_abort);
          })
                 : std::function<void()>(),
          prazos.aposCancelar) {}

ConexaoFB::~ConexaoFB() {
  if (tr_ != 0) semFalhar([&](Status& s) { isc_rollback_transaction(&s, &tr_); });
  if (db_ != 0) semFalhar([&](Status& s) { isc_detach_database(&s, &db_); });
}

void ConexaoFB::iniciaTransacao(Isolamento isolamento, bool somenteLeitura) {
  leituraConfirmada_ = isolamento == Isolamento::LeituraConfirmada;
  std::vector<char> tpb = {isc_tpb_version3, somenteLeitura ? static_cast<char>(isc_tpb_read) : static_cast<char>(isc_tpb_write)};
  switch (isolamento) {
    case Isolamento::LeituraConfirmada:
      tpb.push_back(isc_tpb_read_committed);
      tpb.push_back(isc_tpb_rec_version);
      break;
    case Isolamento::Instantaneo: tpb.push_back(isc_tpb_concurrency); break;
    case Isolamento::Serializavel: tpb.push_back(isc_tpb_consistency); break;
  }
  // Wait for a row another transaction holds, for a bounded time; the
  // server counts it in seconds.
  tpb.push_back(isc_tpb_wait);
  tpb.push_back(isc_tpb_lock_timeout);
  tpb.push_back(4);
  for (int i = 0; i < 4; ++i) tpb.push_back(static_cast<char>((segundosDeEspera_ >> (8 * i)) & 0xff));
  comPrazo("START TRANSACTION", [&](Status& s) {
    isc_start_transaction(&s, &tr_, 1, &db_, static_cast<unsigned short>(tpb.size()), tpb.data());
  });
}

void ConexaoFB::commit() {
  comPrazo("COMMIT", [&](Status& s) { isc_commit_transaction(&s, &tr_); });
}

void ConexaoFB::rollback() {
  comPrazo("ROLLBACK", [&](Status& s) { isc_rollback_transaction(&s, &tr_); });
}

void ConexaoFB::commitRetaining() {
  comPrazo("COMMIT RETAIN", [&](Status& s) { isc_commit_retaining(&s, &tr_); });
}

void ConexaoFB::rollbackRetaining() {
  comPrazo("ROLLBACK RETAIN", [&](Status& s) { isc_rollback_retaining(&s, &tr_); });
}

void ConexaoFB::criaSavepoint(const std::string& nome) { executa("SAVEPOINT " + nome, Limite{0}); }
void ConexaoFB::voltaAoSavepoint(const std::string& nome) { executa("ROLLBACK TO SAVEPOINT " + nome, Limite{0}); }
void ConexaoFB::liberaSavepoint(const std::string& nome) { executa("RELEASE SAVEPOINT " + nome, Limite{0}); }

void ConexaoFB::exigeTransacao(const std::string& sql) const {
  if (tr_ == 0) throw EDatabaseError("Não há transação ativa para a instrução", kCodigoUso, sql);
}

void ConexaoFB::exigeViva(const std::string& sql) const {
  if (abandonada_) throw EDatabaseError(perda_, std::to_string(isc_network_error), sql);
}

std::string ConexaoFB::semResposta() const {
  return "o servidor não respondeu em " + std::to_string(prazos_.semLimite.count()) + " ms";
}

void ConexaoFB::marcaPerda(const std::string& porque) {
  if (abandonada_ && perda_.empty())
    perda_ = "Conexão com o servidor Firebird perdida: " + porque + "; a conexão foi abandonada";
}

void ConexaoFB::verificaAbandono(const std::string& sql, const std::string& porque) {
  marcaPerda(porque);
  exigeViva(sql);
}

void ConexaoFB::comLimite(Limite limite, const std::string& sql, const std::function<void(Status&)>& chamada,
                          bool* cancelado) {
  exigeViva(sql);
  Status s;
  if (limite.count() <= 0) {
    chamada(s);
    if (s.falhou()) throw erro(s, sql, conjunto_);
    return;
  }
  bool disparou = false;
  {
    Armado armado(vigia_, [&] { vigia_.arma(limite); });
    chamada(s);
    disparou = armado.desarma();
  }
  if (abandonada_)
    verificaAbandono(sql, "a instrução passou do tempo limite de " + std::to_string(limite.count()) +
                              " ms e o servidor não respondeu ao cancelamento em " +
                              std::to_string(prazos_.aposCancelar.count()) + " ms");
  if (disparou && cancelado != nullptr) *cancelado = true;
  const bool foiOVigia = disparou || (cancelado != nullptr && *cancelado);
  if (foiOVigia && s.falhou() && s.codigo() == isc_cancelled)
    throw EDatabaseError(mensagemTempoLimite(limite), kCodigoTempoLimite, sql);
  if (disparou) {
    // The cancel came as the statement ended: make sure it does not hit the next one.
    Status t;
    fb_cancel_operation(&t, &db_, fb_cancel_disable);
    fb_cancel_operation(&t, &db_, fb_cancel_enable);
  }
  if (s.falhou()) throw erro(s, sql, conjunto_);
}

void ConexaoFB::comPrazo(const std::string& sql, const std::function<void(Status&)>& chamada) {
  exigeViva(sql);
  Status s;
  {
    Armado armado(vigia_, [&] { vigia_.armaPrazo(prazos_.semLimite); });
    chamada(s);
  }
  if (abandonada_) verificaAbandono(sql, semResposta());
  if (s.falhou()) throw erro(s, sql, conjunto_);
}

void ConexaoFB::semFalhar(const std::function<void(Status&)>& chamada) noexcept {
  try {
    Status s;
    {
      Armado armado(vigia_, [&] { vigia_.armaPrazo(prazos_.semLimite); });
      chamada(s);
    }
    if (abandonada_) marcaPerda(semResposta());
  } catch (...) {
    // clean-up goes on whatever happens
  }
}

void ConexaoFB::executa(const std::string& sql, Limite limite) {
  exigeTransacao(sql);
  const std::string texto = paraServidor(sql, sql, conjunto_);
  // Firebird 3 ends a statement that waited for a row with an update
  // conflict when the other transaction commits (rather than rolls back):
  // the row it read is no longer the newest. A failed statement leaves
  // nothing behind, so in read committed it is simply run again and meets
  // the row as committed, as Firebird 4 itself restarts it. The conflict
  // that comes when the wait ran out (the server says no more than that)
  // is told by the time: the wait's whole length, less the second by which
  // the server counts.
  const auto inicio = std::chrono::steady_clock::now();
  for (int vez = 1;; ++vez) {
    bool conflito = false;
    try {
      executaUmaVez(texto, sql, limite, conflito);
      return;
    } catch (const EDatabaseError& e) {
      if (!conflito) throw;
      const auto esperou = std::chrono::steady_clock::now() - inicio;
      const auto espera = std::chrono::seconds(segundosDeEspera_);
      if (esperou + std::chrono::seconds(1) < espera) {
        if (leituraConfirmada_ && vez < kReinicios) continue;
        throw;
      }
      throw EDatabaseError("A linha continuou presa por outra transação por " + std::to_string(segundosDeEspera_) +
                               " s, o tempo de espera (lock time-out): " + e.what(),
                           e.codigo(), e.sql());
    }
  }
}

void ConexaoFB::executaUmaVez(const std::string& texto, const std::string& sql, Limite limite, bool& conflito) {
  // One round trip for the usual statement; one that returns values (a
  // select, RETURNING, a procedure with outputs) is prepared and run instead.
  bool devolveValores = false;
  comLimite(limite, sql, [&](Status& s) {
    isc_dsql_execute_immediate(&s, &db_, &tr_, 0, texto.c_str(), kDialeto, nullptr);
    if (s.falhou() && s.tem(isc_dsql_sqlda_err)) {
      devolveValores = true;
      s = Status{};
    }
    conflito = s.falhou() && s.tem(isc_update_conflict);
  });
  if (!devolveValores) return;
  CursorFB c(*this, limite);
  c.prepara(texto, sql);
  comLimite(limite, sql, [&](Status& s) {
    c.executaDescartando(s);
    conflito = s.falhou() && s.tem(isc_update_conflict);
  });
}

std::unique_ptr<Cursor> ConexaoFB::abre(const std::string& sql, Limite limite) {
  exigeTransacao(sql);
  auto cursor = std::make_unique<CursorFB>(*this, limite);
  cursor->prepara(paraServidor(sql, sql, conjunto_), sql);
  comLimite(limite, sql, [&](Status& s) { cursor->executa(s); }, cursor->cancelado());
  return cursor;
}

ConexaoFB::DadosDaBase ConexaoFB::consultaBase() {
  const std::string sql = "SELECT RDB$CHARACTER_SET_NAME, RDB$GET_CONTEXT('SYSTEM', 'ENGINE_VERSION') FROM RDB$DATABASE";
  DadosDaBase dados;
  std::string conjunto;
  try {
    iniciaTransacao(Isolamento::LeituraConfirmada, true);
    {
      const auto cursor = abre(sql, Limite{30'000});
      std::vector<Valor> linha;
      if (cursor->proxima(linha) && linha.size() == 2) {
        if (!linha[0].nulo()) conjunto = linha[0].texto;
        if (!linha[1].nulo()) dados.versao = linha[1].texto;
      }
    }
    rollback();
  } catch (const EDatabaseError&) {
    if (tr_ != 0) semFalhar([&](Status& s) { isc_rollback_transaction(&s, &tr_); });
    return dados;
  }
  while (!conjunto.empty() && conjunto.back() == ' ') conjunto.pop_back();
  dados.textoUtf8 = conjunto == "UTF8" || conjunto == "UNICODE_FSS";
  return dados;
}

void ConexaoFB::preparaSessao(const std::string& versao) {
  versao_ = versao;
  int principal = 0;
  std::from_chars(versao.data(), versao.data() + versao.size(), principal);
  if (principal < 4) return;
  for (const char* sql : {"SET BIND OF INT128 TO LEGACY", "SET BIND OF DECFLOAT TO LEGACY",
                          "SET BIND OF TIME ZONE TO LEGACY"}) {
    comPrazo(sql, [&](Status& s) { isc_dsql_execute_immediate(&s, &db_, &tr_, 0, sql, kDialeto, nullptr); });
  }
}

}  // namespace norva::db::drivers::fb

namespace norva::db::drivers {

namespace {

std::string enderecoFB(const Parametros& p) {
  const std::string servidor = p.valor("Server");
  if (servidor.empty()) return p.valor("Database");
  std::string e = servidor;
  if (!p.valor("Port").empty()) e += "/" + p.valor("Port");
  return e + ":" + p.valor("Database");
}

void poeTexto(std::vector<char>& dpb, char item, const std::string& v) {
  dpb.push_back(item);
  dpb.push_back(static_cast<char>(v.size() > 255 ? 255 : v.size()));
  dpb.insert(dpb.end(), v.begin(), v.begin() + static_cast<long>(v.size() > 255 ? 255 : v.size()));
}

void poeNumero(std::vector<char>& dpb, char item, int v) {
  dpb.push_back(item);
  dpb.push_back(4);
  for (int i = 0; i < 4; ++i) dpb.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

}  // namespace

constexpr int kPaginasCacheEmbarcado = 256;

std::unique_ptr<Conexao> conectaFB(const Parametros& p, const OpcoesConexao& opcoes) {
  using namespace fb;
  std::string usuario, senha;
  if (p.tem("User_name")) usuario = paraServidor(p.valor("User_name"), {});
  if (p.tem("Password")) {
    try {
      senha = paraServidor(p.valor("Password"), {});
    } catch (const EDatabaseError& e) {
      // Not the character itself: it is part of a secret.
      throw EDatabaseError(std::string("A senha tem um caractere que a página de código da conexão (") +
                               kConjuntoCaracteres + ") não representa",
                           e.codigo());
    }
  }
  const std::string endereco = paraServidor(enderecoFB(p), {});
  const bool remota = !p.valor("Server").empty();
  // The client's wire encryption for this attachment alone, as firebird.conf
  // would set it for every one: "Required" refuses a server that will not
  // encrypt, so statements and rows never cross the network in clear.
  const std::string wireCrypt = p.valor("WireCrypt");
  auto anexa = [&](const char* conjunto, Status& s) {
    std::vector<char> dpb = {isc_dpb_version1};
    std::string config;
    if (!wireCrypt.empty()) config += "WireCrypt = " + wireCrypt + "\n";
    // The embedded engine keeps the database's page cache in this process,
    // as long as an attachment lasts: 2,048 pages by default (8 to 32 MiB
    // by the page size), filled by the blob pages of the documents a pass
    // uploads, each read once. What a pass reads again (the catalogue, the
    // pending rows' index pages) fits in far fewer: the engine's own default
    // for a cache of one attachment.
    if (!remota) config += "DefaultDbCachePages = " + std::to_string(kPaginasCacheEmbarcado) + "\n";
    if (!config.empty()) poeTexto(dpb, isc_dpb_config, config);
    if (p.tem("User_name")) poeTexto(dpb, isc_dpb_user_name, usuario);
    if (p.tem("Password")) poeTexto(dpb, isc_dpb_password, senha);
    poeTexto(dpb, isc_dpb_lc_ctype, conjunto);
    poeNumero(dpb, isc_dpb_sql_dialect, kDialeto);
    poeNumero(dpb, isc_dpb_connect_timeout, 30);
    isc_db_handle db = 0;
    isc_attach_database(&s, 0, endereco.c_str(), &db, static_cast<short>(dpb.size()), dpb.data());
    return db;
  };
  Status s;
  const isc_db_handle db = anexa(kConjuntoCaracteres, s);
  if (s.falhou()) throw erro(s, {});
  auto conexao = std::make_unique<ConexaoFB>(db, remota, opcoes.prazosFirebird, opcoes.esperaBloqueio);
  // A database whose text defaults to UTF8 is attached again in UTF8 (see
  // Cliente.h). Should that fail, the first attachment serves as before.
  const auto dados = conexao->consultaBase();
  if (dados.textoUtf8) {
    Status s8;
    const isc_db_handle db8 = anexa(kConjuntoUtf8, s8);
    if (!s8.falhou())
      conexao = std::make_unique<ConexaoFB>(db8, remota, opcoes.prazosFirebird, opcoes.esperaBloqueio,
                                            ConjuntoConexao::Utf8);
  }
  conexao->preparaSessao(dados.versao);
  return conexao;
}

void criaBaseFirebird(const std::string& endereco, const std::string& usuario, const std::string& senha,
                      const std::string& conjuntoPadrao) {
  using namespace fb;
  const std::string sql = "CREATE DATABASE '" + endereco + "' USER '" + usuario + "' PASSWORD '" + senha +
                          "' PAGE_SIZE 4096 DEFAULT CHARACTER SET " + conjuntoPadrao;
  Status s;
  isc_db_handle db = 0;
  isc_tr_handle tr = 0;
  isc_dsql_execute_immediate(&s, &db, &tr, 0, sql.c_str(), kDialeto, nullptr);
  if (s.falhou()) throw erro(s, "CREATE DATABASE '" + endereco + "'");
  isc_detach_database(&s, &db);
}

void apagaBaseFirebird(const std::string& endereco, const std::string& usuario, const std::string& senha) {
  using namespace fb;
  std::vector<char> dpb = {isc_dpb_version1};
  poeTexto(dpb, isc_dpb_user_name, usuario);
  poeTexto(dpb, isc_dpb_password, senha);
  Status s;
  isc_db_handle db = 0;
  isc_attach_database(&s, 0, endereco.c_str(), &db, static_cast<short>(dpb.size()), dpb.data());
  if (s.falhou()) throw erro(s, {});
  isc_drop_database(&s, &db);
  if (s.falhou()) throw erro(s, "DROP DATABASE");
}

}  // namespace norva::db::drivers
