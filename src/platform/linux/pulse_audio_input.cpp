/*
 * Records microphone audio through libpulse and hands it to a tap in fixed-size, per-channel float
 * buffers. The order of calls is inputFormat, which finds the source, then installTap, which fixes
 * the buffer size, then start, which opens the stream. Callers' threads take the loop's lock and
 * sleep in wait until a callback signals. Callbacks run on the loop's thread with that lock
 * already held, so read, deliver and inputGone use the shared members without locking. After a
 * lost connection the engine stays unusable, and a new one is needed.
 */
#include "platform/linux/pulse_audio_input.h"

#include <algorithm>

namespace moku::linux_desktop {

namespace {

// How long a local server may take to answer before the capture is given up.
constexpr pa_usec_t kAnswerDeadline = 5 * PA_USEC_PER_SEC;

}  // namespace

// Scoped hold of the loop's lock for threads other than the loop's own. A callback must not create
// one: libpulse forbids taking this lock on the loop's thread, which already holds it while
// dispatching.
class PulseAudioEngine::Lock {
 public:
  explicit Lock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
  ~Lock() { pa_threaded_mainloop_unlock(loop_); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

 private:
  pa_threaded_mainloop* loop_;
};

// If the loop cannot be created or started, loop_ stays null. The public methods test for that
// first, so such an engine has no input format and refuses to start.
PulseAudioEngine::PulseAudioEngine() {
  loop_ = pa_threaded_mainloop_new();
  if (loop_ && pa_threaded_mainloop_start(loop_) < 0) {
    pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
  }
}

PulseAudioEngine::~PulseAudioEngine() {
  if (!loop_) return;
  {
    // The callbacks carry `this`, so they are detached under the lock. The block ends before the
    // loop is stopped, because pa_threaded_mainloop_stop joins the loop's thread and must be
    // called unlocked.
    Lock lock(loop_);
    running_ = false;
    disconnectStream();
    if (context_) {
      // Disconnecting moves the context to TERMINATED, which would otherwise call back into an
      // engine being destroyed.
      pa_context_set_state_callback(context_, nullptr, nullptr);
      pa_context_disconnect(context_);
      pa_context_unref(context_);
      context_ = nullptr;
    }
  }
  pa_threaded_mainloop_stop(loop_);
  pa_threaded_mainloop_free(loop_);
}

bool PulseAudioEngine::contextUsable() const {
  const auto state = pa_context_get_state(context_);
  return state != PA_CONTEXT_FAILED && state != PA_CONTEXT_TERMINATED;
}

// With the lock held: waits until `done`, the context fails or the deadline passes.
bool PulseAudioEngine::wait(const std::function<bool()>& done) {
  // The loop is needed because context, stream, query and deadline callbacks share one signal: a
  // wakeup says only that something changed. pa_threaded_mainloop_wait releases the lock while it
  // sleeps, so other members may change meanwhile.
  timedOut_ = false;
  pa_time_event* deadline = pa_context_rttime_new(
      context_, pa_rtclock_now() + kAnswerDeadline,
      +[](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data) {
        auto* self = static_cast<PulseAudioEngine*>(data);
        self->timedOut_ = true;
        pa_threaded_mainloop_signal(self->loop_, 0);
      },
      this);
  while (!done() && contextUsable() && !timedOut_) pa_threaded_mainloop_wait(loop_);
  if (deadline) pa_threaded_mainloop_get_api(loop_)->time_free(deadline);
  // Asked once more, so an answer that came in together with the deadline still counts.
  return done();
}

// With the lock held.
bool PulseAudioEngine::connect() {
  if (!loop_) return false;
  // One connection attempt per engine: a failed context is kept and answers false from here on.
  // One that was merely slow can still be found READY by a later call.
  if (context_) return pa_context_get_state(context_) == PA_CONTEXT_READY;
  context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Moku");
  if (!context_) return false;
  pa_context_set_state_callback(
      context_,
      +[](pa_context* context, void* data) {
        auto* self = static_cast<PulseAudioEngine*>(data);
        const auto state = pa_context_get_state(context);
        if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) self->inputGone();
        pa_threaded_mainloop_signal(self->loop_, 0);
      },
      this);
  // Never start a server of our own: no server means no microphone.
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
  return wait([this] { return pa_context_get_state(context_) == PA_CONTEXT_READY; });
}

std::optional<AudioFormat> PulseAudioEngine::inputFormat() {
  if (!loop_) return std::nullopt;
  Lock lock(loop_);
  // Once found, the source is kept for the engine's life, so a later change of the default source
  // is not followed.
  if (haveSource_) return AudioFormat{static_cast<double>(sourceFormat_.rate), sourceFormat_.channels};
  if (!connect()) return std::nullopt;

  // The callback writes into this struct on the stack. An unanswered operation must therefore be
  // cancelled before the function returns, or a late answer would write into a dead frame.
  // SourceAnswer below follows the same rule.
  struct ServerAnswer {
    PulseAudioEngine* self;
    bool done = false;
    std::string defaultSource;
  } server{this, false, {}};
  pa_operation* op = pa_context_get_server_info(
      context_,
      +[](pa_context*, const pa_server_info* info, void* data) {
        auto* answer = static_cast<ServerAnswer*>(data);
        if (info && info->default_source_name) answer->defaultSource = info->default_source_name;
        answer->done = true;
        pa_threaded_mainloop_signal(answer->self->loop_, 0);
      },
      &server);
  if (!op) return std::nullopt;
  const bool answered = wait([&] { return server.done; });
  if (!answered) pa_operation_cancel(op);
  pa_operation_unref(op);
  if (!answered || server.defaultSource.empty()) return std::nullopt;

  struct SourceAnswer {
    PulseAudioEngine* self;
    bool done = false;
    bool found = false;
    pa_sample_spec format{};
    pa_channel_map map{};
  } source{this, false, false, {}, {}};
  op = pa_context_get_source_info_by_name(
      context_, server.defaultSource.c_str(),
      +[](pa_context*, const pa_source_info* info, int eol, void* data) {
        auto* answer = static_cast<SourceAnswer*>(data);
        // The callback runs with eol 0 for a source, then once more with eol nonzero for the end
        // of the list or an error. Only that last call sets done, and found tells whether a source
        // came before it.
        if (eol == 0 && info) {
          answer->found = true;
          answer->format = info->sample_spec;
          answer->map = info->channel_map;
          return;
        }
        answer->done = true;
        pa_threaded_mainloop_signal(answer->self->loop_, 0);
      },
      &source);
  if (!op) return std::nullopt;
  const bool listed = wait([&] { return source.done; });
  if (!listed) pa_operation_cancel(op);
  pa_operation_unref(op);
  if (!listed || !source.found) return std::nullopt;

  haveSource_ = true;
  sourceName_ = server.defaultSource;
  sourceFormat_ = source.format;
  sourceMap_ = source.map;
  return AudioFormat{static_cast<double>(sourceFormat_.rate), sourceFormat_.channels};
}

void PulseAudioEngine::installTap(std::uint32_t bufferSize, AudioTap tap) {
  if (!loop_) return;
  Lock lock(loop_);
  tap_ = std::move(tap);
  // At least one frame, since deliver counts filled_ up to this size. Install the tap before
  // start, which lays out samples_ from this value.
  bufferFrames_ = std::max<std::uint32_t>(bufferSize, 1);
  filled_ = 0;
}

void PulseAudioEngine::removeTap() {
  if (!loop_) return;
  // deliver runs with this lock held, so once the lock is obtained no tap call is under way and
  // none follows.
  Lock lock(loop_);
  tap_ = nullptr;
}

bool PulseAudioEngine::start(std::function<void()> lost) {
  if (!loop_) return false;
  Lock lock(loop_);
  // Refuses without an earlier successful inputFormat, and while a stream exists, so a second
  // start needs a stop first.
  if (!haveSource_ || stream_ || !connect()) return false;

  pa_sample_spec format{PA_SAMPLE_FLOAT32NE, sourceFormat_.rate, sourceFormat_.channels};
  if (!pa_sample_spec_valid(&format)) return false;
  // A null map lets libpulse use its default layout for the channel count.
  const pa_channel_map* map = pa_channel_map_compatible(&sourceMap_, &format) ? &sourceMap_ : nullptr;
  stream_ = pa_stream_new(context_, "Voice input", &format, map);
  if (!stream_) return false;

  // One block per channel: 2 channels of 1024 frames make 2048 floats, with channel pointers at
  // offsets 0 and 1024. The pointers stay valid because samples_ is not resized until the next
  // start.
  samples_.assign(static_cast<std::size_t>(format.channels) * bufferFrames_, 0.0f);
  channelPointers_.resize(format.channels);
  for (std::size_t c = 0; c < format.channels; ++c) channelPointers_[c] = samples_.data() + c * bufferFrames_;
  filled_ = 0;

  pa_stream_set_state_callback(
      stream_,
      +[](pa_stream* stream, void* data) {
        auto* self = static_cast<PulseAudioEngine*>(data);
        if (pa_stream_get_state(stream) == PA_STREAM_FAILED) self->inputGone();
        pa_threaded_mainloop_signal(self->loop_, 0);
      },
      this);
  pa_stream_set_read_callback(
      stream_, +[](pa_stream*, std::size_t bytes, void* data) { static_cast<PulseAudioEngine*>(data)->read(bytes); },
      this);

  // Fragments of one tap buffer, so the first data arrives within a buffer's duration.
  pa_buffer_attr attr;
  // The value -1 leaves a field to the server. For recording, fragsize is the one that sets the
  // delivery size.
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = static_cast<std::uint32_t>(-1);
  attr.prebuf = static_cast<std::uint32_t>(-1);
  attr.minreq = static_cast<std::uint32_t>(-1);
  // In bytes: 1024 frames of 2 float channels give 1024 * 8 = 8192.
  attr.fragsize = static_cast<std::uint32_t>(bufferFrames_ * pa_frame_size(&format));
  if (pa_stream_connect_record(stream_, sourceName_.c_str(), &attr, PA_STREAM_ADJUST_LATENCY) < 0) {
    disconnectStream();
    return false;
  }
  // Failure states also end the wait, so a refused stream is reported at once and not after the
  // deadline. The second test then tells READY from the rest.
  const bool ready = wait([this] {
    const auto state = pa_stream_get_state(stream_);
    return state == PA_STREAM_READY || state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED;
  }) && pa_stream_get_state(stream_) == PA_STREAM_READY;
  if (!ready) {
    disconnectStream();
    return false;
  }
  // Set only after the stream is ready: a failure during start is told by the return value alone,
  // and samples that arrive before running_ is true are dropped.
  lost_ = std::move(lost);
  running_ = true;
  return true;
}

void PulseAudioEngine::stop() {
  if (!loop_) return;
  Lock lock(loop_);
  // Cleared before disconnecting, so a deliberate stop does not report a loss. The context stays
  // connected for another start.
  running_ = false;
  disconnectStream();
}

// With the lock held.
void PulseAudioEngine::disconnectStream() {
  if (!stream_) return;
  // Callbacks go first, so neither the disconnect nor a late event reaches the engine through this
  // stream.
  pa_stream_set_state_callback(stream_, nullptr, nullptr);
  pa_stream_set_read_callback(stream_, nullptr, nullptr);
  if (pa_stream_get_state(stream_) != PA_STREAM_UNCONNECTED) pa_stream_disconnect(stream_);
  pa_stream_unref(stream_);
  stream_ = nullptr;
}

// On the loop's thread, when the server or the source went away.
void PulseAudioEngine::inputGone() {
  // The exchange lets one loss through per start, even when both stream and context fail. lost_
  // runs with the loop's lock held, so it must not call methods that take Lock, such as stop.
  if (running_.exchange(false) && lost_) lost_();
}

// On the loop's thread.
void PulseAudioEngine::read(std::size_t) {
  while (stream_ && pa_stream_readable_size(stream_) > 0) {
    const void* data = nullptr;
    std::size_t bytes = 0;
    // Zero bytes means the buffer is empty, and there is then nothing to drop. A hole has a size
    // but no data and must still be dropped, or the loop would meet it again.
    if (pa_stream_peek(stream_, &data, &bytes) < 0 || bytes == 0) return;
    // A hole (no data) carries nothing to deliver.
    if (data && running_) deliver(static_cast<const float*>(data), bytes / (channelPointers_.size() * sizeof(float)));
    pa_stream_drop(stream_);
  }
}

void PulseAudioEngine::deliver(const float* interleaved, std::size_t frames) {
  const std::size_t channels = channelPointers_.size();
  for (std::size_t f = 0; f < frames; ++f) {
    // Sorts interleaved frames into channel blocks. With 2 channels and bufferFrames_ 4, the right
    // sample of frame 2 moves from interleaved[5] to samples_[1 * 4 + 2]. A partly filled buffer
    // carries over to the next call through filled_.
    for (std::size_t c = 0; c < channels; ++c) samples_[c * bufferFrames_ + filled_] = interleaved[f * channels + c];
    if (++filled_ < bufferFrames_) continue;
    filled_ = 0;
    if (!tap_) continue;
    AudioBuffer buffer;
    buffer.floatChannelData = channelPointers_.data();
    buffer.channelCount = static_cast<std::uint32_t>(channels);
    buffer.frameLength = bufferFrames_;
    // The buffer points into samples_, which the next frames overwrite, so a tap must copy what it
    // wants to keep.
    tap_(buffer);
  }
}

}  // namespace moku::linux_desktop
