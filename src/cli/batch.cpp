#include "cli/batch.h"

#include <new>
#include <system_error>
#include <thread>

#include "cli/progress.h"
#include "engine/mix_engine.h"
#include "platform/imaging/bitmap.h"

namespace cli {

namespace {

// Passes the engine's events on to the progress of one file.
class FileObserver : public engine::MixObserver {
 public:
  FileObserver(Progress& progress, size_t file) : progress_(progress), file_(file) {}
  void OnFrame(long n, long total) override { progress_.Frame(file_, n, total); }
  void OnAudioChunk(long n) override { progress_.AudioChunk(file_, n); }
  void OnNotice(const platform::Error& notice, engine::NoticeKind kind) override {
    if (kind == engine::NoticeKind::Note) progress_.Note(file_, notice.message());
    else progress_.Warning(file_, notice.message());
  }

 private:
  Progress& progress_;
  size_t file_;
};

size_t Cores() { return std::max(1u, std::thread::hardware_concurrency()); }

// An exception out of one source's mix, as that source's reason.
std::string DescribeException(const std::exception& e) {
  if (dynamic_cast<const std::bad_alloc*>(&e)) return platform::SystemReason(ENOMEM);
  if (const auto* system = dynamic_cast<const std::system_error*>(&e)) {
    const bool fromErrno = system->code().category() == std::generic_category() ||
                           system->code().category() == std::system_category();
    const std::string reason = fromErrno ? platform::SystemReason(system->code().value()) : system->code().message();
    if (system->code() == std::errc::resource_unavailable_try_again) return "cannot start a thread: " + reason;
    return reason;
  }
  return e.what();
}

// How one source's mix ended, for its line.
struct FileEnd {
  FileOutcome outcome = FileOutcome::Failed;
  std::string reason;  // for every outcome but Done
  long frames = 0;
};

// Mixes one planned output into a temporary file in its folder, which becomes the output when
// the mix is done, and is gone when this returns otherwise (or throws), before the end is told.
FileEnd MixIntoPlace(const PlannedOutput& p, engine::MixRequest request, engine::MixObserver& observer, bool replace) {
  TemporaryOutput temporary(p.writeTo);
  request.outputPath = temporary.path();
  const engine::MixOutcome outcome = engine::RunMix(request, observer);

  // A source cut off, a frame repeated, audio cut short: done, with the warnings told.
  FileEnd end;
  end.frames = outcome.framesWritten;
  std::string reason = outcome.error ? outcome.error->message() : std::string();
  if (outcome.status == engine::MixStatus::Done) {
    const platform::Status placed = temporary.MoveTo(p.writeTo, replace);
    if (placed.ok()) end.outcome = FileOutcome::Done;
    else reason = placed.error().message();
  } else if (outcome.status == engine::MixStatus::Stopped) {
    end.outcome = FileOutcome::Stopped;
    reason = outcome.audioBegan ? "stopped while copying the audio"
                                : "stopped at frame " + std::to_string(outcome.framesWritten) + " of " +
                                      std::to_string(outcome.framesTotal);
  } else if (reason.empty()) {
    reason = "the mix failed";
  }
  end.reason = NamingTheOutput(reason, temporary.path(), p.output);
  return end;
}

}  // namespace

platform::Result<std::shared_ptr<const imaging::Bitmap>> LoadPicture(const std::string& path) {
  std::shared_ptr<const imaging::Bitmap> picture = TRY(imaging::Bitmap::FromFile(path));
  return picture;
}

BatchCounts RunBatch(const CommandLine& line, const std::vector<PlannedOutput>& plan,
                     std::shared_ptr<const imaging::Bitmap> picture,
                     const std::function<codec::CompressOptions(media::Container)>& compression,
                     const std::atomic<std::uint8_t>& running) {
  std::vector<std::string> sources, outputs;
  for (const auto& p : plan) {
    sources.push_back(p.source);
    outputs.push_back(p.output);
  }
  Progress progress(line.progress, sources, outputs);
  std::atomic<size_t> next{0};
  std::mutex countsMutex;
  BatchCounts counts;
  auto count = [&](FileOutcome outcome) {
    std::lock_guard lock(countsMutex);
    switch (outcome) {
      case FileOutcome::Done: ++counts.done; break;
      case FileOutcome::Failed: ++counts.failed; break;
      case FileOutcome::Skipped: ++counts.skipped; break;
      default: ++counts.stopped; break;
    }
  };

  size_t jobs = line.jobs > 0 ? static_cast<size_t>(line.jobs) : Cores();
  jobs = std::min(jobs, std::max<size_t>(1, plan.size()));
  // Mixes side by side share the cores: each compressor keeps its share busy, so that N mixes
  // do not crowd one another out with N times the threads the machine has.
  const int threadsPerMix = jobs > 1 ? std::max(1, static_cast<int>(Cores() / jobs)) : 0;

  auto worker = [&] {
    for (size_t i = next++; i < plan.size(); i = next++) {
      const PlannedOutput& p = plan[i];
      if (running.load() != 1) {
        count(FileOutcome::Stopped);  // not started; the summary says so
        continue;
      }
      if (p.skip) {
        progress.Finished(i, FileOutcome::Skipped, {}, 0);
        count(FileOutcome::Skipped);
        continue;
      }
      if (p.refusal) {
        progress.Finished(i, FileOutcome::Failed, p.refusal->message(), 0);
        count(FileOutcome::Failed);
        continue;
      }
      // Nothing thrown in one source's mix (no memory, no thread) may end the batch: it is that
      // source's failure, and the others go on.
      try {
        RemoveStaleTemporaries(p.writeTo);
        engine::MixRequest request;
        request.sourcePath = p.source;
        request.outputMustBeNew = true;
        request.picture = picture;
        request.compression = compression(p.container);
        request.compression->threads = threadsPerMix;
        request.container = p.container;
        request.videoStream = line.videoStream;
        request.audio = line.audio;
        request.placement = line.placement;
        request.running = &running;
        FileObserver observer(progress, i);
        progress.Started(i);
        const FileEnd end = MixIntoPlace(p, std::move(request), observer, line.existing == ExistingOutput::Overwrite);
        progress.Finished(i, end.outcome, end.reason, end.frames);
        count(end.outcome);
      } catch (const std::exception& e) {
        progress.Finished(i, FileOutcome::Failed, DescribeException(e), 0);
        count(FileOutcome::Failed);
      }
    }
  };

  std::vector<std::thread> threads;
  for (size_t j = 1; j < jobs; ++j) {
    try {
      threads.emplace_back(worker);
    } catch (const std::system_error&) {
      break;  // the threads that run take its share: every one draws from the same queue
    }
  }
  worker();
  for (auto& t : threads) t.join();
  progress.Summary();
  return counts;
}

}  // namespace cli
