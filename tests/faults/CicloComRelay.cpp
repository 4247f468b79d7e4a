#include "tests/faults/CicloComRelay.h"

#include "db/TIQuery.h"
#include "tests/db/Backends.h"

namespace norva::testing {
namespace {

bool ehEnvio(const sandbox::ReceivedRequest& r) { return r.method == "POST" && r.path == "/invoice/v3/batches"; }

// Takes the text between filename=" and the next quote in the body, "" when either is missing; a
// body with filename="D1A.xml" gives D1A.xml.
std::string arquivoDoEnvio(const sandbox::ReceivedRequest& r) {
  const std::string marca = "filename=\"";
  const auto i = r.body.find(marca);
  if (i == std::string::npos) return {};
  const auto fim = r.body.find('"', i + marca.size());
  return fim == std::string::npos ? std::string() : r.body.substr(i + marca.size(), fim - i - marca.size());
}

}  // namespace

CicloComRelayTest::CicloComRelayTest() {
  // Firebird names its port in the host part ("host/port"), PostgreSQL after a colon.
  const int porta = pg() ? base_.porta() : std::stoi(variavel("NORVA_TEST_FB_PORT"));
  relay_ = std::make_unique<TcpRelay>(base_.host(), porta);
  const std::string servidor = "127.0.0.1" + std::string(pg() ? ":" : "/") + std::to_string(relay_->port());
  writeFile(home() / "TI.ini", "[Banco]\r\nversao=3.0\r\nbanco=" + std::string(pg() ? "Postgres" : "firebird") +
                                   "\r\nservidor=" + servidor + "\r\nbase=" + base_.banco() +
                                   "\r\nusuario=" + base_.usuario() + "\r\nsenha=" + base_.senha() + "\r\n");
}

// The observer's lambda captures this, so it is cleared before the fixture goes away.
CicloComRelayTest::~CicloComRelayTest() { plataforma().observe({}); }

db::TTIDatabase& CicloComRelayTest::direta() {
  if (!leitura_) {
    leitura_ = std::make_unique<db::TTIDatabase>();
    base_.configura(*leitura_);
    leitura_->SetConnected(true);
  }
  return *leitura_;
}

void CicloComRelayTest::executaDireto(const std::vector<std::string>& comandos) {
  for (const auto& c : comandos) executaComitado(direta(), c);
  direta().Commit();  // no transaction of the test's stays open beside the service's
}

invariante::Consulta CicloComRelayTest::consultaDireta() {
  return [this](const std::string& sql) {
    direta();
    std::vector<std::vector<std::string>> linhas;
    try {
      db::TTIQuery q;
      q.SetDatabase(leitura_.get());
      q.SQL().Add(sql);
      q.Open();
      for (; !q.Eof(); q.Next()) {
        auto& linha = linhas.emplace_back();
        for (std::size_t i = 0; i < q.FieldCount(); ++i)
          linha.push_back(q.Fields(i).IsNull() ? "<null>" : q.Fields(i).AsString());
      }
    } catch (...) {
      // A failed read rolls back before rethrowing, so the kept connection holds no open
      // transaction into the next read.
      leitura_->Rollback();
      throw;
    }
    // Each read sees what is committed by then.
    leitura_->Commit();
    return linhas;
  };
}

void CicloComRelayTest::armaAoChegar(Gatilho gatilho, std::size_t n, TcpRelay::Cut como) {
  {
    std::lock_guard lock(m_);
    // Cleared before the new observer is installed, so state from an earlier arming never decides
    // this one.
    armado_ = false;
    emMaos_.clear();
  }
  // Chunk 0 lifts any rule left from before, as desarma does, until the trigger arms the real cut.
  relay_->cutAtChunk(0, como);
  plataforma().observe([this, gatilho = std::move(gatilho), n, como](const sandbox::ReceivedRequest& r) {
    std::lock_guard lock(m_);
    // Until the cut, each upload is the one in hand.
    if (ehEnvio(r) && !relay_->chunkCutDone()) emMaos_ = arquivoDoEnvio(r);
    // armado_ lets only the first matching request arm the cut; later matches return here.
    if (armado_ || !gatilho(r)) return;
    armado_ = true;
    // Returns once the relay counts from here: the service, waiting for this
    // answer, has sent nothing since.
    relay_->cutAtChunk(n, como);
  });
}

void CicloComRelayTest::desarma() {
  plataforma().observe({});
  relay_->cutAtChunk(0, TcpRelay::Cut::Drop);
}

std::string CicloComRelayTest::emMaosNoCorte() const {
  std::lock_guard lock(m_);
  return emMaos_;
}

CicloComRelayTest::Gatilho CicloComRelayTest::envioDe(const std::string& arquivo) {
  return [arquivo](const sandbox::ReceivedRequest& r) { return ehEnvio(r) && arquivoDoEnvio(r) == arquivo; };
}

CicloComRelayTest::Gatilho CicloComRelayTest::consultaDe(const std::string& lote) {
  return [lote](const sandbox::ReceivedRequest& r) {
    return r.method == "GET" && r.path == "/invoice/v3/batches/" + lote;
  };
}

}  // namespace norva::testing
