"""Voice input through a real sound server: Mandarin speech played into a null sink whose
monitor is the microphone, the silence stop, and the upload to a stand-in of the
transcription service."""
import array
import os
import shutil
import subprocess
import tempfile
import time
import unittest

from moku_e2e.case import MokuTestCase
from moku_e2e.sound import SilentSoundServer, SoundServer
from moku_e2e.transcription import TranscriptionStandIn

NO_DEVICE = "未检测到可用的麦克风设备～"

# The page's side: voice events decoded from Base64 of UTF-8, and levels.
HANDLERS = """
window.__mokuOnVoiceEvent = function (kind, text) {
  var bytes = Uint8Array.from(atob(text), function (c) { return c.charCodeAt(0); });
  report('voice', { kind: kind, text: new TextDecoder().decode(bytes) });
};
window.__mokuOnVoiceLevel = function (level) { report('level', { level: level }); };
true"""

# Answers of the shell's HTTP proxy: a page call made by the pet's main loop.
HTTP_ANSWERS = """
window.__mokuOnHttpResponse = function (reqId, ok, status, body, error) {
  report('http', { reqId: reqId, error: error });
};
true"""


class VoiceTest(MokuTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.speech_dir = tempfile.mkdtemp(prefix="moku-e2e-speech-")
        cls.speech = os.path.join(cls.speech_dir, "speech.wav")
        subprocess.run(["espeak-ng", "-v", "cmn", "-w", cls.speech, "你好，今天天气很好"], check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.speech_dir, ignore_errors=True)
        super().tearDownClass()

    def setUp(self):
        super().setUp()
        self.stand_in = None

    def serve(self, **kwargs):
        self.stand_in = TranscriptionStandIn(**kwargs)
        self.addCleanup(self.stand_in.close)
        return self.stand_in

    def sound_server(self):
        sound = SoundServer(self.home)
        self.addCleanup(sound.stop)
        return sound

    def start_pet(self):
        self.start(self.bundle(test_settings=True))
        self.recorder.run_in_page(HANDLERS)

    def voice(self, kind, timeout=30.0, after=0.0):
        return self.recorder.wait_for("voice", lambda d: d["kind"] == kind, timeout, after)

    def voice_kinds(self):
        return [e["data"]["kind"] for e in self.recorder.events("voice")]

    def loud_level(self, timeout=30.0, after=0.0):
        return self.recorder.wait_for("level", lambda d: d["level"] >= 0.2, timeout, after)

    def say(self, sound):
        """Speaks into the microphone; answers when the speech has been played."""
        sound.play(self.speech)
        return time.monotonic()

    def speaking_into_a_capture(self):
        """A capture that has heard speech for a while (the first loud tick may come after a
        few hundredths of a second of audio, less than is ever sent), with the speech still
        playing."""
        sound = self.sound_server()
        self.start_pet()
        self.recorder.run_in_page("mokuDesktop.startVoiceInput('test-key'); true")
        self.voice("started")
        player = sound.play_in_background(self.speech)
        self.addCleanup(player.wait, 60)
        self.loud_level()
        self.loud_level(after=time.monotonic() + 0.3)
        return sound, player

    def test_speech_then_silence_is_transcribed(self):
        stand_in = self.serve()
        sound = self.sound_server()
        self.start_pet()
        self.recorder.run_in_page("mokuDesktop.startVoiceInput('test-key'); true")
        self.assertEqual(self.voice("started")["text"], "")
        ended = self.say(sound)
        self.loud_level()
        self.assertEqual(self.voice("recognizing")["text"], "")
        recognizing_at = self.recorder.events("voice")[-1]["at"]
        self.assertGreater(recognizing_at, ended, "the capture stopped before the speech ended")
        self.assertEqual(self.voice("final")["text"], "你好")
        self.assertEqual(self.voice_kinds(), ["started", "recognizing", "final"])

        uploads = stand_in.uploads()
        self.assertEqual(len(uploads), 1)
        upload = uploads[0]
        self.assertEqual(upload["problems"], [])
        names = [n.lower() for n, _ in upload["headers"]]
        self.assertEqual(names, ["host", "authorization", "content-type", "content-length"])
        self.assertIn(("Authorization", "Bearer test-key"), upload["headers"])
        samples = array.array("h", upload["wav"][44:])
        self.assertGreater(len(samples), 16000, "less than a second was recorded")
        self.assertGreater(max(abs(s) for s in samples), 3000, "the recording holds no speech")
        self.assertNotIn("test-key", self.processes[0].log())

    def test_a_slow_service_gives_the_caption_as_final_text(self):
        stand_in = self.serve(delay=8.0)
        sound = self.sound_server()
        self.start_pet()
        self.recorder.run_in_page("mokuDesktop.startVoiceInput('test-key'); true")
        self.voice("started")
        self.say(sound)
        self.voice("recognizing")
        stand_in.wait_for_upload()
        # No recognizer on this desktop, so the caption is empty.
        self.assertEqual(self.voice("final", timeout=30)["text"], "")
        self.assertEqual(self.voice_kinds(), ["started", "recognizing", "final"])

    def test_without_a_key_nothing_is_uploaded(self):
        stand_in = self.serve()
        sound = self.sound_server()
        self.start_pet()
        self.recorder.run_in_page("mokuDesktop.startVoiceInput(''); true")
        self.voice("started")
        self.say(sound)
        self.voice("recognizing")
        self.assertEqual(self.voice("final")["text"], "")
        time.sleep(1)
        self.assertEqual(stand_in.uploads(), [])

    def test_cancel_uploads_nothing(self):
        stand_in = self.serve()
        sound, player = self.speaking_into_a_capture()
        self.recorder.run_in_page("mokuDesktop.stopVoiceInput(true); true")
        self.assertEqual(self.voice("cancelled")["text"], "")
        player.wait(60)
        time.sleep(3)  # longer than the silence stop: nothing else follows
        self.assertEqual(self.voice_kinds(), ["started", "cancelled"])
        self.assertEqual(stand_in.uploads(), [])

    def test_without_a_sound_server_there_is_no_microphone(self):
        self.serve()
        self.start_pet()
        self.recorder.run_in_page("mokuDesktop.startVoiceInput('test-key'); true")
        self.assertEqual(self.voice("error")["text"], NO_DEVICE)
        self.assertEqual(self.voice_kinds(), ["error"])

    def test_a_sound_server_that_never_answers_fails_the_start_while_the_pet_goes_on(self):
        silent = SilentSoundServer(self.home.path)
        self.addCleanup(silent.close)
        self.serve()
        self.start(self.bundle(test_settings=True), PULSE_SERVER=silent.address)
        self.recorder.run_in_page(HANDLERS)
        self.recorder.run_in_page(HTTP_ANSWERS)
        self.recorder.run_in_page("mokuDesktop.startVoiceInput('test-key'); true")
        silent.wait_for_connection()
        # The capture start waits for the server; the main loop answers the page meanwhile.
        self.recorder.run_in_page("mokuDesktop.httpRequest({reqId: 'ping', url: 'nothing://here'}); true")
        self.assertEqual(self.recorder.wait_for("http", timeout=30), {"reqId": "ping", "error": "invalid_url"})
        self.assertEqual(self.voice_kinds(), [], "the page was answered only after the capture start gave up")
        self.assertEqual(self.voice("error")["text"], NO_DEVICE)
        self.assertEqual(self.voice_kinds(), ["error"])

    def test_a_sound_server_lost_after_speech_keeps_what_was_said(self):
        stand_in = self.serve()
        sound, _ = self.speaking_into_a_capture()
        sound.kill()
        self.assertEqual(self.voice("final")["text"], "你好")
        self.assertEqual(self.voice_kinds(), ["started", "recognizing", "final"])
        uploads = stand_in.uploads()
        self.assertEqual(len(uploads), 1)
        samples = array.array("h", uploads[0]["wav"][44:])
        self.assertGreater(max(abs(s) for s in samples), 3000, "the recording holds no speech")

    def test_a_sound_server_that_dies_ends_the_capture_and_the_next_one_works(self):
        self.serve()
        sound = self.sound_server()
        self.start_pet()
        self.recorder.run_in_page("mokuDesktop.startVoiceInput('test-key'); true")
        self.voice("started")
        self.recorder.wait_for("level", timeout=30)
        # Nothing said yet: the page learns why the capture ended.
        sound.kill()
        self.assertEqual(self.voice("error")["text"], NO_DEVICE)
        self.assertEqual(self.voice_kinds(), ["started", "error"])

        sound = self.sound_server()
        again = time.monotonic()
        self.recorder.run_in_page("mokuDesktop.startVoiceInput('test-key'); true")
        self.voice("started", after=again)
        self.say(sound)
        self.loud_level(after=again)
        self.assertEqual(self.voice("final", after=again)["text"], "你好")


if __name__ == "__main__":
    unittest.main()
