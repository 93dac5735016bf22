"""python_bench.py [runs]: times the Python module against libmorvel's own call, and threads.

    PYTHONPATH=build/python python3 bench/python_bench.py

On 60 s of sound at 44.1 kHz converted at 33144 Hz with the search, it times, in one process
with the library loaded, morvel.convert against morvel_convert_memory called straight through
ctypes (a converter, two setters, the call, the buffers freed), runs alternating, and reports
the medians, the fastest runs and the median of the pair-by-pair ratios. Then it times four such
sounds converted one after another in one thread against four threads converting one each,
through the module and through the C call alike, so that a machine busy with other work shows
in both.
"""

import array
import ctypes
import math
import os
import statistics
import sys
import threading
import time

import morvel
from morvel import _library

RATE = 44100
SECONDS = 60
SETTINGS = {"rate": 33144, "quality": 1}


def sound(seed):
    """A WAV file of SECONDS of a sweep under two tones, different for each seed."""
    samples = array.array("h")
    step = 2 * math.pi / RATE
    for n in range(RATE * SECONDS):
        t = n / RATE
        sweep = math.sin(step * n * (50 + 40 * t) * (1 + seed / 7))
        value = 0.5 * sweep + 0.2 * math.sin(step * n * 330 * (seed + 1)) + 0.1 * math.sin(
            step * n * 2900)
        samples.append(round(value * 32767))
    if sys.byteorder == "big":
        samples.byteswap()
    data = samples.tobytes()
    header = b"RIFF" + (36 + len(data)).to_bytes(4, "little") + b"WAVEfmt "
    header += (16).to_bytes(4, "little") + (1).to_bytes(2, "little") + (1).to_bytes(2, "little")
    header += RATE.to_bytes(4, "little") + (2 * RATE).to_bytes(4, "little")
    header += (2).to_bytes(2, "little") + (16).to_bytes(2, "little")
    return header + b"data" + len(data).to_bytes(4, "little") + data


def convert_in_c(data):
    """morvel_convert_memory through ctypes, with no more than the C API needs."""
    lib = _library.lib
    converter = lib.morvel_converter_new()
    stream = _library.Buffer()
    preview = _library.Buffer()
    try:
        for name, value in SETTINGS.items():
            assert lib.morvel_set_int(converter, morvel.options[name], value) == 0
        code = lib.morvel_convert_memory(converter, data, len(data), ctypes.byref(stream),
                                         ctypes.byref(preview))
        assert code == 0, lib.morvel_error_message(converter)
        return stream.size
    finally:
        lib.morvel_buffer_free(ctypes.byref(stream))
        lib.morvel_buffer_free(ctypes.byref(preview))
        lib.morvel_converter_free(converter)


def convert_in_python(data):
    return len(morvel.convert(data, **SETTINGS).stream)


def timed(function, *arguments):
    start = time.perf_counter()
    function(*arguments)
    return time.perf_counter() - start


def in_threads(convert, sounds):
    threads = [threading.Thread(target=convert, args=(data,)) for data in sounds]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()


def one_after_another(convert, sounds):
    for data in sounds:
        convert(data)


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 15
    cores = len(os.sched_getaffinity(0))
    print(f"morvel {morvel.version} from {_library.path}; {cores} cores for this process")
    print(f"making 4 sounds of {SECONDS} s at {RATE} Hz...", flush=True)
    sounds = [sound(seed) for seed in range(4)]
    data = sounds[0]
    assert convert_in_c(data) == convert_in_python(data)

    c_times, python_times, ratios = [], [], []
    for run in range(runs):
        # Each pair in turn order, so that neither side always runs on a warmer cache.
        if run % 2 == 0:
            c_time = timed(convert_in_c, data)
            python_time = timed(convert_in_python, data)
        else:
            python_time = timed(convert_in_python, data)
            c_time = timed(convert_in_c, data)
        c_times.append(c_time)
        python_times.append(python_time)
        ratios.append(python_time / c_time)
    print(f"{SECONDS} s at {SETTINGS['rate']} Hz with the search, {runs} runs each: "
          "median, fastest")
    print(f"  C API through ctypes   {statistics.median(c_times):.4f} s  {min(c_times):.4f} s")
    print(f"  morvel.convert         {statistics.median(python_times):.4f} s  "
          f"{min(python_times):.4f} s")
    print(f"  Python / C             {statistics.median(ratios):.4f} (median of the pairs)  "
          f"{min(python_times) / min(c_times):.4f} (fastest)")

    print(f"4 sounds, {runs} runs each: one thread, four threads, speed-up")
    for name, convert in [("morvel.convert", convert_in_python), ("C API", convert_in_c)]:
        one_times, four_times = [], []
        for _ in range(runs):
            one_times.append(timed(one_after_another, convert, sounds))
            four_times.append(timed(in_threads, convert, sounds))
        one = statistics.median(one_times)
        four = statistics.median(four_times)
        print(f"  {name:<22} {one:.3f} s  {four:.3f} s  {one / four:.2f}x")
    print("load average over the last minute: {:.1f}".format(os.getloadavg()[0]))

if __name__ == "__main__":
    main()
