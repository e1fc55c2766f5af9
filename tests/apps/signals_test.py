"""vemra-refine stopped by a signal at any moment: the output folder holds every earlier
file as it was or every new one, never a mix, never a temporary; a replaced file keeps
its mode."""

import json
import os
import random
import signal
import subprocess
import time

TOOL = os.environ["VEMRA_REFINE"]


def run(folder, size):
    subprocess.run([TOOL, "sample:layers", "-o", str(folder), "--size", str(size)],
                   check=True, capture_output=True)


def the_run_of_each_file(folder):
    """Which run wrote each file, by the triangle count it holds."""
    with open(folder / "stats.json") as stats:
        json_count = json.load(stats)["triangles_after"]
    with open(folder / "model.obj") as obj:
        obj_count = sum(line.startswith("f ") for line in obj)
    return json_count, obj_count


def test_a_signal_at_any_moment_leaves_one_run_whole(tmp_path):
    folder = tmp_path / "out"
    run(folder, 0.2)
    first = the_run_of_each_file(folder)
    rng = random.Random(5)
    # Runs of about 0.4 s (on one core), stopped anywhere in them: reading, refining,
    # writing, renaming.
    for attempt in range(20):
        process = subprocess.Popen(
            [TOOL, "sample:layers", "-o", str(folder), "--size", str(0.008 + 0.001 * (attempt % 3))],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(rng.uniform(0.0, 0.5))
        process.send_signal(rng.choice([signal.SIGINT, signal.SIGTERM]))
        process.wait()
        names = sorted(os.listdir(folder))
        assert names == ["model.obj", "model.vtp", "picture.svg", "stats.json"], names
        json_count, obj_count = the_run_of_each_file(folder)
        assert json_count == obj_count, f"attempt {attempt}: a mix of two runs"
        if process.returncode == 0:
            first = the_run_of_each_file(folder)
    assert first[0] == first[1]


def test_a_replaced_file_keeps_its_mode(tmp_path):
    folder = tmp_path / "out"
    run(folder, 0.2)
    os.chmod(folder / "model.obj", 0o600)
    os.chmod(folder / "stats.json", 0o444)
    run(folder, 0.1)
    assert os.stat(folder / "model.obj").st_mode & 0o7777 == 0o600
    assert os.stat(folder / "stats.json").st_mode & 0o7777 == 0o444
