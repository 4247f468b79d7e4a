#pragma once
// The service object: its names, its start and stop handlers and the timer
// that drives the integration cycle. The host (ServiceHost) calls the handlers
// and delivers the timer's ticks; the object itself knows nothing of the
// platform it runs on.
#include "service/ciclo/Ciclo.h"
#include "service/ciclo/EstadoProcesso.h"
#include "service/hospedeiro/NomesServico.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace norva::service {

class TNorvaIntegraCont {
 public:
  // The periodic timer: disabled until the start handler arms it. An interval
  // of 0 never fires.
  struct Timer {
    bool Enabled = false;
    std::chrono::milliseconds Interval{10000};
  };

  // `ciclo` runs one pass per type code; may be null (a tick then only counts).
  explicit TNorvaIntegraCont(std::unique_ptr<Ciclo> ciclo = nullptr);

  // The pass object, for when it needs the service object to be built first.
  void defineCiclo(std::unique_ptr<Ciclo> ciclo) { ciclo_ = std::move(ciclo); }

  std::string Name = kNomePadrao;
  std::string DisplayName = kNomeExibicaoPadrao;
  Timer Timer1;

  // Whether a stop was requested; the host sets it. A pass asks it between
  // rows, and a tick starts no further pass once it answers true.
  std::function<bool()> ParadaSolicitada = [] { return false; };

  // Called after every tick, once the monitoring files are written, with
  // the state as the tick left it (the status page takes its snapshot here).
  // Runs on the tick's thread: it must not wait for anything slow.
  std::function<void(const EstadoProcesso&)> AoPublicar;

  // The creation handler: takes the names the platform registered this copy
  // under (nomesRegistrados()); without any, the defaults stand.
  void ServiceCreate(const std::optional<NomesServico>& registrados);

  // Reads Config.ini and the protected settings, writes the two start-up lines
  // and the line with the service's names, and arms the timer. Raises SettingsError (the start fails) on a setting
  // that cannot be used. The 7 s wait before it is the host's.
  void ServiceStart(bool& Started);
  void ServiceStop(bool& Stopped);

  // One tick: the cycle counter goes up, the first tick of a day prunes the
  // daily logs (PodaLogs.h), and one pass per type code runs, in the order of
  // flows::TiposDocumento;
  // then Logs/estado.json and Logs/norva_integra.prom tell monitoring how it
  // went.
  void Timer1Timer();

  // One pass of the integration cycle for the type code; never raises.
  void CriaCiclo(const std::string& psTipoEmissao);

  EstadoProcesso& estado() { return estado_; }
  const EstadoProcesso& estado() const { return estado_; }

 private:
  EstadoProcesso estado_;
  std::unique_ptr<Ciclo> ciclo_;
};

}  // namespace norva::service
