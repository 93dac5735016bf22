"""Conversions in threads: each its own, and none holding the GIL while the library works."""

import ctypes
import faulthandler
import threading
import time
from concurrent.futures import ThreadPoolExecutor

import morvel
from conftest import tones
from morvel import _library

SOUNDS = [tones(44100, 1, [110 * (n + 1), 2500 + 700 * n]) for n in range(4)]
SETTINGS = {"rate": 33144, "quality": True, "measure": True, "end": 0}


def made(conversion):
    return conversion.stream, conversion.preview, conversion.snr_db


def test_threads_converting_side_by_side_make_what_one_thread_makes():
    alone = [made(morvel.convert(sound, **SETTINGS)) for sound in SOUNDS]
    with ThreadPoolExecutor(max_workers=4) as pool:
        # Each sound twice, so that every thread converts while the others do.
        side_by_side = list(pool.map(lambda sound: made(morvel.convert(sound, **SETTINGS)),
                                     SOUNDS * 2))
    assert side_by_side == alone * 2


def test_a_conversion_leaves_the_gil_to_other_threads():
    # The progress callback is libc's sem_wait on a semaphore that starts at 1: the first call
    # goes on, the next one waits in C until this thread posts, which it could not do if the
    # conversion's thread held the GIL. It takes the client, the semaphore, as its one argument
    # (the share done comes in a floating-point register, unread) and returns 0 to go on.
    libc = ctypes.CDLL(None, use_errno=True)
    semaphore = (ctypes.c_long * 8)()  # room and alignment for a sem_t
    assert libc.sem_init(semaphore, 0, 1) == 0
    progress_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_double)
    sem_wait = progress_type(ctypes.cast(libc.sem_wait, ctypes.c_void_p).value)
    lib = _library.lib
    set_progress = lib["morvel_set_progress"]
    set_progress.argtypes = [ctypes.c_void_p, progress_type, ctypes.c_void_p]
    convert_memory = lib["morvel_convert_memory"]
    convert_memory.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t,
                               ctypes.POINTER(_library.Buffer), ctypes.c_void_p]

    converter = lib.morvel_converter_new()
    stream = _library.Buffer()
    finished = []
    try:
        assert lib.morvel_set_int(converter, morvel.options["preview"], 0) == 0
        assert set_progress(converter, sem_wait, ctypes.cast(semaphore, ctypes.c_void_p)) == 0
        sound = tones(22050, 5, [440])

        def conversion():
            code = convert_memory(converter, sound, len(sound), ctypes.byref(stream), None)
            finished.append(code)

        # Were the GIL held, nothing in Python would run again: the watchdog, a thread of C,
        # then ends the process with every thread's traceback.
        faulthandler.dump_traceback_later(120, exit=True)
        thread = threading.Thread(target=conversion)
        thread.start()
        value = ctypes.c_int(1)
        while value.value != 0:
            assert libc.sem_getvalue(semaphore, ctypes.byref(value)) == 0
            time.sleep(0.001)
        faulthandler.cancel_dump_traceback_later()
        # The conversion has begun and cannot end without a post, yet this thread runs.
        assert finished == []
        while thread.is_alive():
            libc.sem_post(semaphore)
            thread.join(0.001)
        assert finished == [0] and stream.size > 0
    finally:
        lib.morvel_buffer_free(ctypes.byref(stream))
        lib.morvel_converter_free(converter)
        libc.sem_destroy(semaphore)
