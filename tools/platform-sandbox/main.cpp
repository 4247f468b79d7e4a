// platform-sandbox: runs the local stand-in for the accounting platform until
// SIGINT or SIGTERM. See docs/api.md.
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/platform-sandbox/PlatformSandbox.h"

namespace {

// Printed to stdout on --help, and to stderr with exit status 2 after an option error.
constexpr const char* kUsage =
    "usage: platform-sandbox [--dir DIR] [--port-file FILE] [--client-id ID] [--client-secret SECRET]\n"
    "                        [--audience UUID] [--client-key KEY] [--cert-name NAME]...\n"
    "Serves the platform's token, activation and batch endpoints over HTTPS on 127.0.0.1, on a port\n"
    "the system picks. Writes DIR/ca.pem (the test CA to trust), DIR/port and DIR/sandbox.env\n"
    "(owner-only: the settings that point the service at it, and SANDBOX_CONTROL_TOKEN, the bearer\n"
    "value its /_sandbox/ control routes require). Values not given are drawn at random.\n";

void writeFile(const std::filesystem::path& p, const std::string& text, bool ownerOnly) {
  // An owner-only file is owner-only before its first byte is written (and
  // an older file of that name, whatever its mode, is narrowed first), so
  // its secrets are never readable by others, not even for a moment.
  const mode_t mode = ownerOnly ? 0600 : 0644;
  // The mode applies only when the file is created, and the umask may narrow it further.
  // O_NOFOLLOW makes open fail when the last path component is a symbolic link, and O_TRUNC
  // discards an older file's content.
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) throw std::runtime_error("cannot write " + p.string());
  // Files that are not owner-only skip fchmod, so an existing one keeps whatever mode it had.
  bool ok = !ownerOnly || ::fchmod(fd, mode) == 0;
  std::size_t written = 0;
  // Loops over short writes and retries on EINTR; a write returning zero counts as failure, so the
  // loop cannot spin.
  while (ok && written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) written += static_cast<std::size_t>(n);
  }
  // The descriptor is closed even after a failed write, and a close error also counts, since write
  // errors can surface only there.
  ok = ::close(fd) == 0 && ok;
  if (!ok) throw std::runtime_error("cannot write " + p.string());
}

}  // namespace

int main(int argc, char** argv) {
  using norva::sandbox::PlatformSandbox;
  norva::sandbox::SandboxOptions options;
  std::filesystem::path portFile;
  std::vector<std::string> names;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Consumes the next argument as this option's value; when none is left it reports and exits
    // with status 2. A repeated option keeps its last value, except --cert-name, which
    // accumulates.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "platform-sandbox: " << arg << " needs a value\n" << kUsage;
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--dir")
      options.dir = value();
    else if (arg == "--port-file")
      portFile = value();
    else if (arg == "--client-id")
      options.credentials.clientId = value();
    else if (arg == "--client-secret")
      options.credentials.clientSecret = value();
    else if (arg == "--audience")
      options.credentials.audience = value();
    else if (arg == "--client-key")
      options.credentials.clientKey = value();
    else if (arg == "--cert-name")
      names.push_back(value());
    else if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    } else {
      std::cerr << "platform-sandbox: unknown option " << arg << "\n" << kUsage;
      return 2;
    }
  }
  // Without any --cert-name, the options keep whatever certificate names they already hold.
  if (!names.empty()) options.certificateNames = names;

  // The signals are taken by sigwait below; block them before any thread starts.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // Threads created later inherit this mask, so neither signal is delivered to them and both are
  // left for sigwait.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  try {
    if (options.dir.empty()) {
      std::string tmpl = (std::filesystem::temp_directory_path() / "platform-sandbox-XXXXXX").string();
      // mkdtemp replaces the XXXXXX in place and creates the folder with mode 0700, which is why
      // the writable string buffer is passed.
      if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
      options.dir = tmpl;
    }
    // Built only after options.dir is settled, since the options, folder included, are handed to
    // it.
    PlatformSandbox sandbox(options);
    const auto& c = sandbox.credentials();
    // SANDBOX_CHAVE_CLIENTE stays the last line: scripts wait for it to know
    // that the file is complete.
    const std::string env = "# platform-sandbox at " + sandbox.baseUrl() +
                            "\n# Config.ini: Endereco=" + sandbox.baseUrl() + "  Chave_Cliente=" + c.clientKey +
                            "\nNORVA_TOKEN_ENDPOINT=" + sandbox.tokenUrl() + "\nNORVA_CLIENT_ID=" + c.clientId +
                            "\nNORVA_CLIENT_SECRET=" + c.clientSecret + "\nNORVA_AUDIENCE=" + c.audience +
                            "\nNORVA_CA_BUNDLE=" + sandbox.caFile().string() +
                            "\nSANDBOX_ENDERECO=" + sandbox.baseUrl() +
                            "\nSANDBOX_CONTROL_TOKEN=" + sandbox.controlToken() +
                            "\nSANDBOX_CHAVE_CLIENTE=" + c.clientKey + "\n";
    // Owner-only because it holds the client secret and the control token; the port files hold no
    // secret.
    writeFile(options.dir / "sandbox.env", env, true);
    writeFile(options.dir / "port", std::to_string(sandbox.port()) + "\n", false);
    // The extra port file, when one is asked for, gets the same single line, for example 8443
    // followed by a newline.
    if (!portFile.empty()) writeFile(portFile, std::to_string(sandbox.port()) + "\n", false);
    // Printed only after every file is written, so a reader of this output finds them complete.
    std::cout << "platform-sandbox listening on " << sandbox.baseUrl() << "\n"
              << "  folder:         " << options.dir.string() << "\n"
              << "  CA to trust:    " << sandbox.caFile().string() << "\n"
              << "  token endpoint: " << sandbox.tokenUrl() << "\n"
              << "  settings:       " << (options.dir / "sandbox.env").string() << "\n"
              << std::flush;
    int received = 0;
    // Returns with whichever of SIGINT or SIGTERM arrives first; the signal is stored in received,
    // which is not used further.
    sigwait(&signals, &received);
    std::cout << "platform-sandbox: stopping" << std::endl;
    sandbox.stop();
  } catch (const std::exception& e) {
    std::cerr << "platform-sandbox: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
