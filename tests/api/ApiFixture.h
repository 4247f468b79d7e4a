#pragma once
// A temporary home folder, the platform stand-in on loopback with its own test
// CA, and a client configured to trust that CA and nothing else.
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/ClientePlataforma.h"
#include "erp/LogIntegracao.h"
#include "tests/support/TempHome.h"
#include "tools/platform-sandbox/PlatformSandbox.h"

namespace norva::testing {

// Stands for the ERP's LOG_INTEGRACAO table: records the probes and the rows.
class LogErpGravado final : public erp::LogIntegracaoERP {
 public:
  struct Linha {
    std::string sChave, sIntegracao, sEvento, sMensagem;
    erp::TStatusLogERP oStatus;
    std::string pEmp;
    bool operator==(const Linha&) const = default;
  };

  bool tabelaExiste = true;
  std::string falhaSondagem;  // when set, the probe raises with this message
  std::vector<std::string> sondagens;
  std::vector<Linha> linhas;

  bool ExisteTabelaERP(const std::string& sTabela) override {
    sondagens.push_back(sTabela);
    if (!falhaSondagem.empty()) throw std::runtime_error(falhaSondagem);
    return tabelaExiste;
  }
  void GeraLogERP(const std::string& sChave, const std::string& sIntegracao, const std::string& sEvento,
                  const std::string& sMensagem, erp::TStatusLogERP oStatus, const std::string& pEmp) override {
    linhas.push_back({sChave, sIntegracao, sEvento, sMensagem, oStatus, pEmp});
  }
};

// An error row as the client writes it for company "01".
LogErpGravado::Linha linhaErro(const std::string& evento, const std::string& mensagem);

class ApiTest : public TempHomeTest {
 protected:
  ApiTest();

  sandbox::PlatformSandbox& plataforma() { return *plataforma_; }
  api::ClientePlataforma cliente() { return api::ClientePlataforma(estado, &logErp, config); }

  // Today's operation log, one text per line, without the time and "|".
  std::vector<std::string> linhasLog() const;
  void apagaLog() const;
  std::string valorConfig(const std::string& chave) const;
  // The *.xml files in the home folder.
  std::vector<std::string> arquivosXml() const;
  // "Caminho que salva o token: <home>/"
  std::string linhaCaminho() const;

  // A token and an integration key really obtained from the stand-in.
  void obtemCredenciais();

  api::EstadoApi estado;
  LogErpGravado logErp;
  api::ConfigCliente config;

 private:
  TempDir pastaPlataforma_;
  std::unique_ptr<sandbox::PlatformSandbox> plataforma_;
};

// A loopback port nothing listens on.
int portaFechada();

// The same secret with its first character changed: always a different value, whatever the
// stand-in drew (a fixed "x" in its place matched the drawn one time in 64).
std::string outroSegredo(std::string segredo);

}  // namespace norva::testing
