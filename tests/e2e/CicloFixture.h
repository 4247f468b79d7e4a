#pragma once
// One company's service on a throwaway ERP database made from the sample
// schema, with the platform stand-in on loopback. The service object is the
// real one with the real pass; tests call its tick directly and read the
// database, the stand-in's records and the operation log afterwards.
#include "service/ciclo/TNorvaIntegraCont.h"
#include "tests/db/Backends.h"
#include "tests/support/TempHome.h"
#include "tools/erp-sample/AmostraERP.h"
#include "tools/platform-sandbox/PlatformSandbox.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace norva::testing {

class CicloTest : public TempHomeTest, public ::testing::WithParamInterface<const Backend*> {
 protected:
  CicloTest();

  bool pg() const { return GetParam()->driver == "PG"; }
  amostra::Banco banco() const { return pg() ? amostra::Banco::PostgreSQL : amostra::Banco::Firebird; }

  // The sample tables (no rows), EMPRESA's row with the series flag, and the
  // documents given.
  void criaEsquema(amostra::Opcoes o = {}, const std::string& serie = "N");
  struct Documento {
    std::string chave, tipo, xml;
    std::string baixado, importando, status, protocolo;  // "" for NULL
  };
  void insere(const std::vector<Documento>& documentos);

  // Statements run on a connection of their own, committed.
  void executa(const std::vector<std::string>& comandos);
  // Rows of a select, every column as text ("<null>" for NULL).
  std::vector<std::vector<std::string>> consulta(const std::string& sql);
  // NOTA_XML_01 by CHAVE and TIPO_EMISSAO ("CHAVE/T") -> {status, protocol}.
  std::map<std::string, std::pair<std::string, std::string>> estadoDocumentos();

  // TI.ini for the test database, or for another database name on its server.
  void escreveTIIni(const std::string& senha, const std::string& banco = {});
  // credenciais.ini for the stand-in, as norva-integra run as a process
  // reads it; owner-only before its first byte, as it holds the client secret.
  void escreveCredenciais();
  // Today's operation log lines, without their times.
  std::vector<std::string> linhasLog() const;
  // The lines that begin with `prefixo`.
  std::vector<std::string> linhasLog(const std::string& prefixo) const;

  // A document XML with the given nNF and serie (an empty number: no nNF).
  static std::string xml(const std::string& numero, const std::string& serie);

  sandbox::PlatformSandbox& plataforma() { return *plataforma_; }
  service::TNorvaIntegraCont& servico() { return servico_; }

  BaseDeTeste base_;

 private:
  TempDir pastaPlataforma_;
  std::unique_ptr<sandbox::PlatformSandbox> plataforma_;
  service::TNorvaIntegraCont servico_;
};

std::string nomeDoBackend(const ::testing::TestParamInfo<const Backend*>& i);

}  // namespace norva::testing
