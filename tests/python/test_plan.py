"""morvel.plan against the built morvel plan: the same set's files byte for byte and its report,
the settings by the planner's names, and the library's refusals as morvel.Error."""

import json

import pytest

import morvel
from conftest import plan_cli, tones
from morvel._library import lib

SOUNDS = {
    "kick.wav": tones(22050, 0.1, [80, 200]),
    "hat.wav": tones(22050, 0.05, [5000, 7000], level=0.2),
    "tone.wav": tones(11025, 0.2, [440]),
}
LIST = "kick.wav name=Boom rate=10\ntone.wav loop\n"


@pytest.fixture
def folder(tmp_path, monkeypatch):
    """The sounds in the current folder, so that both name them as given."""
    for name, data in SOUNDS.items():
        (tmp_path / name).write_bytes(data)
    (tmp_path / "set.txt").write_text(LIST)
    monkeypatch.chdir(tmp_path)
    return tmp_path


# Each case: morvel plan's arguments, plan's sounds, its keywords, and the set's room.
SETS = [
    (["kick.wav", "hat.wav", "tone.wav"], ["kick.wav", "hat.wav", "tone.wav"], {}, 16378),
    (["--region", "pal", "--banks", "2", "--bank-size", "4k", "--base", "$E000", "--level", "-8",
      "--previews", "--list", "set.txt", "hat.wav"],
     ["hat.wav"], {"list": ("set.txt", LIST), "region": "pal", "banks": 2, "bank_size": "4k",
                   "base": "$E000", "level": -8, "previews": True, "threads": 1}, 4096),
    # Sounds in memory with their lines are planned as the list's files are.
    (["--budget", "2k", "--segment", "SAMPLES", "--list", "set.txt"],
     [("kick.wav", SOUNDS["kick.wav"], "name=Boom rate=10"), ("tone.wav", SOUNDS["tone.wav"],
                                                              "loop")],
     {"budget": 2048, "segment": "SAMPLES"}, 16378),
]


@pytest.mark.parametrize("arguments, sounds, settings, room", SETS,
                         ids=[" ".join(arguments) for arguments, *_ in SETS])
def test_a_set_is_the_command_lines_byte_for_byte(folder, arguments, sounds, settings, room):
    made = morvel.plan(*sounds, **settings)
    status, stdout, stderr, files = plan_cli(folder, arguments)
    assert (status, stderr) == (0, "")
    assert (made.report, made.files) == (stdout, files)
    assert made.json == json.loads(files["samples.json"])
    assert made.room == room


def test_the_settings_reach_the_set(folder):
    made = morvel.plan(list=("set.txt", LIST), region="pal", banks=2, bank_size="4k",
                       base="$E000", level=-8, previews=True)
    assert (made.json["region"], made.json["level"], len(made.json["banks"])) == ("pal", -8, 2)
    assert list(made.files) == ["bank0.bin", "bank1.bin", "samples.s", "samples.h",
                                "samples.json", "boom.preview.wav", "tone.preview.wav"]
    assert [(sound["name"], sound["loop"]) for sound in made.json["sounds"]] == [("boom", False),
                                                                                ("tone", True)]
    assert made.json["sounds"][0]["rate_index"] == 10
    # normalize, which morvel plan leaves to the list's lines, takes the peak to fewer levels.
    gains = [morvel.plan("tone.wav", normalize=level).json["sounds"][0]["gain_db"]
             for level in (None, 16)]
    assert gains[1] < gains[0]


def library_says(settings, sound):
    """The code and message of the first call to fail of a plan made through the C API itself:
    the settings by the library's names, then one sound in memory, then the run."""
    handle = lib.morvel_plan_new()
    try:
        code = 0
        for name, value in settings.items():
            code = code or lib.morvel_plan_set(handle, name.encode(), value.encode())
        code = code or lib.morvel_plan_add_sound(handle, b"kick.wav", None)
        code = code or lib.morvel_plan_give_memory(handle, 0, sound, len(sound))
        code = code or lib.morvel_plan_run(handle)
        return code, lib.morvel_plan_error_message(handle).decode()
    finally:
        lib.morvel_plan_free(handle)


# Each case: plan's keywords, the same settings as the library takes them, the code's name and
# the keyword that the refusal names.
SETTING_REFUSALS = [
    ({"banks": "x"}, {"banks": "x"}, "setting", "banks"),
    ({"level": 40}, {"level": "40"}, "setting", "level"),
    ({"bank_size": "3k"}, {"bank-size": "3k"}, "setting", "bank_size"),
    ({"previews": 2}, {"previews": "2"}, "setting", "previews"),
    ({"banks": 3}, {"banks": "3"}, "usage", None),
    ({"budget": 64}, {"budget": "64"}, "plan_fit", None),
]


@pytest.mark.parametrize("keywords, settings, code_name, option", SETTING_REFUSALS,
                         ids=[str(keywords) for keywords, *_ in SETTING_REFUSALS])
def test_a_refused_setting_is_the_librarys_refusal(folder, keywords, settings, code_name, option):
    with pytest.raises(morvel.Error) as raised:
        morvel.plan("kick.wav", **keywords)
    code, message = library_says(settings, SOUNDS["kick.wav"])
    # The module names the settings by its keywords.
    assert (raised.value.code, raised.value.message) == (code, message.replace("bank-size",
                                                                              "bank_size"))
    assert (raised.value.code_name, raised.value.option) == (code_name, option)
    assert code == morvel.codes[code_name]


# Refusals of the sounds, which morvel plan prints as the library words them: its arguments,
# plan's sounds and keywords, the code's name, and whether the command line adds its hint.
HINT = "Try 'morvel plan --help' for more information.\n"
REFUSALS = [
    (["--list", "bad.txt"], [], {"list": ("bad.txt", "kick.wav speed=2\n")}, "usage", HINT),
    (["notes.wav"], [("notes.wav", b"not a sound\n")], {}, "open_input", ""),
]


@pytest.mark.parametrize("arguments, sounds, settings, code_name, hint", REFUSALS,
                         ids=[" ".join(arguments) for arguments, *_ in REFUSALS])
def test_a_refused_sound_says_the_command_lines_message(folder, arguments, sounds, settings,
                                                        code_name, hint):
    (folder / "bad.txt").write_text("kick.wav speed=2\n")
    (folder / "notes.wav").write_bytes(b"not a sound\n")
    with pytest.raises(morvel.Error) as raised:
        morvel.plan(*sounds, **settings)
    status, stdout, stderr, files = plan_cli(folder, arguments)
    assert (status, stdout, files) == (1, "", {})
    assert stderr == raised.value.message + hint
    assert (raised.value.code_name, raised.value.option) == (code_name, None)
    assert raised.value.code == morvel.codes[code_name]


def test_what_python_cannot_pass_is_refused_before_the_library(folder):
    with pytest.raises(TypeError, match="no setting 'speed'; its settings: region, base, budget, "
                                        "banks, bank_size, level, segment, tables_segment, "
                                        "normalize, previews, threads"):
        morvel.plan("kick.wav", speed=2)
    with pytest.raises(TypeError, match="setting 'level' takes a number, True or False, or text"):
        morvel.plan("kick.wav", level=[1])
    with pytest.raises(TypeError, match="a path, \\(path, settings\\), \\(name, bytes\\)"):
        morvel.plan(("kick.wav", 3))
    with pytest.raises(ValueError, match="text with a NUL character"):
        morvel.plan(("kick.wav", "loop\0 rate=3"))
    with pytest.raises(FileNotFoundError, match="missing.wav"):
        morvel.plan("kick.wav", "missing.wav")
