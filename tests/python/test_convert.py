"""morvel.convert and morvel.decode against the command line: the same bytes, the same lines,
and results that describe the files made."""

import struct

import pytest

import morvel
from conftest import SAMPLE, tones, wave_file

INPUTS = {
    "sweep.wav": SAMPLE.read_bytes(),
    "tones.wav": tones(44100, 1, [220, 3100]),
    "eight.wav": tones(11025, 0.5, [440], level=0.8, bits=8),
    "stereo.wav": tones(8000, 0.5, [300, 1200], channels=2),
}

# Each case: the input, the command line's options and settings, and convert's options.
CASES = [
    ("sweep.wav", [], {}),
    ("sweep.wav", ["150", "32"], {"upsample_pct": 150, "amplitude": 32}),
    ("sweep.wav", ["--start", "-32", "333", "40"], {"start": -32, "upsample_pct": "333",
                                                    "amplitude": 40}),
    ("sweep.wav", ["--pad", "16+1"], {"pad": "16+1"}),
    ("sweep.wav", ["--max-bytes", "1000", "--pad", "16+1", "400"],
     {"max_bytes": 1000, "pad": "16+1", "upsample_pct": 400}),
    ("sweep.wav", ["--no-preview", "--end", "-7"], {"preview": False, "end": -7}),
    ("eight.wav", ["120", "7"], {"upsample_pct": 120, "amplitude": 7}),
    ("stereo.wav", ["--mix", "--gain", "4.5"], {"mix": True, "gain": 4.5}),
    ("sweep.wav", ["--rate", "11025", "--pad", "16+1"], {"rate": 11025, "pad": "16+1"}),
    ("sweep.wav", ["--rate", "8000", "--quality", "--amplitude", "17.5", "--start", "5"],
     {"rate": 8000, "quality": True, "amplitude": 17.5, "start": 5}),
    ("tones.wav", ["--rate", "33144", "--quality", "--amplitude", "auto", "--min-peak", "20"],
     {"rate": 33144, "quality": 1, "amplitude": "auto", "min_peak": 20}),
    ("tones.wav", ["--rate", "16.8k", "--normalize=25", "--end", "3"],
     {"rate": "16.8k", "normalize": 25, "end": 3}),
    ("tones.wav", ["--rate", "22050", "--quality", "--loop", "--pad", "16+1"],
     {"rate": 22050.0, "quality": True, "loop": True, "pad": "16+1"}),
    ("stereo.wav", ["--rate", "5512.5", "--quality", "--max-bytes", "300", "--mix"],
     {"rate": 5512.5, "quality": True, "max_bytes": 300, "mix": True}),
]


@pytest.mark.parametrize("name, arguments, settings", CASES,
                         ids=[" ".join([name, *arguments]) for name, arguments, _ in CASES])
def test_convert_makes_the_command_lines_files_and_lines(morvel_cli, name, arguments, settings):
    run = morvel_cli(["-v", "-p", "preview.wav", name, "out.dmc", *arguments], INPUTS)
    assert run.status == 0, run.stderr
    conversion = morvel.convert(INPUTS[name], **settings)
    assert conversion.stream == run.stream
    assert conversion.preview == run.preview
    assert run.stdout.decode().startswith(conversion.settings_line + conversion.chosen_line)
    assert conversion.made_line in run.stderr.decode()


def test_a_value_as_a_number_a_truth_or_text_is_one_setting():
    source = INPUTS["tones.wav"]
    expected = morvel.convert(source, rate=16800, quality=1, start=-3, amplitude=20).stream
    for settings in [
        {"rate": 16800.0, "quality": True, "start": "-3", "amplitude": "20"},
        {"rate": "16.8k", "quality": "1", "start": -3.0, "amplitude": 20.0, "gain": None},
    ]:
        assert morvel.convert(source, **settings).stream == expected, settings


def test_a_file_converts_alike_as_its_bytes_or_its_path(tmp_path):
    data = INPUTS["sweep.wav"]
    path = tmp_path / "sweep.wav"
    path.write_bytes(data)
    expected = morvel.convert(data, rate=11025, quality=True)
    for source in [bytearray(data), memoryview(data), str(path), path]:
        conversion = morvel.convert(source, rate=11025, quality=True)
        assert (conversion.stream, conversion.preview) == (expected.stream, expected.preview)


def preview_rate(preview):
    return struct.unpack_from("<I", preview, 24)[0]


def level_of(sample):
    return (sample - 128) / 4


def test_results_describe_what_the_conversion_made():
    exact = morvel.convert(SAMPLE, upsample_pct=150)
    assert set(morvel.results) <= set(vars(exact))
    assert exact.stream_bytes == len(exact.stream)
    assert exact.frames_read == 22050
    assert exact.bit_rate_hz == preview_rate(exact.preview) == 33075
    assert exact.seconds == pytest.approx(exact.stream_bytes * 8 / exact.bit_rate_hz)
    assert exact.end_level == level_of(exact.preview[-1])
    assert (exact.amplitude, exact.gain_db) == (24, 0)
    unmeasured = [exact.snr_db, exact.segmental_snr_db, exact.lost_share, exact.loop_rate_hz]
    assert unmeasured == [None] * 4

    measured = morvel.convert(SAMPLE, rate=33144, quality=True, measure=True, gain=-3, end=4)
    assert measured.bit_rate_hz == preview_rate(measured.preview) == 33144
    assert measured.stream_bytes == len(measured.stream)
    assert measured.end_level == level_of(measured.preview[-1]) == 4
    assert measured.gain_db == -3
    assert measured.snr_db > 0 and measured.segmental_snr_db > 0
    assert 0 <= measured.lost_share < 1

    normalized = morvel.convert(SAMPLE, normalize=20, amplitude=30)
    assert normalized.peak_level == pytest.approx(20)
    assert normalized.gain_db < 0

    loop = morvel.convert(INPUTS["tones.wav"], rate=22050, loop=True, start=6)
    # The chip loops 16 n + 1 bytes, the nearest of which to the sound's length sets the rate.
    assert loop.stream_bytes % 16 == 1
    assert loop.loop_rate_hz == pytest.approx(22050, rel=1e-2)
    assert loop.end_level == level_of(loop.preview[-1]) == 6


def test_the_lines_of_a_run_are_the_librarys():
    cut = morvel.convert(SAMPLE, max_bytes=100)
    assert cut.warnings == ("morvel: warning: max_bytes 100 cut the stream; 21250 of 22050 "
                            "input frames were left out\n")
    assert cut.made_line == "made 100 bytes, 0.036 s at 22050 Hz, ending at level 14\n"
    assert cut.settings_line == "oversample: 100; amplitude: 24\n"
    assert cut.chosen_line == ""
    chosen = morvel.convert(SAMPLE, rate=16000, amplitude="auto")
    assert chosen.settings_line == "rate: 16000; amplitude: auto; greedy\n"
    assert chosen.chosen_line.startswith("chosen: gain ")
    assert chosen.warnings == ""


@pytest.mark.parametrize("rate, start", [(22050, 0), (8000, -20), (33144.5, 31)])
def test_decode_makes_the_command_lines_wave_file(morvel_cli, rate, start):
    stream = morvel.convert(SAMPLE, rate=rate, quality=True, start=start).stream
    run = morvel_cli(["-d", "--rate", str(rate), "--start", str(start), "in.dmc", "out.wav"],
                     {"in.dmc": stream})
    assert run.status == 0, run.stderr
    assert morvel.decode(stream, rate=rate, start=start) == run.stream
    assert morvel.decode(bytearray(stream), rate=str(rate), start=start) == run.stream


def test_decoding_gives_back_the_preview_with_its_frames_counted():
    conversion = morvel.convert(SAMPLE, rate=11025, start=-9)
    wave = morvel.decode(conversion.stream, rate=11025, start=-9)
    assert wave[44:] == conversion.preview[44:]
    assert struct.unpack_from("<I", wave, 40)[0] == len(wave) - 44 == len(conversion.stream) * 8


def test_an_empty_stream_decodes_to_a_wave_file_without_sound():
    wave = morvel.decode(b"", rate=8000)
    assert wave == wave_file(8000, [], bits=8)


def test_options_and_codes_past_a_number_without_a_name_are_named():
    assert (morvel.options["chip_preview_rate"], morvel.options["aim"]) == (22, 23)
    assert morvel.codes["write_chip_preview"] == -18
    aimed = morvel.convert(SAMPLE, rate=33144, aim="chip", measure=True)
    linear = morvel.convert(SAMPLE, rate=33144, measure=True)
    assert aimed.stream != linear.stream
    assert aimed.chip_snr_db is not None and aimed.chip_segmental_snr_db is not None
