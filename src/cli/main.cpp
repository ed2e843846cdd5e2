// kelvane-mix: the mix engine from the command line, for batches, scripts and job queues.
// `kelvane-mix --help` says how to call it; docs/kelvane-mix.1 is its manual page.
#include <QCoreApplication>

#include <signal.h>

#include <atomic>
#include <map>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "cli/cli_codes.h"
#include "cli/command_line.h"
#include "cli/compressor_choice.h"
#include "cli/outputs.h"
#include "cli/stderr_capture.h"
#include "cli/text_forms.h"
#include "platform/imaging/bitmap.h"
#include "platform/imaging/imaging_startup.h"

#ifndef KELVANE_VERSION
#define KELVANE_VERSION "unknown"
#endif

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// The batch goes on while this reads 1. Written from the signal handler: lock-free.
std::atomic<std::uint8_t> running{1};
static_assert(std::atomic<std::uint8_t>::is_always_lock_free);
volatile sig_atomic_t stopSignal = 0;

// Ctrl-C, SIGTERM and SIGHUP (the terminal closed, the session ended) stop every mix at its next
// frame; the handler is then reset, so that a second one ends the program at once (a later run
// removes what that leaves).
void OnStopSignal(int signal) {
  stopSignal = signal;
  running.store(0);
}

void InstallSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  // SA_RESTART: a write of a JSON line that waits on a full pipe goes on after the signal
  // instead of failing half written.
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  // A wrapper that stops reading the JSON lines must not kill the batch mid-write.
  signal(SIGPIPE, SIG_IGN);
  // A write past the file size limit (ulimit -f) then fails with EFBIG, and that source is told
  // "file too large" like any failed write, instead of the process dying of SIGXFSZ.
  signal(SIGXFSZ, SIG_IGN);
}

int Usage(const std::string& error) {
  std::fprintf(stderr, "kelvane-mix: %s\n", cli::OneLine(error).c_str());
  return kExitUsage;
}

// Qt's messages, and libpng's, which Qt's PNG reader passes on as warnings ("libpng error: ..."
// for a damaged picture), are not for the user: what went wrong reaches them once, as the
// reason of the failure. Only a fatal one is said, as Qt ends the program after it.
void DropLibraryMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtFatalMsg) std::fprintf(stderr, "kelvane-mix: %s\n", message.toLocal8Bit().constData());
}

}  // namespace

int main(int argc, char** argv) {
  qInstallMessageHandler(DropLibraryMessages);
  const platform::Result<cli::CommandLine> parsed = cli::ParseCommandLine({argv + 1, argv + argc});
  if (!parsed) return Usage(parsed.error().message());
  const cli::CommandLine& line = *parsed;

  switch (line.action) {
    case cli::CommandLine::Action::Help:
      std::fputs(cli::HelpText().c_str(), stdout);
      return 0;
    case cli::CommandLine::Action::Version:
      std::printf("kelvane-mix %s\n", KELVANE_VERSION);
      return 0;
    case cli::CommandLine::Action::ListCodecs:
      std::fputs(cli::CodecTable(codec::InstalledCompressors(true)).c_str(), stdout);
      return 0;
    case cli::CommandLine::Action::Mix: break;
  }

  // The compressor asked for, or each container's own where none is; each is found, and its
  // settings checked, before any work.
  const std::vector<codec::CompressorInfo> installed = codec::InstalledCompressors(true);
  std::map<std::string, codec::CompressOptions> settingsOf;  // by the name the compressor was found by
  auto compressionNamed = [&](const std::string& name) -> platform::Result<codec::CompressOptions> {
    if (auto known = settingsOf.find(name); known != settingsOf.end()) return known->second;
    const std::optional<codec::CompressorInfo> compressor = cli::FindCompressor(installed, name);
    if (!compressor)
      return platform::Error(cli::CLI_E_USAGE,
                             "no installed compressor is called '" + name + "' (kelvane-mix --list-codecs lists them)");
    std::vector<std::string> ignored;
    const codec::CompressOptions options = cli::MakeCompressOptions(
        *compressor, {line.quality, line.keyFrameEvery, line.dataRate}, &ignored);
    for (const auto& option : ignored)
      std::fprintf(stderr, "kelvane-mix: warning: %s does not honour %s; it is ignored\n", compressor->name.c_str(),
                   option.c_str());
    return settingsOf.emplace(name, options).first->second;
  };
  if (!line.codec.empty()) {
    if (const auto named = compressionNamed(line.codec); !named) return Usage(named.error().message());
  }

  const platform::Result<std::vector<cli::PlannedOutput>> plan = cli::PlanOutputs(line);
  if (!plan) return Usage(plan.error().message());
  // Each output container's compressor is settled here, on this thread: the mixes run on several
  // threads and only read what is settled.
  auto compressorNameFor = [&](media::Container container) {
    return line.codec.empty() ? cli::DefaultCodecFor(container) : line.codec;
  };
  for (const cli::PlannedOutput& p : *plan) compressionNamed(compressorNameFor(p.container));

  InstallSignalHandlers();
  // Qt's image readers (the picture's formats) need the application object; no display.
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  QCoreApplication app(qtArgc, qtArgv);

  const platform::Result<imaging::ImagingHold> imagingServices = imaging::StartImaging();
  if (!imagingServices) {
    std::fprintf(stderr, "kelvane-mix: the imaging services cannot start\n");
    return kExitFailed;
  }
  std::shared_ptr<const imaging::Bitmap> picture;
  if (!line.picture.empty()) {
    cli::StderrCapture libraryLines;
    platform::Result<std::shared_ptr<const imaging::Bitmap>> loaded = cli::LoadPicture(line.picture);
    const std::string said = libraryLines.Take();
    if (!loaded) {
      const platform::Error problem = said.empty() ? loaded.error() : loaded.error().With("(" + said + ")");
      std::fprintf(stderr, "kelvane-mix: %s: %s\n", cli::QuoteName(line.picture).c_str(), problem.message().c_str());
      return kExitFailed;
    }
    picture = std::move(*loaded);
  }
  auto compression = [&](media::Container container) {
    const auto settled = settingsOf.find(compressorNameFor(container));
    return settled != settingsOf.end() ? settled->second : codec::CompressOptions{};
  };
  const cli::BatchCounts counts = cli::RunBatch(line, *plan, picture, compression, running);
  if (stopSignal != 0) return 128 + stopSignal;
  return counts.failed > 0 ? kExitFailed : 0;
}
