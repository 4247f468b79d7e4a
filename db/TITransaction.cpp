/*
 * Attaches a transaction object to at most one database connection and passes starting, committing
 * and rolling back on to that connection. SetConnection keeps the connection's transacoes_ list
 * and its transacao_ pointer in step with this object. The destructor detaches through
 * SetConnection, so the connection keeps no pointer to a destroyed transaction. Every operation
 * except Active goes through exigeConexao, which throws a usage error when no connection is
 * attached.
 */
#include "db/TITransaction.h"

#include "db/TIDatabase.h"

#include "db/drivers/Driver.h"

#include <algorithm>

namespace norva::db {

TTICustomTransaction::TTICustomTransaction() {
  opcoes_.AutoCommit = false;
  opcoes_.AutoStart = true;
  opcoes_.AutoStop = false;
  opcoes_.Isolation = xiReadCommitted;
  opcoes_.DisconnectAction = xdCommit;
  opcoes_.StopOptions = {xoIfAutoStarted};
}

TTICustomTransaction::~TTICustomTransaction() { SetConnection(nullptr); }

void TTICustomTransaction::SetConnection(TTICustomDatabase* conexao) {
  if (conexao_ != nullptr) {
    auto& v = conexao_->transacoes_;
    // Erase-remove drops every entry for this object, and transacao_ is cleared too, so the old
    // connection keeps no pointer to it.
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
    if (conexao_->transacao_ == this) conexao_->transacao_ = nullptr;
  }
  conexao_ = conexao;
  if (conexao_ != nullptr) conexao_->transacoes_.push_back(this);
}

TTICustomDatabase& TTICustomTransaction::exigeConexao() const {
  if (conexao_ == nullptr) throw EDatabaseError("A transação não tem conexão", kCodigoUso);
  return *conexao_;
}

bool TTICustomTransaction::Active() const { return conexao_ != nullptr && conexao_->InTransaction(); }

void TTICustomTransaction::StartTransaction() {
  auto& c = exigeConexao();
  auto& d = c.conexao();
  if (d.transacaoAtiva()) throw EDatabaseError("A transação já está ativa", kCodigoUso);
  // xiSerializible maps to Serializavel, and xiSnapshot and xiRepeatableRead both map to
  // Instantaneo. Every other value, xiDirtyRead and xiUnspecified included, maps to
  // LeituraConfirmada.
  d.iniciaTransacao(opcoes_.Isolation == xiSerializible ? drivers::Isolamento::Serializavel
                    : (opcoes_.Isolation == xiSnapshot || opcoes_.Isolation == xiRepeatableRead)
                        ? drivers::Isolamento::Instantaneo
                        : drivers::Isolamento::LeituraConfirmada,
                    opcoes_.ReadOnly);
}

void TTICustomTransaction::Commit() { exigeConexao().Commit(); }
void TTICustomTransaction::Rollback() { exigeConexao().Rollback(); }
void TTICustomTransaction::CommitRetaining() { exigeConexao().CommitRetaining(); }
void TTICustomTransaction::RollbackRetaining() { exigeConexao().RollbackRetaining(); }

}  // namespace norva::db
