"""morvel: sound files to 1-bit delta-modulation streams and their WAV previews, through
libmorvel.

    conversion = morvel.convert("song.wav", rate=33144, quality=True, amplitude="auto")
    conversion.stream, conversion.preview, conversion.snr_db
    wave = morvel.decode(conversion.stream, rate=33144)
    sample_set = morvel.plan("kick.wav", ("tone.wav", "loop"), region="pal", budget="4k")
    sample_set.report, sample_set.files["samples.bin"], sample_set.json["sounds"]

Options go by the library's names (morvel.options), results come back by the library's names
(morvel.results), and every failure of the library is a morvel.Error.
"""

import ctypes
import json
import numbers
import os

from ._library import Buffer, PlanFile, lib

__all__ = ["Conversion", "Error", "Plan", "codes", "convert", "decode", "options", "plan",
           "results", "version"]


def _text(raw):
    # File names in messages are the caller's bytes, which need not be UTF-8.
    return None if raw is None else raw.decode("utf-8", "surrogateescape")


# A run of this many numbers without names ends a table; a shorter one is passed over.
_UNNAMED_RUN = 16


def _names(name_of, first, step):
    """The library's names from the number first on, one step apart, passing over a number
    without one, up to a run of numbers without names."""
    table = {}
    number = first
    unnamed = 0
    while unnamed < _UNNAMED_RUN:
        name = _text(name_of(number))
        unnamed = unnamed + 1 if name is None else 0
        if name is not None:
            table[name] = number
        number += step
    return table


version = _text(lib.morvel_version())
__version__ = version
# name -> number, as the library numbers and names them.
options = _names(lib.morvel_option_name, 1, 1)
results = _names(lib.morvel_result_name, 1, 1)
codes = _names(lib.morvel_code_name, 0, -1)


class Error(Exception):
    """A failure of libmorvel: .code and its .code_name ("setting", "open_input", ...), the
    .option it concerns by the library's name (a plan's setting by its keyword, "bank_size", for
    its refused value; or None), and the library's .message, with its newlines, which names the
    input as the command line does and a plan's settings by their keywords."""

    def __init__(self, code, option, message):
        super().__init__(message.rstrip("\n"))
        self.code = code
        self.code_name = _text(lib.morvel_code_name(code))
        self.option = option
        self.message = message


class Conversion:
    """What a conversion made: .stream, .preview (the whole WAV file, or None without one), every
    result of morvel.results by its name (None where the conversion has none, such as .snr_db
    unmeasured), and the lines that the command line prints: .settings_line, .chosen_line,
    .made_line and .warnings ("" where there are none)."""

    def __init__(self, fields):
        self.__dict__.update(fields)

    def __repr__(self):
        shown = ", ".join(f"{name}={self.__dict__[name]!r}" for name in results)
        return f"<morvel.Conversion of {len(self.stream)} stream bytes: {shown}>"


def _out_of_memory():
    memory = codes["memory"]
    return Error(memory, None, _text(lib.morvel_code_heading(memory)))


class _Converter:
    """A morvel_converter for one conversion, freed when the with block ends."""

    def __init__(self):
        self.handle = lib.morvel_converter_new()
        if not self.handle:
            raise _out_of_memory()

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        lib.morvel_converter_free(self.handle)

    def check(self, code):
        if code != 0:
            option = lib.morvel_error_option(self.handle)
            raise Error(
                lib.morvel_error_code(self.handle),
                _text(lib.morvel_option_name(option)) if option else None,
                _text(lib.morvel_error_message(self.handle)),
            )

    def configure(self, input_name, settings):
        if input_name is not None:
            self.check(lib.morvel_set_input_name(self.handle, input_name))
        for name, value in settings.items():
            if value is not None:
                self.check(self.set(name, value))

    def set(self, name, value):
        option = options.get(name)
        if option is None:
            raise TypeError(f"morvel has no option '{name}'; its options: {', '.join(options)}")
        # Text, and whole numbers past 64 bits, go as text, for the library to read or refuse.
        if isinstance(value, str):
            if "\0" in value:
                # A C string would end there, and the library would read what comes before.
                raise ValueError(f"morvel option '{name}': text with a NUL character")
            return lib.morvel_set_string(self.handle, option, value.encode())
        if isinstance(value, numbers.Integral):
            if -(2**63) <= value < 2**63:
                return lib.morvel_set_int(self.handle, option, int(value))
            return lib.morvel_set_string(self.handle, option, str(int(value)).encode())
        if isinstance(value, numbers.Real):
            return lib.morvel_set_double(self.handle, option, float(value))
        raise TypeError(f"morvel option '{name}' takes a number, True or False, or text, "
                        f"not {type(value).__name__}")

    def get(self, name):
        value = ctypes.c_double()
        self.check(lib.morvel_get_double(self.handle, options[name], ctypes.byref(value)))
        return value.value

    def results(self):
        fields = {}
        value = ctypes.c_double()
        for name, number in results.items():
            had = lib.morvel_get_result(self.handle, number, ctypes.byref(value)) == 0
            fields[name] = value.value if had else None
        for line in ("settings_line", "chosen_line", "made_line", "warnings"):
            fields[line] = _text(getattr(lib, "morvel_" + line)(self.handle))
        return fields


def _read(source):
    """A file's bytes, given as bytes or as a path, and the name that messages give it."""
    if isinstance(source, (bytes, bytearray, memoryview)):
        return bytes(source), None
    with open(source, "rb") as file:
        return file.read(), os.fsencode(source)


def _take(buffer):
    """The bytes of a buffer that the library filled, which it then frees."""
    try:
        return ctypes.string_at(buffer.data, buffer.size) if buffer.size else b""
    finally:
        lib.morvel_buffer_free(ctypes.byref(buffer))


def convert(source, **settings):
    """Converts a whole sound file, given as its bytes or as a path, with the options given by
    the library's names: numbers, True or False, or text as the command line writes values
    ("33k", "auto", "16+1"); None leaves an option at its default. Returns a Conversion; a file
    that cannot be read raises OSError, and a refusal or failure of the library morvel.Error."""
    data, name = _read(source)
    with _Converter() as converter:
        converter.configure(name, settings)
        stream = Buffer()
        preview = Buffer()
        wants_preview = converter.get("preview") != 0
        code = lib.morvel_convert_memory(
            converter.handle,
            data,
            len(data),
            ctypes.byref(stream),
            ctypes.byref(preview) if wants_preview else None,
        )
        fields = {"stream": _take(stream), "preview": _take(preview) if wants_preview else None}
        converter.check(code)
        return Conversion({**converter.results(), **fields})


def decode(stream, *, rate=None, start=None):
    """The sound of a stream, given as its bytes or as a path, as the bytes of an 8-bit WAV file:
    one sample a bit at the bit rate rate, which a stream needs since it has no header, from the
    counter level start (default 0). Values are taken as convert takes them."""
    data, name = _read(stream)
    with _Converter() as converter:
        converter.configure(name, {"rate": rate, "start": start})
        wave = Buffer()
        code = lib.morvel_decode_memory(converter.handle, data, len(data), ctypes.byref(wave))
        decoded = _take(wave)
        converter.check(code)
        return decoded


# The settings of morvel_plan_set by their keyword names, as the library names them with '_'
# for its '-', and those names by setting number, for the library's messages.
_plan_setting_numbers = {name.replace("-", "_"): number
                         for name, number in _names(lib.morvel_plan_setting_name, 1, 1).items()}
_PLAN_SETTINGS = tuple(_plan_setting_numbers)
_plan_setting_words = (ctypes.c_char_p * (max(_plan_setting_numbers.values()) + 1))()
for _keyword, _number in _plan_setting_numbers.items():
    _plan_setting_words[_number] = _keyword.encode()


def _c_string(what, text):
    """Text or a path as a C string, which would end at a NUL character."""
    data = os.fsencode(text)
    if b"\0" in data:
        raise ValueError(f"morvel.plan {what}: text with a NUL character")
    return data


class Plan:
    """A planned sample set: .report, the text that morvel plan prints; .files, each file's name
    and its bytes in the library's order ("samples.bin", or "bank0.bin" ... with banks,
    "samples.s", "samples.h", "samples.json", then any "NAME.preview.wav"); .json, samples.json
    read by the json module; and .room, morvel_plan_room's bytes for a picture of the memory."""

    def __init__(self, report, files, room):
        self.report = report
        self.files = files
        self.json = json.loads(files["samples.json"])
        self.room = room

    def __repr__(self):
        return f"<morvel.Plan of {len(self.json['sounds'])} sounds: {', '.join(self.files)}>"


class _Planner:
    """A morvel_plan for one set, freed when the with block ends."""

    def __init__(self):
        self.handle = lib.morvel_plan_new()
        if not self.handle:
            raise _out_of_memory()

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        lib.morvel_plan_free(self.handle)

    def check(self, code, setting=None):
        if code != 0:
            raise Error(code, setting, _text(lib.morvel_plan_error_message_named(
                self.handle, _plan_setting_words, len(_plan_setting_words))))

    def set(self, name, value):
        if name not in _PLAN_SETTINGS:
            raise TypeError(f"morvel.plan has no setting '{name}'; its settings: "
                            f"{', '.join(_PLAN_SETTINGS)}")
        if value is None:
            return
        if isinstance(value, bool):
            value = "1" if value else "0"
        elif isinstance(value, numbers.Real):
            value = str(value)
        elif not isinstance(value, str):
            raise TypeError(f"morvel.plan setting '{name}' takes a number, True or False, or "
                            f"text, not {type(value).__name__}")
        self.check(lib.morvel_plan_set(self.handle, name.replace("_", "-").encode(),
                                       _c_string(f"setting '{name}'", value)), name)

    def add_list(self, given):
        name, text = given if isinstance(given, tuple) else ("list", given)
        data = os.fsencode(text) if isinstance(text, str) else bytes(text)
        self.check(lib.morvel_plan_add_list(self.handle, _c_string("list name", name), data,
                                            len(data)))

    def add_sound(self, source, settings):
        self.check(lib.morvel_plan_add_sound(
            self.handle, _c_string("sound", source),
            None if settings is None else _c_string(f"settings of {source}", settings)))

    def files(self):
        made = {}

        def keep(client, name, data, count):
            made[_text(name)] = ctypes.string_at(data, count) if count else b""
            return 0

        self.check(lib.morvel_plan_files(self.handle, PlanFile(keep), None))
        return made


def _sound(sound):
    """A sound of plan's as its source, its file's bytes (None for a file to read by its source)
    and its list line's settings (or None)."""
    if not isinstance(sound, tuple):
        return sound, None, None
    if len(sound) == 2 and isinstance(sound[1], str):
        return sound[0], None, sound[1]
    in_memory = len(sound) in (2, 3) and isinstance(sound[1], (bytes, bytearray, memoryview))
    if in_memory and (len(sound) == 2 or isinstance(sound[2], str)):
        return sound[0], bytes(sound[1]), sound[2] if len(sound) == 3 else None
    raise TypeError("a sound of morvel.plan is a path, (path, settings), (name, bytes) or "
                    "(name, bytes, settings), the settings as text")


def plan(*sounds, list=None, **settings):
    """Plans a sample set for the chip's memory, as morvel plan does: the sounds of a list file's
    text (list, or a (name, text) pair that names it in messages), then each sound given: a path
    (str, bytes or os.PathLike), named as given, or a (name, bytes) pair for a file in memory,
    either followed by a list line's settings ("name=kick rate=15 loop"). The settings go by
    morvel_plan_set's names, '_' for '-' (region, base, budget, banks, bank_size, level,
    normalize, segment, tables_segment, previews, threads), as numbers, True or False, or text
    as the command line writes them ("pal", "$C000", "16k"). Returns a Plan; a file that cannot
    be read raises OSError, and a refusal or failure of the library morvel.Error."""
    with _Planner() as planner:
        for name, value in settings.items():
            planner.set(name, value)
        if list is not None:
            planner.add_list(list)
        given = [None] * lib.morvel_plan_sound_count(planner.handle)
        for sound in sounds:
            source, data, line = _sound(sound)
            planner.add_sound(source, line)
            given.append(data)
        # Each file is read whole, as the command line reads it, and kept until the plan is made.
        for index, data in enumerate(given):
            if data is None:
                source = os.fsdecode(lib.morvel_plan_sound_source(planner.handle, index))
                with open(source, "rb") as file:
                    data = given[index] = file.read()
            planner.check(lib.morvel_plan_give_memory(planner.handle, index, data, len(data)))
        planner.check(lib.morvel_plan_run(planner.handle))
        return Plan(_text(lib.morvel_plan_report(planner.handle)), planner.files(),
                    lib.morvel_plan_room(planner.handle))
