#include "job/page-pictures.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "analysis/document-probe.h"
#include "web/cancel-token.h"
#include "web/http-object-request.h"
#include "web/paced-threads.h"
#include "web/request-object.h"

namespace tessaly {

namespace {

using Picture = PagePictures::Picture;

// Fetches the pictures ahead of the one being written, on up to `threads`
// threads that each keep their connection, and hands them over in list order.
// At most `threads` pictures are fetched or held beyond the one last handed
// over, so memory stays bounded however slow one of them is.
class PictureFetcher {
 public:
  PictureFetcher(TextList addresses, std::size_t threads)
      : addresses_(std::move(addresses)), window_(std::max<std::size_t>(threads, 1)) {
    // A stop of the job ends the fetches in flight at once.
    jobToken_ = CurrentCancelToken();
    if (jobToken_) waker_ = jobToken_->AddWaker([token = token_] { token->Cancel(); });
    const std::size_t count = std::min(window_, addresses_.size());
    // Started a pause apart on a thread of their own, so the first pictures are
    // on their way while the later threads wait their turn.
    try {
      starter_ = std::thread([this, count] {
        ScopedCancelToken guard(token_);
        RunPacedThreads(
            count,
            [this] {
              std::lock_guard lock(mutex_);
              return !ending_ && next_ < addresses_.size();
            },
            [this](std::size_t) { Run(); });
      });
    } catch (const std::system_error&) {
      // No thread to be had: Take fetches each picture itself.
    }
  }

  ~PictureFetcher() {
    {
      std::lock_guard lock(mutex_);
      ending_ = true;
    }
    changed_.notify_all();
    token_->Cancel();
    if (starter_.joinable()) starter_.join();
    if (jobToken_) jobToken_->RemoveWaker(waker_);
  }

  PictureFetcher(const PictureFetcher&) = delete;
  PictureFetcher& operator=(const PictureFetcher&) = delete;

  // Picture `index` (0-based), once it has been fetched or has failed; called
  // for 0, 1, 2, ... in turn.
  Picture Take(std::size_t index) {
    if (!starter_.joinable()) {
      // No thread could be started: fetched here, one after another.
      HttpRequestObject request;
      return Fetch(addresses_[index], request);
    }
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return ready_.count(index) != 0; });
    Picture picture = std::move(ready_[index]);
    ready_.erase(index);
    ++taken_;
    lock.unlock();
    changed_.notify_all();
    return picture;
  }

 private:
  static Picture Fetch(const Text& address, HttpRequestObject& request) {
    int status = 0;
    Picture picture;
    picture.bytes = HttpObjectRequest(address, 0, {}, {}, nullptr, nullptr, nullptr, &status, false,
                                      {}, {}, 0, {}, {}, -1, &request);
    picture.fetched = !picture.bytes.empty() && status >= 200 && status < 300;
    if (!picture.fetched) picture.bytes.clear();
    return picture;
  }

  void Run() {
    ScopedCancelToken guard(token_);
    HttpRequestObject request;
    for (;;) {
      std::size_t index = 0;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] {
          return ending_ || next_ >= addresses_.size() || next_ < taken_ + window_;
        });
        if (ending_ || next_ >= addresses_.size()) return;
        index = next_++;
      }
      Picture picture = Fetch(addresses_[index], request);
      {
        std::lock_guard lock(mutex_);
        ready_[index] = std::move(picture);
      }
      changed_.notify_all();
    }
  }

  const TextList addresses_;
  const std::size_t window_;
  const CancelTokenPtr token_ = MakeCancelToken();
  CancelTokenPtr jobToken_;
  std::uint64_t waker_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t next_ = 0;   // the next picture to fetch
  std::size_t taken_ = 0;  // pictures handed over
  std::map<std::size_t, Picture> ready_;
  bool ending_ = false;
  std::thread starter_;
};

}  // namespace

// Sizes, then fetches, on a coordinating thread of its own under a token that
// the job's stop cancels.
class PagePictures::Pipeline {
 public:
  Pipeline(TextList candidates, int threads, std::function<bool()> stopping)
      : candidates_(std::move(candidates)),
        threads_(static_cast<std::size_t>(std::max(threads, 1))),
        stopping_(std::move(stopping)) {
    jobToken_ = CurrentCancelToken();
    if (jobToken_) waker_ = jobToken_->AddWaker([token = token_] { token->Cancel(); });
    try {
      coordinator_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      Run();  // no thread to be had: sized and fetched here, in turn
    }
  }

  ~Pipeline() {
    token_->Cancel();
    if (coordinator_.joinable()) coordinator_.join();
    fetcher_.reset();
    if (jobToken_) jobToken_->RemoveWaker(waker_);
  }

  TextList Kept() {
    std::unique_lock lock(mutex_);
    sized_.wait(lock, [&] { return ready_; });
    return kept_;
  }

  Picture Take(std::size_t index) {
    {
      std::unique_lock lock(mutex_);
      sized_.wait(lock, [&] { return ready_; });
    }
    // Fixed once ready_ is set.
    if (!fetcher_ || index >= kept_.size()) return {};
    return fetcher_->Take(index);
  }

 private:
  void Run() {
    ScopedCancelToken guard(token_);
    ProbeOptions options;
    options.wantImages = true;
    options.probeThreads = static_cast<int>(threads_);
    options.stopping = stopping_;
    TextList kept = KeepLargePictures(candidates_, options);
    std::unique_ptr<PictureFetcher> fetcher;
    if (!CurrentThreadCancelled() && !(stopping_ && stopping_()) && !kept.empty())
      fetcher = std::make_unique<PictureFetcher>(kept, threads_);
    {
      std::lock_guard lock(mutex_);
      kept_ = std::move(kept);
      fetcher_ = std::move(fetcher);
      ready_ = true;
    }
    sized_.notify_all();
  }

  const TextList candidates_;
  const std::size_t threads_;
  const std::function<bool()> stopping_;
  const CancelTokenPtr token_ = MakeCancelToken();
  CancelTokenPtr jobToken_;
  std::uint64_t waker_ = 0;
  std::mutex mutex_;
  std::condition_variable sized_;
  bool ready_ = false;
  TextList kept_;
  std::unique_ptr<PictureFetcher> fetcher_;
  std::thread coordinator_;
};

PagePictures::PagePictures(TextList candidates, int threads, std::function<bool()> stopping)
    : pipeline_(std::make_unique<Pipeline>(std::move(candidates), threads, std::move(stopping))) {}

PagePictures::~PagePictures() = default;

TextList PagePictures::Kept() { return pipeline_->Kept(); }

PagePictures::Picture PagePictures::Take(std::size_t index) { return pipeline_->Take(index); }

}  // namespace tessaly
