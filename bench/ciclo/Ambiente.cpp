#include "bench/ciclo/Ambiente.h"

#include "base/Runtime.h"
#include "base/Texto.h"
#include "bench/comum/ComandosBanco.h"
#include "bench/comum/HomeServico.h"
#include "db/TIDatabase.h"
#include "db/TIQuery.h"
#include "flows/FluxosERP.h"
#include "service/ciclo/CicloIntegracao.h"

#include <chrono>
#include <stdexcept>

namespace norva::bench {
namespace {

class SemPausa final : public base::Sleeper {
 public:
  // Every pause the service asks for returns at once.
  void sleep(std::chrono::milliseconds) override {}
};

// A 44-digit access key, different for every number.
std::string chaveDe(int numero) {
  std::string n = std::to_string(numero);
  // The 25-digit prefix plus the number zero-padded to 19 digits makes 44; 7 gives the prefix,
  // eighteen zeros and "7".
  return "3526111234567800019555001" + std::string(19 - n.size(), '0') + n;
}

}  // namespace

std::unique_ptr<base::RuntimeScope> runtimeSemPausas(const std::filesystem::path& home) {
  base::Runtime r;
  r.home = home;
  r.sleeper = std::make_shared<SemPausa>();
  return std::make_unique<base::RuntimeScope>(std::move(r));
}

std::unique_ptr<service::TNorvaIntegraCont> iniciaServico() {
  auto servico = std::make_unique<service::TNorvaIntegraCont>();
  servico->defineCiclo(std::make_unique<service::CicloIntegracao>(*servico, std::make_unique<flows::FluxosERP>()));
  bool iniciou = false;
  // The start reports through `iniciou`; a failed start becomes an exception, so the caller never
  // holds a service that did not start.
  servico->ServiceStart(iniciou);
  if (!iniciou) throw std::runtime_error("o serviço não iniciou");
  return servico;
}

std::string xmlDeTamanho(int numero, std::size_t bytes) {
  std::string xml = amostra::xmlNFe(chaveDe(numero), numero, 1, "12345678000195", 1234.5 + numero);
  const std::string abre = "<infAdic><infCpl>", fecha = "</infCpl></infAdic>";
  // The size with empty filler tags; when `bytes` is at or below it, the XML is returned unfilled
  // and may be longer than asked.
  const std::size_t base = xml.size() + abre.size() + fecha.size();
  if (bytes <= base) return xml;
  static const std::string frase = "Mercadoria conferida e entregue conforme pedido; sem ressalvas. ";
  std::string texto;
  while (texto.size() < bytes - base) texto += frase;
  // Whole phrases are added, then cut to exactly bytes - base; the phrase is ASCII, so the cut
  // never splits a character.
  texto.resize(bytes - base);
  xml.insert(xml.find("</infNFe>"), abre + texto + fecha);
  return xml;
}

Ambiente::Ambiente(const testing::Backend& backend)
    : backend_(backend), runtime_(runtimeSemPausas(home_.caminho())), base_(backend) {
  sandbox::SandboxOptions o;
  o.dir = pastaPlataforma_.caminho();
  plataforma_ = std::make_unique<sandbox::PlatformSandbox>(o);
  // One set of access data feeds both Config.ini and credenciais.ini.
  const AcessoPlataforma acesso = acessoDe(*plataforma_);
  gravaConfigIni(home(), acesso, std::chrono::milliseconds(100));
  gravaTIIni(home(), base_, backend);
  gravaCredenciais(home(), acesso);

  std::vector<std::string> esquema = amostra::comandosEsquema(bancoDaAmostra(backend), amostra::Opcoes{});
  esquema.push_back(
      "INSERT INTO EMPRESA (EMP_PAT, EMP_NOME, EMP_CNPJ, EMP_CONTR_SERIE) VALUES ('_01', 'Empresa', "
      "'12.345.678/0001-95', 'N')");
  // Firebird sees a new table only once its creation is committed.
  executa(esquema, 1);

  servico_ = iniciaServico();
  servico_->Timer1Timer();
  if (plataforma_->issuedIntegrationKeys().empty())
    throw std::runtime_error("o primeiro ciclo não obteve as credenciais: veja o log em " + home().string());
}

Ambiente::~Ambiente() {
  servico_.reset();
  if (plataforma_) plataforma_->stop();
}

void Ambiente::executa(const std::vector<std::string>& comandos, std::size_t porCommit) {
  db::TTIDatabase banco;
  base_.configura(banco);
  banco.SetConnected(true);
  executaEmFatias(banco, comandos, porCommit);
  banco.SetConnected(false);
}

void Ambiente::insereDocumentos(int quantos, std::size_t bytes, const std::string& tipoEmissao) {
  // In slices, so that large documents are never all in memory at once.
  constexpr int kFatia = 200;
  for (int feitos = 0; feitos < quantos; feitos += kFatia) {
    std::vector<std::string> comandos;
    for (int i = feitos; i < quantos && i < feitos + kFatia; ++i) {
      // Numbering starts at 1 and carries on from earlier calls.
      const int n = ++documentos_;
      comandos.push_back("INSERT INTO NOTA_XML_01 (NSU, CHAVE, TIPO_EMISSAO, XML) VALUES (" +
                         base::sqlQuote(std::to_string(n)) + ", " + base::sqlQuote(chaveDe(n)) + ", " +
                         base::sqlQuote(tipoEmissao.empty() ? std::to_string((n - 1) % 4) : tipoEmissao) + ", " +
                         base::sqlQuote(xmlDeTamanho(n, bytes)) + ")");
    }
    // Each slice of up to 200 statements is committed as one.
    executa(comandos, kFatia);
  }
}

void Ambiente::tornaPendentes() {
  // Clearing both integration columns on every row and emptying the log makes the next tick send
  // every document again.
  executa({"UPDATE NOTA_XML_01 SET STATUS_DOMINIO = NULL, PROTOCOLO_DOMINIO = NULL", "DELETE FROM LOG_INTEGRACAO"});
}

long Ambiente::enviados() {
  db::TTIDatabase banco;
  base_.configura(banco);
  banco.SetConnected(true);
  long n = 0;
  {
    // The query sits in its own block so it is destroyed before the connection closes.
    db::TTIQuery q;
    q.SetDatabase(&banco);
    q.SQL().Add("SELECT COUNT(*) AS N FROM NOTA_XML_01 WHERE STATUS_DOMINIO = 'I'");
    q.Open();
    n = static_cast<long>(q.FieldByName("N").AsInteger());
  }
  banco.SetConnected(false);
  return n;
}

}  // namespace norva::bench
