/*
 * Records the default source through a chain of asynchronous steps on libpulse's loop thread. A
 * format query connects, asks for the default source's name and then for its sample format; a
 * start opens a stream on that source. Arriving fragments are regrouped into fixed-size buffers,
 * one run of samples per channel, and handed to the tap. A source must have been found before a
 * start can succeed, and the tap's buffer size has to be set before the stream opens, because the
 * sample storage is sized then.
 */
#include "platform/linux/system/pulse_audio_input.h"

#include <algorithm>

namespace moku::linux_desktop {

namespace {

// How long a local server may take over one step (connecting, each question, opening the
// stream) before the capture is given up.
constexpr pa_usec_t kAnswerDeadline = 5 * PA_USEC_PER_SEC;

}  // namespace

// Not for use on the loop's own thread: callbacks there already run with the lock held, and
// libpulse forbids taking it again. A tap or an answer running on that thread therefore must not
// call the public methods that lock.
class PulseAudioEngine::Lock {
 public:
  explicit Lock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
  ~Lock() { pa_threaded_mainloop_unlock(loop_); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

 private:
  pa_threaded_mainloop* loop_;
};

PulseAudioEngine::PulseAudioEngine() {
  loop_ = pa_threaded_mainloop_new();
  // A null loop_ marks an engine that could not start; queries and starts then fail at once.
  if (loop_ && pa_threaded_mainloop_start(loop_) < 0) {
    pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
  }
}

PulseAudioEngine::~PulseAudioEngine() {
  if (!loop_) return;
  {
    Lock lock(loop_);
    running_ = false;
    // Questions still open are dropped without an answer.
    formatAnswer_ = nullptr;
    startAnswer_ = nullptr;
    lost_ = nullptr;
    // A step that has not run yet would otherwise fire with a dangling `this`.
    if (pending_) pa_threaded_mainloop_get_api(loop_)->defer_free(pending_);
    pending_ = nullptr;
    disarmDeadline();
    dropOperation();
    disconnectStream();
    if (context_) {
      // Cleared first, since disconnecting changes the state and would call contextChanged().
      pa_context_set_state_callback(context_, nullptr, nullptr);
      pa_context_disconnect(context_);
      pa_context_unref(context_);
      context_ = nullptr;
    }
  }
  // Stopping waits for the loop's thread, which needs the lock to finish, so the lock is released
  // before this.
  pa_threaded_mainloop_stop(loop_);
  pa_threaded_mainloop_free(loop_);
}

// --- The questions, asked from the caller's thread and worked through on the loop's

void PulseAudioEngine::queryInputFormat(std::function<void(std::optional<AudioFormat>)> answer) {
  if (!loop_) return answer(std::nullopt);
  Lock lock(loop_);
  // A known format is answered immediately on the caller's thread, with the lock held.
  if (haveSource_) return answer(AudioFormat{static_cast<double>(sourceFormat_.rate), sourceFormat_.channels});
  if (formatAnswer_ || context_) return answer(std::nullopt);  // asked once per engine
  formatAnswer_ = std::move(answer);
  onLoop(&PulseAudioEngine::connect);
}

void PulseAudioEngine::start(std::function<void(bool started)> started, std::function<void()> lost) {
  if (!loop_) return started(false);
  Lock lock(loop_);
  // stream_ stays set after a stream fails or ends, so stop() has to come before another start.
  if (!haveSource_ || stream_ || startAnswer_ || pending_) return started(false);
  startAnswer_ = std::move(started);
  lost_ = std::move(lost);
  onLoop(&PulseAudioEngine::openStream);
}

// With the lock held: runs `step` on the loop's thread, once.
void PulseAudioEngine::onLoop(void (PulseAudioEngine::*step)()) {
  // There is one slot for a waiting step, so callers make sure that none is pending.
  pendingStep_ = step;
  pending_ = pa_threaded_mainloop_get_api(loop_)->defer_new(
      pa_threaded_mainloop_get_api(loop_),
      +[](pa_mainloop_api* api, pa_defer_event* event, void* data) {
        auto* self = static_cast<PulseAudioEngine*>(data);
        // A defer event fires on every loop iteration until freed; freeing it here makes the step
        // run once.
        api->defer_free(event);
        self->pending_ = nullptr;
        (self->*(self->pendingStep_))();
      },
      this);
}

void PulseAudioEngine::connect() {
  context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Moku");
  if (!context_) return answerFormat(std::nullopt);
  pa_context_set_state_callback(
      context_, +[](pa_context*, void* data) { static_cast<PulseAudioEngine*>(data)->contextChanged(); }, this);
  armDeadline();
  // Never start a server of our own: no server means no microphone.
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) answerFormat(std::nullopt);
}

void PulseAudioEngine::contextChanged() {
  switch (pa_context_get_state(context_)) {
    case PA_CONTEXT_READY:
      if (formatAnswer_ && !operation_) askServer();
      break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
      // Each call does nothing unless it applies: an open question gets its failure, and only a
      // running capture is reported lost.
      answerFormat(std::nullopt);
      answerStart(false);
      inputGone();
      break;
    default:
      break;
  }
}

void PulseAudioEngine::askServer() {
  armDeadline();
  operation_ = pa_context_get_server_info(
      context_,
      +[](pa_context*, const pa_server_info* info, void* data) {
        auto* self = static_cast<PulseAudioEngine*>(data);
        // Released before going on, because askSource() stores the next operation in the same
        // member.
        pa_operation_unref(self->operation_);
        self->operation_ = nullptr;
        if (!info || !info->default_source_name || !*info->default_source_name) return self->answerFormat(std::nullopt);
        self->askSource(info->default_source_name);
      },
      this);
  if (!operation_) answerFormat(std::nullopt);
}

void PulseAudioEngine::askSource(const char* name) {
  // Copied because the server info is valid only during its callback, while openStream() needs the
  // name later.
  sourceName_ = name;
  sourceFound_ = false;
  armDeadline();
  operation_ = pa_context_get_source_info_by_name(
      context_, sourceName_.c_str(),
      +[](pa_context*, const pa_source_info* info, int eol, void* data) {
        auto* self = static_cast<PulseAudioEngine*>(data);
        // The callback comes once with the source and eol 0, then again with a nonzero eol for the
        // end or an error. The answer waits for that last call.
        if (eol == 0 && info) {
          self->sourceFound_ = true;
          self->sourceFormat_ = info->sample_spec;
          self->sourceMap_ = info->channel_map;
          return;
        }
        pa_operation_unref(self->operation_);
        self->operation_ = nullptr;
        if (!self->sourceFound_) return self->answerFormat(std::nullopt);
        self->haveSource_ = true;
        self->answerFormat(
            AudioFormat{static_cast<double>(self->sourceFormat_.rate), self->sourceFormat_.channels});
      },
      this);
  if (!operation_) answerFormat(std::nullopt);
}

void PulseAudioEngine::openStream() {
  // The connection may have failed since the format was queried.
  if (!context_ || pa_context_get_state(context_) != PA_CONTEXT_READY) return answerStart(false);
  pa_sample_spec format{PA_SAMPLE_FLOAT32NE, sourceFormat_.rate, sourceFormat_.channels};
  if (!pa_sample_spec_valid(&format)) return answerStart(false);
  // With a null map libpulse uses its default layout for the channel count.
  const pa_channel_map* map = pa_channel_map_compatible(&sourceMap_, &format) ? &sourceMap_ : nullptr;
  stream_ = pa_stream_new(context_, "Voice input", &format, map);
  if (!stream_) return answerStart(false);

  // With 2 channels and 1024 frames this holds 2048 floats, and the second channel begins at index
  // 1024.
  samples_.assign(static_cast<std::size_t>(format.channels) * bufferFrames_, 0.0f);
  channelPointers_.resize(format.channels);
  for (std::size_t c = 0; c < format.channels; ++c) channelPointers_[c] = samples_.data() + c * bufferFrames_;
  filled_ = 0;

  pa_stream_set_state_callback(
      stream_, +[](pa_stream*, void* data) { static_cast<PulseAudioEngine*>(data)->streamChanged(); }, this);
  pa_stream_set_read_callback(
      stream_, +[](pa_stream*, std::size_t bytes, void* data) { static_cast<PulseAudioEngine*>(data)->read(bytes); },
      this);

  // Fragments of one tap buffer, so the first data arrives within a buffer's duration.
  pa_buffer_attr attr;
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = static_cast<std::uint32_t>(-1);
  attr.prebuf = static_cast<std::uint32_t>(-1);
  attr.minreq = static_cast<std::uint32_t>(-1);
  // For 1024 frames of stereo float32 this is 1024 * 8 = 8192 bytes; the fields set to -1 leave
  // the choice to the server.
  attr.fragsize = static_cast<std::uint32_t>(bufferFrames_ * pa_frame_size(&format));
  armDeadline();
  if (pa_stream_connect_record(stream_, sourceName_.c_str(), &attr, PA_STREAM_ADJUST_LATENCY) < 0) answerStart(false);
}

void PulseAudioEngine::streamChanged() {
  switch (pa_stream_get_state(stream_)) {
    case PA_STREAM_READY:
      // Set before answering, so that isRunning() is already true when the caller hears of the
      // start.
      running_ = true;
      answerStart(true);
      break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
      // Before the stream was ready this reports a failed start and forgets lost_; afterwards it
      // does nothing and inputGone() reports the loss.
      answerStart(false);
      inputGone();
      break;
    default:
      break;
  }
}

// --- Answers and the deadline, on the loop's thread

void PulseAudioEngine::answerFormat(std::optional<AudioFormat> format) {
  if (!formatAnswer_) return;
  disarmDeadline();
  // After a timeout the cancelled operation can no longer call back with a late reply.
  dropOperation();
  // The member is emptied before the call, so a question is answered at most once.
  auto answer = std::move(formatAnswer_);
  formatAnswer_ = nullptr;
  answer(format);
}

void PulseAudioEngine::answerStart(bool started) {
  if (!startAnswer_) return;
  disarmDeadline();
  if (!started) {
    running_ = false;
    lost_ = nullptr;
  }
  auto answer = std::move(startAnswer_);
  startAnswer_ = nullptr;
  answer(started);
}

void PulseAudioEngine::armDeadline() {
  // One timer serves all steps; rearming replaces it, giving each step its own five seconds.
  disarmDeadline();
  deadline_ = pa_context_rttime_new(
      context_, pa_rtclock_now() + kAnswerDeadline,
      +[](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data) {
        static_cast<PulseAudioEngine*>(data)->deadlinePassed();
      },
      this);
}

void PulseAudioEngine::disarmDeadline() {
  if (!deadline_) return;
  pa_threaded_mainloop_get_api(loop_)->time_free(deadline_);
  deadline_ = nullptr;
}

// The server accepted and went quiet: the question is answered for it.
void PulseAudioEngine::deadlinePassed() {
  answerFormat(std::nullopt);
  answerStart(false);
}

void PulseAudioEngine::dropOperation() {
  if (!operation_) return;
  pa_operation_cancel(operation_);
  pa_operation_unref(operation_);
  operation_ = nullptr;
}

// --- Capture

void PulseAudioEngine::installTap(std::uint32_t bufferSize, AudioTap tap) {
  if (!loop_) return;
  Lock lock(loop_);
  tap_ = std::move(tap);
  // At least one frame, since deliver() counts up to this size. It must not change while a stream
  // is open: samples_ and its channel pointers were laid out for the earlier value.
  bufferFrames_ = std::max<std::uint32_t>(bufferSize, 1);
  filled_ = 0;
}

void PulseAudioEngine::removeTap() {
  if (!loop_) return;
  // Tap calls run under this lock, so one in progress finishes first and none follows the return.
  Lock lock(loop_);
  tap_ = nullptr;
}

void PulseAudioEngine::stop() {
  if (!loop_) return;
  Lock lock(loop_);
  running_ = false;
  // A start still waiting is dropped unanswered. The connection and source format stay, so a later
  // start needs no new query.
  startAnswer_ = nullptr;
  disconnectStream();
}

// With the lock held.
void PulseAudioEngine::disconnectStream() {
  if (!stream_) return;
  // Without this the disconnect would reach streamChanged() and look like a lost input.
  pa_stream_set_state_callback(stream_, nullptr, nullptr);
  pa_stream_set_read_callback(stream_, nullptr, nullptr);
  if (pa_stream_get_state(stream_) != PA_STREAM_UNCONNECTED) pa_stream_disconnect(stream_);
  pa_stream_unref(stream_);
  stream_ = nullptr;
}

// On the loop's thread, when the server or the source went away.
void PulseAudioEngine::inputGone() {
  // The exchange lets only the first report through when both stream and connection fail.
  if (running_.exchange(false) && lost_) lost_();
}

// On the loop's thread.
void PulseAudioEngine::read(std::size_t) {
  while (stream_ && pa_stream_readable_size(stream_) > 0) {
    const void* data = nullptr;
    std::size_t bytes = 0;
    // Zero bytes means the buffer is empty, and then there is nothing to drop.
    if (pa_stream_peek(stream_, &data, &bytes) < 0 || bytes == 0) return;
    // A hole (no data) carries nothing to deliver.
    if (data && running_) deliver(static_cast<const float*>(data), bytes / (channelPointers_.size() * sizeof(float)));
    // Holes are dropped too, or the next peek would return the same one.
    pa_stream_drop(stream_);
  }
}

// Frames collect across calls. With 1024-frame buffers and two fragments of 700, the first leaves
// filled_ at 700; the second completes a buffer with 324 frames and starts the next with 376.
void PulseAudioEngine::deliver(const float* interleaved, std::size_t frames) {
  const std::size_t channels = channelPointers_.size();
  for (std::size_t f = 0; f < frames; ++f) {
    for (std::size_t c = 0; c < channels; ++c) samples_[c * bufferFrames_ + filled_] = interleaved[f * channels + c];
    if (++filled_ < bufferFrames_) continue;
    filled_ = 0;
    if (!tap_) continue;
    AudioBuffer buffer;
    // These point into samples_, which the next frames overwrite, so the tap must copy whatever it
    // keeps.
    buffer.floatChannelData = channelPointers_.data();
    buffer.channelCount = static_cast<std::uint32_t>(channels);
    buffer.frameLength = bufferFrames_;
    tap_(buffer);
  }
}

}  // namespace moku::linux_desktop
