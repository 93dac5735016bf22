"""What the module's tests share: the built command line, run in a fresh folder, morvel plan run
into one, and small WAV files made in code."""

import math
import os
import struct
import subprocess
from dataclasses import dataclass
from pathlib import Path

import pytest

BINARY = os.environ["MORVEL_BINARY"]
SAMPLE = Path(os.environ["MORVEL_SAMPLE"])


def wave_file(rate, samples, channels=1, bits=16):
    """A canonical PCM WAV file of the interleaved samples, 8-bit ones unsigned."""
    if bits == 8:
        data = bytes(sample + 128 for sample in samples)
    else:
        data = struct.pack(f"<{len(samples)}h", *samples)
    block = channels * bits // 8
    fmt = struct.pack("<HHIIHH", 1, channels, rate, rate * block, block, bits)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt
    body += b"data" + struct.pack("<I", len(data)) + data
    return b"RIFF" + struct.pack("<I", len(body)) + body


def tones(rate, seconds, frequencies, level=0.4, channels=1, bits=16):
    """A WAV file of the sum of sines at the frequencies, each at level of full scale; with two
    channels, the second carries them at half the level."""
    full = 127 if bits == 8 else 32767
    samples = []
    for n in range(int(rate * seconds)):
        value = sum(math.sin(2 * math.pi * f * n / rate) for f in frequencies) * level
        samples.append(round(value * full))
        if channels == 2:
            samples.append(round(value * full / 2))
    return wave_file(rate, samples, channels, bits)


@dataclass
class Run:
    status: int
    stdout: bytes
    stderr: bytes
    stream: bytes  # None where the file was not written
    preview: bytes


@pytest.fixture
def morvel_cli(tmp_path):
    """Runs the built morvel in a fresh folder holding the input files given by name, with the
    preview at preview.wav; it writes its stream to out.dmc, or its decoding to out.wav."""

    def run(args, files):
        folder = Path(tmp_path, f"run{len(list(tmp_path.iterdir()))}")
        folder.mkdir()
        for name, data in files.items():
            (folder / name).write_bytes(data)
        done = subprocess.run([BINARY, *args], cwd=folder, capture_output=True, check=False)

        def output(name):
            path = folder / name
            return path.read_bytes() if path.exists() else None

        return Run(done.returncode, done.stdout, done.stderr,
                   output("out.wav") if "-d" in args else output("out.dmc"),
                   output("preview.wav"))

    return run


def plan_cli(folder, arguments):
    """morvel plan run in folder: its status, stdout, stderr and the files that it wrote into a
    fresh folder there."""
    out = folder / f"out{len(list(folder.glob('out*')))}"
    out.mkdir()
    done = subprocess.run([BINARY, "plan", "-o", out.name, *arguments], cwd=folder,
                          capture_output=True, check=False)
    files = {path.name: path.read_bytes() for path in out.iterdir()}
    return done.returncode, done.stdout.decode(), done.stderr.decode(), files
