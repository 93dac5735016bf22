"""The library's refusals and failures as morvel.Error: the code and its name, the option by the
library's name, and the library's message, which names the input as the command line does."""

import pytest

import morvel
from conftest import SAMPLE, tones, wave_file

FILES = {
    "sweep.wav": SAMPLE.read_bytes(),
    "stereo.wav": tones(8000, 0.1, [300], channels=2),
    "slow.wav": wave_file(100, [0] * 100),
    "notes.txt": b"not a wave file\n",
}

# Each case: the input, convert's options, the code's name, the option and the message.
REFUSALS = [
    ("sweep.wav", {"rate": 500}, "setting", "rate", "morvel: bad value '500' for rate\n"),
    ("sweep.wav", {"rate": "33kHz"}, "setting", "rate", "morvel: bad value '33kHz' for rate\n"),
    ("sweep.wav", {"start": 1.5}, "setting", "start", "morvel: bad value '1.5' for start\n"),
    ("sweep.wav", {"pad_block": 2**70}, "setting", "pad_block",
     "morvel: bad value '1180591620717411303424' for pad_block\n"),
    ("sweep.wav", {"pad": "16+x"}, "setting", "pad", "morvel: bad value '16+x' for pad\n"),
    ("sweep.wav", {"quality": True}, "usage", "quality", "morvel: quality needs rate\n"),
    ("sweep.wav", {"amplitude": 2.5}, "usage", "amplitude",
     "morvel: amplitude takes a whole number without rate\n"),
    ("sweep.wav", {"rate": 8000, "upsample_pct": 150}, "usage", "upsample_pct",
     "morvel: upsample_pct does not go with rate: the bit rate is rate's\n"),
    ("sweep.wav", {"max_bytes": 10, "pad": "16+11"}, "usage", "max_bytes",
     "morvel: max_bytes 10 is shorter than the shortest stream that pad 16+11 makes, 11 bytes\n"),
    ("sweep.wav", {"pad": "4294967296"}, "pad", None,
     "morvel: pad 4294967296 would add 4294964539 bytes to the stream; a pad adds at most 65536\n"),
    ("stereo.wav", {}, "not_mono", "mix",
     "wave file isn't mono\nstereo.wav: 2 channels; mix averages them into one\n"),
    ("notes.txt", {}, "open_input", None,
     "couldn't open wave file\nnotes.txt: not a sound file that morvel reads (format not "
     "recognised)\n"),
    ("slow.wav", {"rate": 33144}, "resample", "rate",
     "couldn't resample wave file\nslow.wav: 100 Hz is too far from 33144 Hz\n"),
]


@pytest.fixture
def files(tmp_path, monkeypatch):
    """The inputs in the current folder, so that messages name them as given."""
    for name, data in FILES.items():
        (tmp_path / name).write_bytes(data)
    monkeypatch.chdir(tmp_path)


def check(error, code_name, option, message):
    assert (error.code_name, error.option, error.message) == (code_name, option, message)
    assert error.code == morvel.codes[code_name] < 0
    assert str(error) == message.rstrip("\n")


@pytest.mark.parametrize("name, settings, code_name, option, message", REFUSALS,
                         ids=[f"{name} {settings}" for name, settings, *_ in REFUSALS])
def test_a_refusal_says_its_code_option_and_message(files, name, settings, code_name, option,
                                                    message):
    with pytest.raises(morvel.Error) as raised:
        morvel.convert(name, **settings)
    check(raised.value, code_name, option, message)


def test_a_refused_file_is_named_as_the_command_line_names_it(files, morvel_cli):
    for name, settings in [("notes.txt", {}), ("slow.wav", {"rate": 33144})]:
        arguments = [f"--{option}={value}" for option, value in settings.items()]
        run = morvel_cli([*arguments, name, "out.dmc"], FILES)
        with pytest.raises(morvel.Error) as raised:
            morvel.convert(name, **settings)
        assert (run.status, run.stderr.decode()) == (1, raised.value.message)
    with pytest.raises(morvel.Error) as raised:
        morvel.convert(FILES["notes.txt"])
    assert raised.value.message.splitlines()[1].startswith("input: not a sound file")


def test_decode_refuses_a_sound_file_and_a_stream_without_its_rate(files, morvel_cli):
    run = morvel_cli(["-d", "--rate", "8000", "sweep.wav", "out.wav"], FILES)
    with pytest.raises(morvel.Error) as raised:
        morvel.decode("sweep.wav", rate=8000)
    check(raised.value, "not_stream", None, run.stderr.decode())
    with pytest.raises(morvel.Error) as raised:
        morvel.decode(b"\x55" * 10)
    check(raised.value, "usage", "rate", "morvel: decoding needs rate: a stream has no header\n")
    with pytest.raises(morvel.Error) as raised:
        morvel.decode(b"\x55" * 10, rate="8 kHz")
    check(raised.value, "setting", "rate", "morvel: bad value '8 kHz' for rate\n")


def test_python_refuses_what_is_not_an_option_or_a_value(files):
    with pytest.raises(TypeError, match="no option 'rates'.*: upsample_pct, amplitude, "):
        morvel.convert("sweep.wav", rates=8000)
    with pytest.raises(TypeError, match="'rate' takes a number, True or False, or text, not list"):
        morvel.convert("sweep.wav", rate=[8000])
    with pytest.raises(FileNotFoundError):
        morvel.convert("missing.wav")
    with pytest.raises(ValueError, match="'pad': text with a NUL character"):
        morvel.convert("sweep.wav", pad="16\0+1")
    with pytest.raises(TypeError):
        morvel.decode(b"\x55", rate=8000, quality=True)
    with pytest.raises(FileNotFoundError):
        morvel.decode("missing.dmc", rate=8000)
