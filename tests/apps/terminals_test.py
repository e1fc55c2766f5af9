"""The progress line, seen as a user sees it: on a terminal (a pseudo-terminal here) a
run of more than a second names its phase and its triangles against the estimate, and
clears the line before the summary; --quiet, and a pipe, show nothing."""

import os
import pty
import subprocess

import pytest

TOOL = os.environ["VEMRA_REFINE"]
# Runs that spend several seconds in the phase the test looks for, on a 2-core machine
# (at 0.0025 a quiet machine refined in under a second and showed only the writing).
RUNS = {
    "refine": ["sample:layers", "--size", "0.0012"],
    "remesh": ["sample:layers", "--remesh", "--size", "0.005"],
}


def run_on_terminal(arguments):
    """The run's standard error as a terminal shows it, and its standard output."""
    controller, terminal = pty.openpty()
    process = subprocess.Popen([TOOL, *arguments, "--no-check"], stdout=subprocess.PIPE,
                               stderr=terminal)
    os.close(terminal)
    shown = b""
    while True:
        try:
            chunk = os.read(controller, 4096)
        except OSError:  # the terminal's other end closed: the run ended
            break
        if not chunk:
            break
        shown += chunk
    os.close(controller)
    out = process.stdout.read()
    assert process.wait() == 0
    return shown.decode(), out.decode()


@pytest.mark.parametrize("run", RUNS.keys())
def test_a_long_run_shows_its_phase_and_clears_the_line(tmp_path, run):
    shown, out = run_on_terminal([*RUNS[run], "-o", str(tmp_path / "x.obj")])
    phase = "refining" if run == "refine" else "remeshing"
    assert f"vemra-refine: {phase}, " in shown and "triangles of about" in shown, shown
    assert shown.endswith("\r\033[K"), repr(shown[-40:])
    assert "triangles" in out  # the summary, on standard output, untouched


def test_quiet_and_piped_runs_show_nothing(tmp_path):
    shown, _ = run_on_terminal([*RUNS["refine"], "-o", str(tmp_path / "x.obj"), "--quiet"])
    assert shown == ""
    piped = subprocess.run([TOOL, *RUNS["refine"], "-o", str(tmp_path / "y.obj"),
                            "--no-check"], capture_output=True, text=True, check=True)
    assert piped.stderr == ""
