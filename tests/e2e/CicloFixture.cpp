#include "tests/e2e/CicloFixture.h"

#include "api/ConfigCliente.h"
#include "base/CodePage.h"
#include "base/Texto.h"
#include "db/TIDatabase.h"
#include "db/TIQuery.h"
#include "erp/LogOperacao.h"
#include "flows/FluxosERP.h"
#include "service/ciclo/CicloIntegracao.h"
#include "settings/ConfigServico.h"

#include <sys/stat.h>

#include <sstream>

namespace norva::testing {

CicloTest::CicloTest() : base_(*GetParam()) {
  sandbox::SandboxOptions o;
  o.dir = pastaPlataforma_.path();
  // The stand-in's tokens age on the test's clock.
  o.clock = [relogio = &clock()] { return std::chrono::milliseconds(relogio->now().toMillis()); };
  plataforma_ = std::make_unique<sandbox::PlatformSandbox>(o);
  const auto& c = plataforma_->credentials();
  writeFile(home() / "Config.ini", "[Servico]\r\nChave_Cliente=" + c.clientKey +
                                       "\r\nEmpresa=_01\r\nIntervalo=1000\r\nEndereco=" + plataforma_->baseUrl() +
                                       "\r\n");
  escreveTIIni(base_.senha());

  auto& estado = servico_.estado();
  estado.api = api::EstadoApi::de(settings::lerConfiguracaoServico());
  estado.cliente.tokenEndpoint = plataforma_->tokenUrl();
  estado.cliente.clientId = c.clientId;
  estado.cliente.clientSecret = c.clientSecret;
  estado.cliente.audience = c.audience;
  estado.cliente.http.caBundle = plataforma_->caFile().string();
  servico_.defineCiclo(
      std::make_unique<service::CicloIntegracao>(servico_, std::make_unique<flows::FluxosERP>()));
  servico_.Timer1.Enabled = true;
}

void CicloTest::escreveTIIni(const std::string& senha, const std::string& banco) {
  const std::string servidor = base_.servidorTIIni();
  // An empty banco falls back to the test database's own name; pg() picks "Postgres", anything
  // else "firebird".
  writeFile(home() / "TI.ini", "[Banco]\r\nversao=3.0\r\nbanco=" + std::string(pg() ? "Postgres" : "firebird") +
                                   "\r\nservidor=" + servidor + "\r\nbase=" + (banco.empty() ? base_.banco() : banco) +
                                   "\r\nusuario=" + base_.usuario() + "\r\nsenha=" + senha + "\r\n");
}

void CicloTest::escreveCredenciais() {
  const auto& c = plataforma_->credentials();
  const auto arquivo = home() / "credenciais.ini";
  writeFile(arquivo, "");
  ::chmod(arquivo.c_str(), 0600);
  writeFile(arquivo, "[Credenciais]\r\ntoken_endpoint=" + plataforma_->tokenUrl() + "\r\nclient_id=" + c.clientId +
                         "\r\nclient_secret=" + c.clientSecret + "\r\naudience=" + c.audience +
                         "\r\nca_bundle=" + plataforma_->caFile().string() + "\r\n");
}

void CicloTest::criaEsquema(amostra::Opcoes o, const std::string& serie) {
  std::vector<std::string> comandos = amostra::comandosEsquema(banco(), o);
  // EMPRESA gets its '_01' row only with shared tables, matching Empresa=_01 in Config.ini.
  if (o.tabelasCompartilhadas) {
    comandos.push_back("INSERT INTO EMPRESA (EMP_PAT, EMP_NOME, EMP_CNPJ, EMP_CONTR_SERIE) VALUES ('_01', "
                       "'Empresa', '12.345.678/0001-95', " + base::sqlQuote(serie) + ")");
  }
  executa(comandos);
  // The integration columns, as the service's schema upgrade adds them, so
  // rows can be inserted in any state.
  executa({"ALTER TABLE NOTA_XML_01 ADD STATUS_DOMINIO VARCHAR(1)",
           "ALTER TABLE NOTA_XML_01 ADD PROTOCOLO_DOMINIO VARCHAR(250)"});
}

void CicloTest::insere(const std::vector<Documento>& documentos) {
  // An empty field becomes SQL NULL; any other value is quoted.
  auto valor = [](const std::string& v) { return v.empty() ? std::string("NULL") : base::sqlQuote(v); };
  std::vector<std::string> comandos;
  // NSU restarts at 1 on every call, so the first row of each separate insere call gets NSU "1".
  int nsu = 0;
  for (const auto& d : documentos) {
    comandos.push_back(
        "INSERT INTO NOTA_XML_01 (NSU, CHAVE, TIPO_EMISSAO, XML, BAIXADO, IMPORTANDO, STATUS_DOMINIO, "
        "PROTOCOLO_DOMINIO) VALUES (" +
        base::sqlQuote(std::to_string(++nsu)) + ", " + base::sqlQuote(d.chave) + ", " + base::sqlQuote(d.tipo) +
        ", " + valor(d.xml) + ", " + valor(d.baixado) + ", " + valor(d.importando) + ", " + valor(d.status) +
        ", " + valor(d.protocolo) + ")");
  }
  executa(comandos);
}

void CicloTest::executa(const std::vector<std::string>& comandos) { executaNaBase(base_, comandos); }

std::vector<std::vector<std::string>> CicloTest::consulta(const std::string& sql) {
  db::TTIDatabase banco;
  base_.configura(banco);
  banco.SetConnected(true);
  std::vector<std::vector<std::string>> linhas;
  {
    db::TTIQuery q;
    q.SetDatabase(&banco);
    q.SQL().Add(sql);
    q.Open();
    while (!q.Eof()) {
      std::vector<std::string> linha;
      for (std::size_t i = 0; i < q.FieldCount(); ++i) {
        // NULL is rendered "<null>", so an empty string and NULL stay apart.
        linha.push_back(q.Fields(i).IsNull() ? "<null>" : q.Fields(i).AsString());
      }
      linhas.push_back(std::move(linha));
      q.Next();
    }
  }
  banco.SetConnected(false);
  return linhas;
}

std::map<std::string, std::pair<std::string, std::string>> CicloTest::estadoDocumentos() {
  std::map<std::string, std::pair<std::string, std::string>> m;
  for (const auto& l : consulta("SELECT CHAVE, TIPO_EMISSAO, STATUS_DOMINIO, PROTOCOLO_DOMINIO FROM NOTA_XML_01")) {
    // Each row needs at least four columns; ("S1","0") gives key "S1/0", and a repeated key keeps
    // the last row read.
    m[l[0] + "/" + l[1]] = {l[2], l[3]};
  }
  return m;
}

std::vector<std::string> CicloTest::linhasLog() const { return mensagensDoLog(erp::arquivoLogDoDia()); }

std::vector<std::string> CicloTest::linhasLog(const std::string& prefixo) const {
  std::vector<std::string> r;
  // Lines keep the log's order; only those starting with prefixo are kept.
  for (auto& l : linhasLog()) {
    if (l.starts_with(prefixo)) r.push_back(l);
  }
  return r;
}

std::string CicloTest::xml(const std::string& numero, const std::string& serie) {
  // xml("11", "1") yields <serie>1</serie><nNF>11</nNF><mod>55</mod> inside ide; an empty argument
  // omits its element.
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc><NFe><infNFe><ide>";
  if (!serie.empty()) s += "<serie>" + serie + "</serie>";
  if (!numero.empty()) s += "<nNF>" + numero + "</nNF>";
  return s + "<mod>55</mod></ide></infNFe></NFe></nfeProc>";
}

// Each instantiated test is named after its backend's nome.
std::string nomeDoBackend(const ::testing::TestParamInfo<const Backend*>& i) { return i.param->nome; }

}  // namespace norva::testing
