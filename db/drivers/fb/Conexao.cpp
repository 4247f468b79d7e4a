#include "db/drivers/fb/Conexao.h"

#include "db/drivers/fb/Cursor.h"

#include <cstring>
#include <vector>

namespace norva::db::drivers::fb {

ConexaoFB::ConexaoFB(isc_db_handle db)
    : db_(db), vigia_([this] {
        Status s;
        fb_cancel_operation(&s, &db_, fb_cancel_raise);
      }) {}

ConexaoFB::~ConexaoFB() {
  Status s;
  if (tr_ != 0) isc_rollback_transaction(&s, &tr_);
  if (db_ != 0) isc_detach_database(&s, &db_);
}

void ConexaoFB::iniciaTransacao(Isolamento isolamento) {
  std::vector<char> tpb = {isc_tpb_version3, isc_tpb_write};
  switch (isolamento) {
    case Isolamento::LeituraConfirmada:
      tpb.insert(tpb.end(), {isc_tpb_read_committed, isc_tpb_rec_version});
      break;
    case Isolamento::Instantaneo: tpb.push_back(isc_tpb_concurrency); break;
    case Isolamento::Serializavel: tpb.push_back(isc_tpb_consistency); break;
  }
  tpb.push_back(isc_tpb_nowait);
  Status s;
  isc_start_transaction(&s, &tr_, 1, &db_, static_cast<unsigned short>(tpb.size()), tpb.data());
  if (s.falhou()) throw erro(s, "START TRANSACTION");
}

void ConexaoFB::commit() {
  Status s;
  isc_commit_transaction(&s, &tr_);
  if (s.falhou()) throw erro(s, "COMMIT");
}

void ConexaoFB::rollback() {
  Status s;
  isc_rollback_transaction(&s, &tr_);
  if (s.falhou()) throw erro(s, "ROLLBACK");
}

void ConexaoFB::commitRetaining() {
  Status s;
  isc_commit_retaining(&s, &tr_);
  if (s.falhou()) throw erro(s, "COMMIT RETAIN");
}

void ConexaoFB::rollbackRetaining() {
  Status s;
  isc_rollback_retaining(&s, &tr_);
  if (s.falhou()) throw erro(s, "ROLLBACK RETAIN");
}

void ConexaoFB::criaSavepoint(const std::string& nome) { executa("SAVEPOINT " + nome, Limite{0}); }
void ConexaoFB::voltaAoSavepoint(const std::string& nome) { executa("ROLLBACK TO SAVEPOINT " + nome, Limite{0}); }
void ConexaoFB::liberaSavepoint(const std::string& nome) { executa("RELEASE SAVEPOINT " + nome, Limite{0}); }

void ConexaoFB::exigeTransacao(const std::string& sql) const {
  if (tr_ == 0) throw EDatabaseError("Não há transação ativa para a instrução", kCodigoUso, sql);
}

void ConexaoFB::comLimite(Limite limite, const std::string& sql, const std::function<void(Status&)>& chamada,
                          bool* cancelado) {
  Status s;
  if (limite.count() <= 0) {
    chamada(s);
    if (s.falhou()) throw erro(s, sql);
    return;
  }
  vigia_.arma(limite);
  chamada(s);
  const bool disparou = vigia_.desarma();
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
  if (s.falhou()) throw erro(s, sql);
}

void ConexaoFB::executa(const std::string& sql, Limite limite) {
  exigeTransacao(sql);
  const std::string texto = paraServidor(sql, sql);
  // One round trip for the usual statement; one that returns values (a
  // select, RETURNING, a procedure with outputs) is prepared and run instead.
  bool devolveValores = false;
  comLimite(limite, sql, [&](Status& s) {
    isc_dsql_execute_immediate(&s, &db_, &tr_, 0, texto.c_str(), kDialeto, nullptr);
    if (s.falhou() && s.tem(isc_dsql_sqlda_err)) {
      devolveValores = true;
      s = Status{};
    }
  });
  if (!devolveValores) return;
  CursorFB c(*this, limite);
  c.prepara(texto, sql);
  comLimite(limite, sql, [&](Status& s) { c.executaDescartando(s); });
}

std::unique_ptr<Cursor> ConexaoFB::abre(const std::string& sql, Limite limite) {
  exigeTransacao(sql);
  auto cursor = std::make_unique<CursorFB>(*this, limite);
  cursor->prepara(paraServidor(sql, sql), sql);
  comLimite(limite, sql, [&](Status& s) { cursor->executa(s); }, cursor->cancelado());
  return cursor;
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

std::unique_ptr<Conexao> conectaFB(const Parametros& p) {
  using namespace fb;
  std::vector<char> dpb = {isc_dpb_version1};
  if (p.tem("User_name")) poeTexto(dpb, isc_dpb_user_name, paraServidor(p.valor("User_name"), {}));
  if (p.tem("Password")) {
    try {
      poeTexto(dpb, isc_dpb_password, paraServidor(p.valor("Password"), {}));
    } catch (const EDatabaseError& e) {
      // Not the character itself: it is part of a secret.
      throw EDatabaseError(std::string("A senha tem um caractere que a página de código da conexão (") +
                               kConjuntoCaracteres + ") não representa",
                           e.codigo());
    }
  }
  poeTexto(dpb, isc_dpb_lc_ctype, kConjuntoCaracteres);
  poeNumero(dpb, isc_dpb_sql_dialect, kDialeto);
  poeNumero(dpb, isc_dpb_connect_timeout, 30);
  const std::string endereco = paraServidor(enderecoFB(p), {});
  Status s;
  isc_db_handle db = 0;
  isc_attach_database(&s, 0, endereco.c_str(), &db, static_cast<short>(dpb.size()), dpb.data());
  if (s.falhou()) throw erro(s, {});
  return std::make_unique<ConexaoFB>(db);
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
