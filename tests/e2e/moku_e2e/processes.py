"""Ending the processes a test started."""
import subprocess


def stop_process(process, grace=10):
    """Asks `process` to end and kills it when it has not after `grace` seconds: a helper
    that ignores the request on a busy machine must not fail the test or outlive it."""
    if process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(grace)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
