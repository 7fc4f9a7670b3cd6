/*
 * Runs a voice capture from the permission questions to the final text. The start goes through
 * callbacks: access, input format, engine start; after that the audio thread feeds the recording
 * and the captions while a timer on the main queue watches loudness and time. A stop copies the
 * results, tears the capture down and uploads the recording, with the live caption as fallback.
 * Session ids tie the steps together: a callback carries the id it was made under and is dropped
 * once that is out of date.
 */
#include "voice/voice_input.h"

#include <sodium.h>

#include "app/app_delegate.h"
#include "bridge/page_calls.h"
#include "voice/multipart_form.h"
#include "voice/transcription.h"
#include "voice/wav.h"

namespace moku {

namespace {

// Room for the longest capture and a little more, so the audio thread never allocates.
constexpr std::size_t kRecordingCapacity =
    static_cast<std::size_t>(VoiceInput::kMaximumSecs + 1) * kRecordingBytesPerSecond;

}  // namespace

// --- Start and the permission chain

void VoiceInput::startNativeVoiceInput(const std::string& apiKey) {
  // The id moves on before anything else, so answers still under way for an earlier session no
  // longer match.
  const std::uint64_t sessionId = ++voiceSessionId;
  cleanupVoiceCapture();
  voiceApiKey = apiKey;
  latestVoiceText.clear();

  // The callbacks hold the app weakly: a permission question left open does not keep it alive, and
  // an answer after its end does nothing.
  app_.platform.audioInput().requestAccess([weak = app_.weak_from_this(), sessionId](bool granted) {
    auto self = weak.lock();
    if (!self) return;
    if (!granted) {
      self->platform.mainQueue().post([weak, sessionId] {
        auto self = weak.lock();
        if (self && self->voice.voiceSessionId == sessionId) {
          self->voice.emitVoiceEvent(voice_event::Error, voice_text::MicrophoneRefused);
        }
      });
      return;
    }
    self->platform.speechRecognition().requestAuthorization([weak, sessionId](SpeechAuthorization status) {
      auto self = weak.lock();
      if (!self) return;
      // Without a recognizer the user allowed, the capture runs without live captions.
      const bool liveCaption = status == SpeechAuthorization::Authorized;
      // The rest of the start changes capture state, so it moves to the main queue. The id is
      // checked there, when the task runs, because a cancel or a new start may have come in
      // between.
      self->platform.mainQueue().post([weak, sessionId, liveCaption] {
        auto self = weak.lock();
        if (self && self->voice.voiceSessionId == sessionId) self->voice.beginHybridVoiceCapture(liveCaption, sessionId);
      });
    });
  });
}

// --- Capture

void VoiceInput::beginHybridVoiceCapture(bool liveCaption, std::uint64_t sessionId) {
  if (voiceSessionId != sessionId) return;

  auto& platform = app_.platform;
  voiceEngine = platform.audioInput().createEngine();
  // Done before a tap exists, so the audio thread finds the room already reserved.
  voicePcm16k.clear(kRecordingCapacity);
  latestVoiceText.clear();
  voicePeakLevel = 0.0f;
  // Marks the time between creating the engine and its answer to the start; a plain stop during it
  // lets the start continue, a cancel ends it.
  voiceStarting = true;

  // The sound server answers on its own thread; the main thread goes on meanwhile. The
  // platform outlives every engine, and an engine answers nothing once dropped.
  AudioEngine* engine = voiceEngine.get();
  voiceEngine->queryInputFormat([&queue = platform.mainQueue(), weak = app_.weak_from_this(), sessionId, engine,
                                 liveCaption](std::optional<AudioFormat> format) {
    queue.post([weak, sessionId, engine, liveCaption, format] {
      if (auto self = weak.lock()) self->voice.inputFormatAnswered(format, liveCaption, sessionId, engine);
    });
  });
}

bool VoiceInput::isStarting(std::uint64_t sessionId, const AudioEngine* engine) const {
  // The id alone is not enough, since cleanup drops the engine without changing the id. The
  // pointer is only compared here, so an answer from a dropped engine is recognised without
  // touching it.
  return voiceStarting && voiceSessionId == sessionId && voiceEngine.get() == engine;
}

void VoiceInput::inputFormatAnswered(const std::optional<AudioFormat>& format, bool liveCaption,
                                     std::uint64_t sessionId, AudioEngine* engine) {
  if (!isStarting(sessionId, engine)) return;
  // Written as a negated comparison so that a NaN rate is refused too. A zero rate would make the
  // ratio 0, by which the sample reduction divides.
  if (!format || !(format->sampleRate > 0) || format->channelCount == 0) {
    voiceStarting = false;
    emitVoiceEvent(voice_event::Error, voice_text::NoDevice);
    return;
  }

  auto& platform = app_.platform;

  if (liveCaption) {
    speechRecognizer = platform.speechRecognition().createRecognizer(kCaptionLocale);
    // Without an available recognizer `speechReq` stays empty; the recording then goes on without
    // captions.
    if (speechRecognizer && speechRecognizer->isAvailable()) {
      speechReq = speechRecognizer->createRequest();
      speechReq->setShouldReportPartialResults(true);
    }
  }

  // 48000 Hz gives 3, so every third frame is kept.
  const double ratio = format->sampleRate / kRecordingRate;
  auto weak = app_.weak_from_this();
  voiceEngine->removeTap();
  // The tap captures its own copy of the request pointer, so the audio thread does not read the
  // member that cleanup resets on the main thread.
  voiceEngine->installTap(kTapBufferFrames, [weak, sessionId, ratio, request = speechReq](const AudioBuffer& buffer) {
    if (auto self = weak.lock()) self->voice.tapBuffer(buffer, sessionId, ratio, request.get());
  });

  auto& queue = platform.mainQueue();
  // Both callbacks only post to the main queue. The first reports how the start ended, the second
  // that the input vanished later.
  voiceEngine->start(
      [&queue, weak, sessionId, engine](bool started) {
        queue.post([weak, sessionId, engine, started] {
          if (auto self = weak.lock()) self->voice.captureStarted(started, sessionId, engine);
        });
      },
      [&queue, weak, sessionId] {
        queue.post([weak, sessionId] {
          if (auto self = weak.lock()) self->voice.inputLost(sessionId);
        });
      });
}

void VoiceInput::captureStarted(bool started, std::uint64_t sessionId, AudioEngine* engine) {
  if (!isStarting(sessionId, engine)) return;
  voiceStarting = false;
  if (!started) {
    cleanupVoiceCapture();
    emitVoiceEvent(voice_event::Error, voice_text::StartFailed);
    return;
  }

  auto& platform = app_.platform;
  auto weak = app_.weak_from_this();

  // The counters are reset before the timer that advances them is scheduled.
  voiceActive = true;
  voiceHasSpoken = false;
  voiceSilenceSecs = 0;
  voiceTotalSecs = 0;
  emitVoiceEvent(voice_event::Started, "");
  // Recognition begins only once the engine runs, so a failed start leaves no task behind.
  if (speechRecognizer && speechReq) {
    speechTask = speechRecognizer->recognitionTask(speechReq, [weak, sessionId](const std::optional<std::string>& text) {
      if (auto self = weak.lock()) self->voice.captionResult(text, sessionId);
    });
  }
  voiceMeterTimer = platform.mainQueue().scheduleRepeating(kMeterInterval, [weak, sessionId] {
    if (auto self = weak.lock()) self->voice.meterTick(sessionId);
  });
}

// Runs on the audio thread. The recognizer gets the buffer as it is; level and recording use the
// first channel only, so further channels count for neither.
void VoiceInput::tapBuffer(const AudioBuffer& buffer, std::uint64_t sessionId, double ratio,
                           SpeechAudioRequest* request) {
  if (!isCurrent(sessionId)) return;
  if (request) request->append(buffer);
  if (!buffer.floatChannelData || buffer.channelCount == 0 || buffer.frameLength == 0) return;

  const float* channel0 = buffer.floatChannelData[0];
  const float peak = peakLevel(channel0, buffer.frameLength);
  // Keeps the loudest value of all buffers since the last meter tick, not just that of the newest
  // one.
  if (peak > voicePeakLevel.load()) voicePeakLevel.store(peak);
  voicePcm16k.appendReduced(channel0, buffer.frameLength, ratio);
}

void VoiceInput::captionResult(const std::optional<std::string>& transcription, std::uint64_t sessionId) {
  // An empty result is ignored, so it cannot wipe out a caption already shown.
  if (!isCurrent(sessionId) || !transcription || transcription->empty()) return;
  // Each result replaces the text so far instead of being added to it.
  latestVoiceText = *transcription;
  voiceHasSpoken = true;
  voiceSilenceSecs = 0;
  emitVoiceEvent(voice_event::Partial, latestVoiceText);
}

void VoiceInput::meterTick(std::uint64_t sessionId) {
  if (!isCurrent(sessionId)) return;

  // Taken and reset in one step, so a peak the audio thread stores meanwhile is not lost.
  const float peak = voicePeakLevel.exchange(0.0f);
  // The gain serves the page's display only; the speech test below uses the unscaled peak.
  float level = peak * kLevelGain;
  if (level > 1.0f) level = 1.0f;
  if (level < 0.0f) level = 0.0f;
  voiceTotalSecs += kTickSecs;
  app_.pageCall(page_call::voiceLevel(level));

  if (peak > kSpeechPeak) {
    voiceHasSpoken = true;
    voiceSilenceSecs = 0;
  } else if (voiceHasSpoken) {
    voiceSilenceSecs += kTickSecs;
    if (voiceSilenceSecs >= kSilenceStopSecs) {
      stopNativeVoiceInputAndCancel(false);
      // The stop has already torn the capture down, so the time limits below must not trigger a
      // second one.
      return;
    }
  }

  if (voiceTotalSecs >= kMaximumSecs || (!voiceHasSpoken && voiceTotalSecs >= kNoSpeechStopSecs)) {
    // With speech heard, the time limit ends in a transcription; without it the capture is
    // cancelled, whichever limit was reached.
    stopNativeVoiceInputAndCancel(!voiceHasSpoken);
  }
}

// The sound server went away mid-capture (a USB microphone pulled out): the capture cannot
// go on, and the page must not wait for a stop that never comes. What holds speech is kept
// and transcribed, as by a stop; with nothing said yet the page learns why it ended.
void VoiceInput::inputLost(std::uint64_t sessionId) {
  if (!isCurrent(sessionId)) return;
  if (voiceHasSpoken || !latestVoiceText.empty()) {
    stopNativeVoiceInputAndCancel(false);
    return;
  }
  cleanupVoiceCapture();
  // No transcription follows, so the id is retired and late callbacks of this capture find no
  // match.
  ++voiceSessionId;
  emitVoiceEvent(voice_event::Error, voice_text::NoDevice);
}

// --- Stop and cleanup

void VoiceInput::stopNativeVoiceInputAndCancel(bool cancel) {
  // Read before any change below, so the upload carries the id of the capture it belongs to.
  const std::uint64_t sessionId = voiceSessionId;
  if (!voiceActive) {
    if (cancel) {
      // With no capture active, permission answers or an engine start may still be pending; the
      // new id makes them stale.
      ++voiceSessionId;
    } else if (voiceStarting) {
      return;  // the start goes on, as after a stop while the permissions are asked
    }
    cleanupVoiceCapture();
    return;
  }

  // Text, key and recording are taken as local copies and then moved into the transcription, so a
  // new session that clears the members does not affect them.
  std::string pcm = voicePcm16k.copy();
  std::string caption = latestVoiceText;
  std::string apiKey = voiceApiKey;
  // A long enough capture counts even if no peak reached the speech level, so a quiet voice is
  // still sent.
  const bool hasContent = voiceHasSpoken || voiceTotalSecs >= kContentSecs || !caption.empty();
  cleanupVoiceCapture();

  // A plain stop without content is reported to the page as cancelled as well.
  if (cancel || !hasContent) {
    ++voiceSessionId;
    emitVoiceEvent(voice_event::Cancelled, "");
    return;
  }
  // The id stays the same on this path, because the transcript is accepted only while it still
  // matches. The page gets the caption to show meanwhile.
  emitVoiceEvent(voice_event::Recognizing, caption);
  transcribePcm(std::move(pcm), std::move(caption), std::move(apiKey), sessionId);
}

// Can be called in any state, since each object is tested before use. The engine is stopped and
// its tap removed before the request's audio is ended, and the task is cancelled last. The session
// id and the recorded data are left alone; callers decide about those.
void VoiceInput::cleanupVoiceCapture() {
  voiceActive = false;
  voiceStarting = false;
  voiceMeterTimer.reset();
  if (voiceEngine) {
    if (voiceEngine->isRunning()) voiceEngine->stop();
    voiceEngine->removeTap();
    voiceEngine.reset();
  }
  if (speechReq) {
    speechReq->endAudio();
    speechReq.reset();
  }
  if (speechTask) {
    speechTask->cancel();
    speechTask.reset();
  }
}

void VoiceInput::emitVoiceEvent(std::string_view kind, std::string_view text) {
  // Posting lets callers on other threads use this too. The task holds the app strongly, so an
  // event already queued is still delivered, and the script is built now, from the text as it is
  // at this moment.
  app_.platform.mainQueue().post(
      [self = app_.shared_from_this(), script = page_call::voiceEvent(kind, text)] { self->pageCall(script); });
}

// --- Transcription

void VoiceInput::transcribePcm(std::string pcm, std::string fallbackText, std::string apiKey,
                               std::uint64_t sessionId) {
  // At 32000 bytes a second the minimum of 1600 is 50 ms. A shorter recording or a missing key
  // skips the upload, and the page still gets its final event, with the caption as text.
  if (pcm.size() < kMinimumUploadBytes || apiKey.empty()) {
    if (voiceSessionId == sessionId) emitVoiceEvent(voice_event::Final, fallbackText);
    return;
  }

  // The same boundary must go into the header and the body, or the service cannot split the form.
  // Being random, it is unlikely to occur within the audio.
  const std::string boundary = multipartBoundary(randombytes_random());
  auto request = transcriptionRequest(app_.settings.transcriptionOrigin, apiKey, boundary,
                                      transcriptionFormBody(boundary, buildWavFromPcm16k(pcm)));
  // Runs on the network thread; a newer session makes the answer stale.
  app_.urlSession().start(std::move(request), [weak = app_.weak_from_this(), sessionId,
                                               fallbackText = std::move(fallbackText)](net::Response response) {
    auto self = weak.lock();
    if (!self || self->voice.voiceSessionId != sessionId) return;
    std::string text = transcriptFromResponse(response);
    // A failed exchange and an empty transcript look alike here; in both cases the live caption,
    // possibly empty, becomes the final text.
    if (text.empty()) text = fallbackText;
    self->voice.emitVoiceEvent(voice_event::Final, text);
  });
}

}  // namespace moku
