/*
 * Replays captured Firebird connections with the bare client API. BaseFB owns an attachment and
 * its transaction, and ComandoFB owns one statement on it. Both release their handles when
 * destroyed, so an error thrown by exigeFB still detaches. Selections are prepared, bound,
 * executed and fetched to the end; changes run as immediate executes, each followed by a retaining
 * commit.
 */
#include "bench/ciclo/Bruto.h"

#include <ibase.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace norva::bench {
namespace {

// ---- Firebird ----

struct StatusFB {
  ISC_STATUS v[ISC_STATUS_LENGTH] = {};
  // Failure is the isc_arg_gds marker (1) first with a nonzero error code after it; the zeroed
  // vector reads as success.
  bool falhou() const { return v[0] == 1 && v[1] != 0; }
};

void exigeFB(const StatusFB& s, const std::string& onde) {
  if (!s.falhou()) return;
  char texto[512] = {};
  const ISC_STATUS* p = s.v;
  fb_interpret(texto, sizeof texto, &p);
  throw std::runtime_error("bruto FB: " + onde + ": " + texto);
}

class BaseFB {
 public:
  explicit BaseFB(const ConexaoCapturada& cc) {
    StatusFB s;
    isc_attach_database(s.v, 0, cc.enderecoFB.c_str(), &db_, static_cast<short>(cc.dpbFB.size()), cc.dpbFB.data());
    exigeFB(s, "attach");
  }
  ~BaseFB() {
    StatusFB s;
    // The rollback undoes what the open transaction did since its last retaining commit; with no
    // transaction started the handle is still 0 and only the detach runs.
    if (tr_ != 0) isc_rollback_transaction(s.v, &tr_);
    isc_detach_database(s.v, &db_);
  }
  BaseFB(const BaseFB&) = delete;
  BaseFB& operator=(const BaseFB&) = delete;

  void inicia() {
    char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_nowait};
    StatusFB s;
    isc_start_transaction(s.v, &tr_, 1, &db_, static_cast<unsigned short>(sizeof tpb), tpb);
    exigeFB(s, "start");
  }
  isc_db_handle* db() { return &db_; }
  isc_tr_handle* tr() { return &tr_; }

 private:
  isc_db_handle db_ = 0;
  isc_tr_handle tr_ = 0;
};

class ComandoFB {
 public:
  explicit ComandoFB(BaseFB& base) {
    StatusFB s;
    isc_dsql_allocate_statement(s.v, base.db(), &st_);
    exigeFB(s, "allocate");
  }
  ~ComandoFB() {
    StatusFB s;
    isc_dsql_free_statement(s.v, &st_, DSQL_drop);
  }
  ComandoFB(const ComandoFB&) = delete;
  ComandoFB& operator=(const ComandoFB&) = delete;
  isc_stmt_handle* st() { return &st_; }

 private:
  isc_stmt_handle st_ = 0;
};

XSQLDA* descritor(std::unique_ptr<char[]>& area, int n) {
  // Reassigning area frees any earlier descriptor, so only the returned pointer may be used
  // afterwards.
  area = std::make_unique<char[]>(XSQLDA_LENGTH(n));
  std::memset(area.get(), 0, XSQLDA_LENGTH(n));
  auto* da = reinterpret_cast<XSQLDA*>(area.get());
  da->version = SQLDA_VERSION1;
  da->sqln = static_cast<ISC_SHORT>(n);
  return da;
}

void selecaoFB(BaseFB& base, const std::string& sql) {
  ComandoFB cmd(base);
  std::unique_ptr<char[]> area;
  XSQLDA* da = descritor(area, 20);
  StatusFB s;
  isc_dsql_prepare(s.v, base.tr(), cmd.st(), 0, sql.c_str(), 3, da);
  exigeFB(s, sql);
  // Prepare fills at most 20 column slots but reports the true count in sqld; a 25-column query
  // gets a new 25-slot descriptor and a second describe.
  if (da->sqld > da->sqln) {
    da = descritor(area, da->sqld);
    isc_dsql_describe(s.v, cmd.st(), 3, da);
    exigeFB(s, sql);
  }
  std::vector<std::unique_ptr<char[]>> dados;
  // nulos is sized once here and never grows, so the indicator addresses taken below stay valid
  // through every fetch.
  std::vector<short> nulos(static_cast<std::size_t>(da->sqld));
  for (int i = 0; i < da->sqld; ++i) {
    XSQLVAR& v = da->sqlvar[i];
    dados.push_back(std::make_unique<char[]>(static_cast<std::size_t>(v.sqllen) + sizeof(short) + 1));
    v.sqldata = dados.back().get();
    v.sqlind = &nulos[static_cast<std::size_t>(i)];
    // Setting the low bit marks each column nullable, so the library writes its null flag through
    // sqlind.
    v.sqltype |= 1;
  }
  isc_dsql_execute(s.v, base.tr(), cmd.st(), 3, nullptr);
  exigeFB(s, sql);
  while (isc_dsql_fetch(s.v, cmd.st(), 3, da) == 0) {
  }
}

}  // namespace

void conexaoBrutaFB(const ConexaoCapturada& cc) {
  BaseFB base(cc);
  base.inicia();
  for (const auto& sql : cc.selecoes) selecaoFB(base, sql);
}

void alteracoesBrutasFB(const ConexaoCapturada& cc) {
  BaseFB base(cc);
  base.inicia();
  for (const auto& sql : cc.alteracoes) {
    StatusFB s;
    isc_dsql_execute_immediate(s.v, base.db(), base.tr(), 0, sql.c_str(), 3, nullptr);
    exigeFB(s, sql);
    // The retaining commit keeps the same transaction handle for the next change, so the
    // destructor's rollback touches nothing already committed.
    isc_commit_retaining(s.v, base.tr());
    exigeFB(s, "commit");
  }
}

std::shared_ptr<void> seguraConexaoFB(const ConexaoCapturada& cc) { return std::make_shared<BaseFB>(cc); }

}  // namespace norva::bench
