#pragma once
// The end-to-end cycle fixture with the service's database link through a
// TcpRelay: TI.ini names the relay's port instead of the server's, so a test
// can refuse, cut or freeze the service's connection while the fixture's own
// reads (consulta, the invariant) go straight to the server. Database
// servers only: the embedded engine has no link to relay.
//
// A cut can be armed for the moment a given request reaches the platform
// stand-in (an upload of a file, the status request of a batch): the relay
// then cuts the service's database link at the n-th chunk the service sends
// after that moment, so the point of the pass where the link breaks is
// chosen by n.
#include "db/TIDatabase.h"
#include "tests/e2e/CicloFixture.h"
#include "tests/faults/Invariante.h"
#include "tests/support/TcpRelay.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace norva::testing {

class CicloComRelayTest : public CicloTest {
 protected:
  CicloComRelayTest();
  ~CicloComRelayTest() override;

  TcpRelay& relay() { return *relay_; }
  // The invariant's reads, on a connection of the fixture's own straight to
  // the server, kept open between reads (each read ends its transaction).
  invariante::Consulta consultaDireta();
  // Statements run and committed on that same connection (cheaper than a
  // connection each, as CicloTest::executa makes, when a test runs many).
  void executaDireto(const std::vector<std::string>& comandos);

  using Gatilho = std::function<bool(const sandbox::ReceivedRequest&)>;
  // The first request that `gatilho` picks arms the relay's cut at the n-th
  // chunk from then on; until desarma() nothing else arms it again.
  void armaAoChegar(Gatilho gatilho, std::size_t n, TcpRelay::Cut como);
  // Lifts the rule (spent or not) and the stand-in's observer.
  void desarma();
  // Whether the armed cut happened.
  bool cortou() const { return relay_->chunkCutDone(); }
  // The file of the last upload that reached the stand-in before the cut,
  // since the last armaAoChegar: the document or settlement in hand when the
  // link broke ("" when none).
  std::string emMaosNoCorte() const;

  static Gatilho envioDe(const std::string& arquivo);
  static Gatilho consultaDe(const std::string& lote);

 private:
  std::unique_ptr<TcpRelay> relay_;
  db::TTIDatabase& direta();

  std::unique_ptr<db::TTIDatabase> leitura_;
  mutable std::mutex m_;
  bool armado_ = false;
  std::string emMaos_;
};

}  // namespace norva::testing
